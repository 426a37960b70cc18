// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/backup_run.hpp"

#include <algorithm>
#include <memory>

#include "export/offline_site.hpp"
#include "store/picture_state.hpp"
#include "sync/module_registry.hpp"

namespace tessaly {

namespace {

// The registered modules whose keys are in `keys` (every one when it is empty).
std::vector<std::unique_ptr<ContentModule>> chosen_modules(const std::vector<std::string>& keys) {
  // The registry's order is kept, whatever the order of `keys`, and a key that matches no module
  // has no effect.
  std::vector<std::unique_ptr<ContentModule>> modules = registered_modules();
  if (!keys.empty())
    std::erase_if(modules, [&keys](const auto& module) {
      return std::find(keys.begin(), keys.end(), module->key()) == keys.end();
    });
  return modules;
}

// Runs one backup in a fixed order: feed, lists to the observer, site, other modules, media, site
// again where needed. The steps share report_ and archive_; report_.archived decides whether those
// after the lists run at all.
class BackupRun {
 public:
  BackupRun(const BackupOptions& options, const LoginSession& session, StatusLog& log, SyncObserver& observer,
            const CancelToken& cancel, const CancelToken& downloads_cancel)
      : options_(options),
        session_(session),
        log_(log),
        observer_(observer),
        cancel_(cancel),
        downloads_cancel_(downloads_cancel),
        modules_(chosen_modules(options.modules)) {}

  BackupReport execute() {
    open_archive();
    read_feed();
    // A feed read that failed or was cancelled ends the run before the observer is given any
    // lists.
    if (report_.harvest != HarvestOutcome::finished || cancel_.cancelled()) return report_;
    // Must come before the tests of report_.archived below, as a failed load clears it. The
    // observer then gets a null feed and the run ends after it.
    std::shared_ptr<ArchiveFeed> feed = load_lists();
    if (!observer_.on_harvested(std::move(feed))) {
      report_.stopped = true;
      return report_;
    }
    if (!report_.archived) say_modules_left_out();
    if (!report_.archived || cancel_.cancelled()) return report_;
    if (options_.site_before_downloads) write_site();
    // After the lists are shown, exported and on the site: at their polite
    // pace the other modules may take a long while.
    read_other_modules();
    if (cancel_.cancelled()) return report_;
    download();
    if (cancel_.cancelled()) return report_;
    // With the site already written above, it is written again if the downloads brought something
    // or another module was read; otherwise this is its first writing.
    if (!options_.site_before_downloads || saved_anything() || !report_.modules.empty()) write_site();
    return report_;
  }

 private:
  ModuleContext context() const {
    return ModuleContext{options_.service, session_, log_, observer_, cancel_, options_.full};
  }

  void open_archive() {
    try {
      archive_ = std::make_unique<Archive>(Archive::file_in(options_.account_dir), ArchiveAccess::write);
      // Inside the same try as the opening: an archive that refuses the owner is given up like one
      // that cannot be opened.
      if (options_.owner) archive_->set_owner(options_.owner->uin, options_.owner->username);
    } catch (const ArchiveError& e) {
      archive_unusable(e.what());
    }
  }

  // The file is left as it is; the reads go on in memory.
  void archive_unusable(const std::string& why) {
    // The null pointer is what sends read_feed to the read in memory.
    archive_.reset();
    report_.archive_problem = why;
    log_.log("存档无法使用：" + why + "。本次获取只在内存中进行，存档未更新", "ERROR");
  }

  // Relies on the registry listing the feed first; chosen_modules keeps that order.
  bool feed_chosen() const { return !modules_.empty() && modules_.front()->key() == "feed"; }

  void read_feed() {
    if (!feed_chosen()) {  // the lists come from what the archive holds
      report_.harvest = HarvestOutcome::finished;
      report_.archived = archive_ != nullptr;
      return;
    }
    ContentModule& feed = *modules_.front();
    if (archive_) {
      // An exception gives the archive up and falls through to the read in memory, so the feed is
      // read afresh. A store_error in the report is milder: what was read stands, and just
      // `archived` turns false.
      try {
        feed.prepare(*archive_);
        const ModuleReport read = feed.read(*archive_, feed.mode(*archive_, options_.full), context());
        report_.harvest = read.harvest;
        report_.summary = read.summary;
        report_.feed_outcome = read.outcome;
        report_.archived = read.store_error.empty();
        if (!read.store_error.empty()) {
          report_.archive_problem = read.store_error;
          log_.log("写入存档失败：" + read.store_error + "。存档只保存了之前的内容", "ERROR");
        }
        return;
      } catch (const ArchiveError& e) {
        archive_unusable(e.what());
      }
    }
    const ModuleReport read = feed.read_in_memory(context());
    report_.harvest = read.harvest;
    report_.summary = read.summary;
  }

