// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Search hits as the message cards of the lists, with the matched text
// marked for highlighting.
#include <QString>
#include <QVariantMap>
#include <filesystem>
#include <vector>

#include "core/settings.hpp"
#include "store/search_types.hpp"

namespace tessaly {

// `text` as rich text: HTML-escaped, line breaks as <br>, each match in a
// highlighted span.
QString highlighted_html(const std::string& text, const std::vector<MatchRange>& matches);

// The fields of message_card (username, avatar_url, time, content, has_image,
// image, image_source, has_comment, comment) plus content_html, comment_html
// and username_html with the matches marked, kind_title (说说, 留言, ...),
// source and source_title (empty for a feed item; "posts" and "说说全文",
// "board" and "留言板", ...) and gone.
// image is the picture's address; image_source draws the saved copy under
// `account_dir` when its file is there (a look at the disk: build cards off
// the GUI thread).
QVariantMap hit_card(const SearchHit& hit, int index, const Endpoints& endpoints,
                     const std::filesystem::path& account_dir);

}  // namespace tessaly
