// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_harvest.hpp"

#include "store/archive_harvest.hpp"

namespace tessaly {

namespace {

std::unique_ptr<Archive> open_for_harvest(const std::filesystem::path& account_dir, const User& user,
                                          StatusLog& log) {
  try {
    auto archive = std::make_unique<Archive>(Archive::file_in(account_dir), ArchiveAccess::write);
    archive->set_owner(user.uin, user.username);
    return archive;
  } catch (const ArchiveError& e) {
    log.log(std::string("存档无法使用：") + e.what() + "。本次获取只在内存中进行，存档未更新", "ERROR");
    return nullptr;
  }
}

}  // namespace

WindowHarvest run_window_harvest(const std::filesystem::path& account_dir, const User& user, bool full,
                                 const ServiceOptions& options, const LoginSession& session, StatusLog& log,
                                 HarvestObserver& observer, const CancelToken& cancel) {
  WindowHarvest result;
  std::unique_ptr<Archive> archive = open_for_harvest(account_dir, user, log);
  if (archive) {
    try {
      const HarvestMode mode = next_mode(*archive, full);
      log.log(mode_line(mode), "INFO");
      const ArchiveHarvestReport report =
          run_archived_harvest(*archive, mode, HarvestContext{options, session, log, observer, cancel});
      result.finished = report.harvest == HarvestOutcome::finished && !cancel.cancelled();
      if (!report.store_error.empty()) {
        log.log("写入存档失败：" + report.store_error + "。列表只含本次获取的内容", "ERROR");
        return result;
      }
      if (result.finished)
        result.feed = std::make_shared<ArchiveFeed>(load_marked_feed(*archive, options.endpoints));
      return result;
    } catch (const ArchiveError& e) {
      log.log(std::string("存档无法使用：") + e.what() + "。本次获取只在内存中进行，存档未更新", "ERROR");
    }
  }
  result.finished = run_harvest(options, session, log, observer, cancel) == HarvestOutcome::finished;
  return result;
}

}  // namespace tessaly
