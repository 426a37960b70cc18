// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exports of the content modules beyond the feed, from the archive:
// "<uin>_留言板_data.json", ".md", ".html" and ".xlsx" (the board) and "<uin>_日志_data.json" (the blogs),
// each written only when the archive holds something of its kind.
#include <filesystem>
#include <functional>
#include <string>

#include "core/status_log.hpp"
#include "store/archive.hpp"

namespace tessaly {

struct ModuleExportTally {
  int written = 0;
  int failed = 0;
};

// Writes into `save_path`; each file written is passed to `written` as it
// is in place, each failure logged (ERROR).
ModuleExportTally export_module_data(Archive& archive, const std::string& save_path, const std::string& uin,
                                     StatusLog& log,
                                     const std::function<void(const std::filesystem::path&)>& written);

}  // namespace tessaly