  // Only into an archive that took the feed, and not once the service said
  // it is busy: each module keeps its place for the next run.
  void read_other_modules() {
    if (!report_.archived || report_.feed_outcome == RunOutcome::throttled) return;
    // Starts at 1 if the feed was chosen, since it has been read by then, and at 0 if the first
    // module is another one.
    for (std::size_t i = feed_chosen() ? 1 : 0; i < modules_.size() && !cancel_.cancelled(); ++i) {
      ContentModule& module = *modules_[i];
      try {
        module.prepare(*archive_);
        ModuleReport read = module.read(*archive_, module.mode(*archive_, options_.full), context());
        if (!read.store_error.empty())
          log_.log("写入存档失败：" + read.store_error + "。存档只保存了之前的内容", "ERROR");
        // Taken before the report is moved away on the next line.
        const bool throttled = read.outcome == RunOutcome::throttled;
        report_.modules.push_back(std::move(read));
        if (throttled) return;
      } catch (const ArchiveError& e) {
        // The loop goes on: an archive error in one module does not keep the next from being read.
        log_.log(std::string(module.title()) + "无法存入存档：" + e.what(), "ERROR");
      }
    }
  }

  // The modules beyond the feed keep their content only in the archive.
  void say_modules_left_out() {
    std::string titles;
    for (std::size_t i = feed_chosen() ? 1 : 0; i < modules_.size(); ++i)
      titles += (titles.empty() ? "" : "、") + std::string(modules_[i]->title());
    if (!titles.empty()) log_.log(titles + "只存入存档：存档不可用，本次没有获取", "WARNING");
  }

  std::shared_ptr<ArchiveFeed> load_lists() {
    if (!report_.archived) return nullptr;
    try {
      return std::make_shared<ArchiveFeed>(load_marked_feed(*archive_, options_.service.endpoints));
    } catch (const ArchiveError& e) {
      // Clearing this makes execute() stop after the lists, so the steps that dereference archive_
      // are not reached.
      report_.archived = false;
      report_.archive_problem = e.what();
      log_.log("读取存档失败：" + report_.archive_problem + "。导出只含本次获取的内容", "ERROR");
      return nullptr;
    }
  }

  void hand_local_pictures() {
    if (observer_.wants_local_pictures())
      observer_.on_local_pictures(local_list_pictures(*archive_, options_.service.endpoints));
  }

  // Each module's media in turn while they finish, the feed's first.
  void download() {
    const DownloadProgress progress = [this](std::size_t done, std::size_t total) {
      observer_.on_download_progress(done, total);
    };
    observer_.on_downloads_begin();
    try {
      // Handed over before the downloads, so that pictures already on disk can be shown at once,
      // and again afterwards to include the new ones.
      hand_local_pictures();
      for (const auto& module : modules_) {
        // Two tokens: cancel_ ends the whole run, while downloads_cancel_ ends just the downloads
        // and lets execute() go on to the site.
        if (cancel_.cancelled() || downloads_cancel_.cancelled()) break;
        PictureSyncReport media =
            module->download_media(*archive_, options_.downloads, log_, progress, downloads_cancel_);
        const bool finished = media.outcome == DownloadOutcome::finished;
        // The report keeps the media result of the first module; those of later modules are used
        // here only to decide whether to go on.
        if (!report_.downloads) report_.downloads = std::move(media);
        if (!finished) break;
      }
    } catch (const ArchiveError& e) {
      log_.log(std::string("图片下载的结果无法写入存档：") + e.what() + "。已下载的图片会在下次获取时认出",
               "ERROR");
    }
    // Called after an archive error as well, so on_downloads_begin is matched by an end.
    observer_.on_downloads_ended(report_.downloads);
    try {
      hand_local_pictures();
    } catch (const ArchiveError& e) {
      log_.log(std::string("图片下载无法使用存档：") + e.what(), "ERROR");
    }
  }

  bool saved_anything() const {
    const std::optional<PictureSyncReport>& d = report_.downloads;
    // New avatars count as well as new pictures, but a download that was stopped or cut short does
    // not count, even if it saved some.
    return d && (d->saved > 0 || d->avatars.saved > 0) && d->outcome == DownloadOutcome::finished &&
           !downloads_cancel_.cancelled();
  }

  void write_site() {
    if (!options_.site || cancel_.cancelled()) return;
    const Endpoints& table = options_.service.endpoints;
    // Dereferences archive_, so it may be called only once execute() has found report_.archived
    // set. A writer given in the options takes the place of the built-in one.
    observer_.on_site_written(options_.site_writer ? options_.site_writer(*archive_, table, log_)
                                                   : write_offline_site(*archive_, table, log_));
  }

  const BackupOptions& options_;
  const LoginSession& session_;
  StatusLog& log_;
  SyncObserver& observer_;
  const CancelToken& cancel_;
  const CancelToken& downloads_cancel_;
  std::vector<std::unique_ptr<ContentModule>> modules_;
  std::unique_ptr<Archive> archive_;
  BackupReport report_;
};

}  // namespace

BackupReport run_backup(const BackupOptions& options, const LoginSession& session, StatusLog& log,
                        SyncObserver& observer, const CancelToken& cancel,
                        const CancelToken& downloads_cancel) {
  // The run object keeps references to all arguments and lives until execute() has returned its
  // report.
  return BackupRun(options, session, log, observer, cancel, downloads_cancel).execute();
}

}  // namespace tessaly
