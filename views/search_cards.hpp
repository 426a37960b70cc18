// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Search hits as the message cards of the lists, with the matched text
// marked for highlighting.
#include <QString>
#include <filesystem>
#include <vector>

#include "core/settings.hpp"
#include "store/search_types.hpp"
#include "views/card_data.hpp"

namespace tessaly {

// `text` as rich text: HTML-escaped, line breaks as <br>, each match in a
// highlighted span.
QString highlighted_html(const std::string& text, const std::vector<MatchRange>& matches);

// The hit as a message card, marked: content_html, comment_html and
// username_html hold the texts with the matches marked; item_id and
// kind_title (说说, 留言, ...) say what it is; source and source_title
// (empty for a feed item; "posts" and "说说全文", "board" and "留言板", ...)
// where it comes from, and gone whether the space lost it. image is the picture's address;
// image_source draws the saved copy under `account_dir` when its file is
// there (a look at the disk: build cards off the GUI thread).
MessageCardData hit_card(const SearchHit& hit, int index, const Endpoints& endpoints,
                         const std::filesystem::path& account_dir);

}  // namespace tessaly
