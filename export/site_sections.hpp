// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The offline site's sections beyond the feed: 说说 in full, the albums, the
// message board and the blogs. Each section with data gets one file,
// site/data-<stamp>-<key>.js, that the page loads when the section is first
// opened; the manifest names them, and the page's code for them is
// site/sections.js (export/site/sections.js). An archive with only the feed
// gets none of these, and its manifest and page stay as they were.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parsing/board_page.hpp"
#include "store/album_state.hpp"
#include "store/archive.hpp"
#include "store/blog_state.hpp"
#include "store/board_state.hpp"
#include "store/posts_reads.hpp"

namespace tessaly {

struct SiteSections {
  std::vector<ArchivedPost> posts;
  std::vector<AlbumWithPhotos> albums;
  std::vector<BoardMessage> board;
  std::vector<blog_state::Blog> blogs;
  // blog id -> picture address -> saved file, relative to the account directory
  std::map<std::string, std::map<std::string, std::string>> blog_pictures;
};

// What the modules keep in `archive`; empty lists for modules without tables.
SiteSections read_site_sections(Archive& archive);

namespace site_detail {

// The sections in the order the page shows them; each names its data file.
inline constexpr std::array<const char*, 4> kSectionKeys{"posts", "albums", "board", "blogs"};

struct SectionData {
  std::string key;    // "posts", "albums", "board" or "blogs"
  std::size_t count;  // posts, albums, messages or blogs
  std::string text;   // the file's text: TESSALY.section(JSON.parse('...'));
};

// The sections that have data, in the order the page shows them. Local
// files are named only when they exist inside `account_dir`; blog bodies
// pass the allow-list (parsing/blog_html.hpp).
std::vector<SectionData> section_files(const SiteSections& sections,
                                       const std::filesystem::path& account_dir);

// `relative` when it names an existing blog page blogs/<name>.html (any
// letters, no separator, control or ':' in the name); "" otherwise.
std::string usable_blog_page(const std::filesystem::path& account_dir, const std::string& relative);

}  // namespace site_detail
}  // namespace tessaly
