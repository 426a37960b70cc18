// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list "说说全文" of the terminal run: read back from the account's
// archive once the run has let go of it, written in the chosen formats
// (export/posts_export.hpp), each file's path on `out`.
#include <ostream>
#include <string>
#include <vector>

#include "archive/list_exports.hpp"
#include "core/settings.hpp"
#include "core/status_log.hpp"
#include "export/export_formats.hpp"

namespace tessaly::archive {

// Nothing is written when the archive holds no 说说.
void export_posts_list(const std::string& save_path, const std::string& uin,
                       const std::vector<ExportFormat>& formats, const Endpoints& endpoints, StatusLog& log,
                       std::ostream& out, ExportTally& tally);

}  // namespace tessaly::archive
