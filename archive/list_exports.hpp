// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing the five lists of a harvest ("说说列表", "留言列表", "好友列表",
// "转发列表", "其他列表") in the chosen formats, with the exporters the window's
// list views use. The HTML page of cards is written for the four message
// lists only (the friends list has no HTML export). The name of every file
// written goes to `out`, one per line, as soon as it is in place.
#include <ostream>
#include <vector>

#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "archive/arguments.hpp"
#include "model/content_state.hpp"
#include "core/cancel_token.hpp"

namespace tessaly::archive {

struct ExportTally {
  int written = 0;
  int failed = 0;
  bool cancelled = false;  // stopped before the next file
};

// Needs `state.now_login_user` and `state.save_path`. Stops before the next
// file once `cancel` is cancelled (each file is replaced atomically, so the
// one being written is either whole or not there).
ExportTally export_lists(const ContentState& state, const std::vector<ExportFormat>& formats,
                         const Endpoints& endpoints, StatusLog& log, std::ostream& out,
                         const CancelToken& cancel);

}  // namespace tessaly::archive
