// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The step that runs once at the end of every harvest: rank the most frequent
// authors, de-duplicate friends and items, order the items newest first, sort
// each into one of the four category lists and strip the user's own name from
// the item texts.
#include "core/status_log.hpp"
#include "model/content_state.hpp"

namespace tessaly {

// Ranking -> friends -> messages -> order -> classification, in that order,
// on `state`. Any failure (for example no logged-in user) hands the error to
// the diagnostic sink and logs "清理内容时发生错误: {e}" at level "ERROR"; what the
// steps before it did stays done. Never throws.
void clean_content(ContentState& state, StatusLog& log);

// The plain substring removal used by the classification: every
// non-overlapping occurrence of `what`, left to right. An empty `what`
// leaves the text as it is.
std::string remove_all(const std::string& text, const std::string& what);

}  // namespace tessaly
