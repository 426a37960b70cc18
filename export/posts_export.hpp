// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list "说说全文": every archived 说说 whole, with its pictures (address
// and local file) and its comments with their replies, as
// "{uin}_说说全文_data.json" (one object per post), ".md" and ".html" of the
// same, and ".xlsx" with a sheet of posts and a sheet of comments. Each file
// is replaced atomically and logged as the other exports are.
#include <string>
#include <vector>

#include "export/export_formats.hpp"
#include "export/exporters.hpp"
#include "store/posts_reads.hpp"

namespace tessaly {

inline constexpr const char* kPostsListTitle = "说说全文";

std::string posts_json_text(const std::vector<ArchivedPost>& posts);
std::string posts_markdown_text(const std::vector<ArchivedPost>& posts);
std::string posts_html_text(const std::vector<ArchivedPost>& posts);

// Writes the chosen formats; `context.title` is ignored (the list's own
// title is used). Returns the paths written, in the order of `formats`.
std::vector<std::string> export_posts(const std::vector<ArchivedPost>& posts,
                                      const std::vector<ExportFormat>& formats, const ExportContext& context);

}  // namespace tessaly
