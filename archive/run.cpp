// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/run.hpp"

#include <functional>
#include <memory>
#include <string>

#include "archive/archive_choice.hpp"
#include "archive/harvest_progress.hpp"
#include "archive/list_exports.hpp"
#include "archive/patient_backoff.hpp"
#include "archive/picture_progress.hpp"
#include "archive/qr_display.hpp"
#include "export/atomic_file.hpp"
#include "core/diagnostics.hpp"
#include "export/offline_site.hpp"
#include "export/output_dir.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "service/harvest.hpp"
#include "service/login_flow.hpp"
#include "service/login_session.hpp"
#include "store/archive_harvest.hpp"
#include "store/picture_sync.hpp"

namespace tessaly::archive {

namespace {

constexpr std::string_view kProgramPrefix = "tessaly-archive: ";

// Shows the QR code, then reports status texts only when they change; the
// window shows every one in its QR status line, a terminal needs each just
// once.
class StatusTextPrinter : public LoginObserver {
 public:
  StatusTextPrinter(StatusLog& log, std::function<void(const std::string&)> present)
      : log_(log), present_(std::move(present)) {}
  void on_qr_image(const std::string& base64) override {
    if (base64.empty()) return;
    present_(base64);
    log_.log(shown_, "INFO");
  }
  void on_status_text(const std::string& text) override {
    if (text.empty() || text == shown_) return;
    shown_ = text;
    log_.log(shown_, "INFO");
  }

 private:
  StatusLog& log_;
  std::function<void(const std::string&)> present_;
  std::string shown_{qr_status_waiting_text};
};

class ArchiveRun {
 public:
  ArchiveRun(const RunOptions& options, Console& console, std::ostream& out, const CancelToken& cancel)
      : options_(options),
        console_(console),
        out_(out),
        cancel_(cancel),
        diagnostics_([this](std::string_view line) { console_.line(line); }) {
    service_.endpoints = options.endpoints;
    service_.timeouts = options.timeouts;
    service_.ca_file = options.ca_file;
    service_.max_items = options.max_items;
    // Error traces and the library's other diagnostics join the status lines
    // on stderr; stdout carries only the names of written files.
    service_.trace = [this](std::string_view line) { console_.line(line); };
    log_.add_sink(console_.status_sink());
  }

  ExitCode execute() {
    if (options_.offline) return offline();
    if (auto code = login()) return *code;
    UserDirOptions dir_options;
    dir_options.working_dir = options_.working_dir;
    if (!create_user_dir(state_, log_, dir_options)) {
      return fail(ExitCode::export_failed, "the output directory could not be made; nothing was harvested");
    }
    open_archive();
    if (auto code = harvest()) return *code;
    load_from_archive();
    clean_content(state_, log_);
    return export_and_conclude();
  }

 private:
  ExitCode fail(ExitCode code, const std::string& why) {
    console_.end_progress();
    console_.line(std::string(kProgramPrefix) + why);
    return code;
  }

  ExitCode interrupted() {
    return fail(ExitCode::interrupted, "interrupted; stopped before writing anything more");
  }

  std::optional<ExitCode> login() {
    if (cancel_.cancelled()) return interrupted();
    LoginPolling::Options polling;
    polling.log_each_pass = false;  // the printer shows each status text once
    polling.end_without_qr = true;
    StatusTextPrinter printer(
        log_, [this](const std::string& base64) { present_qr(base64, options_.working_dir, console_); });
    const LoginResult result = LoginPolling(service_, session_, log_, polling, cancel_).run(printer);
    switch (result.kind) {
      case LoginResult::Kind::cancelled:
        return interrupted();
      case LoginResult::Kind::no_qr:
        return fail(ExitCode::login_failed, "could not fetch the QR code");
      case LoginResult::Kind::expired:
        return fail(ExitCode::qr_not_confirmed,
                    "the QR code expired before it was confirmed; nothing was exported");
      case LoginResult::Kind::refused:
        return fail(ExitCode::qr_not_confirmed, "the login was refused on the phone; nothing was exported");
      case LoginResult::Kind::failed:
        return fail(ExitCode::login_failed, "the login failed after the QR code was confirmed");
      case LoginResult::Kind::logged_in:
        state_.now_login_user = result.user;
        break;
    }
    return std::nullopt;
  }

  ExitCode offline() {
    UserDirOptions dir_options;
    dir_options.working_dir = options_.working_dir;
    const std::vector<ArchiveListing> found = find_archives(base_directory(dir_options));
    const ArchiveChoice choice = choose_archive(found, options_.account);
    if (!choice.chosen) {
      if (!found.empty()) console_.line(listing_lines(found));
      return fail(ExitCode::usage, choice.error);
    }
    const ArchiveSummary& summary = *choice.chosen->summary;
    const std::string uin = summary.uin.empty() ? choice.chosen->account_dir_name : summary.uin;
    state_.now_login_user = make_user(options_.endpoints, uin, summary.name);
    state_.save_path = path_to_utf8(choice.chosen->file.parent_path());
    try {
      archive_ = std::make_unique<Archive>(choice.chosen->file, ArchiveAccess::read);
      take_feed(load_marked_feed(*archive_, options_.endpoints));
    } catch (const ArchiveError& e) {
      return fail(ExitCode::usage, std::string("the archive cannot be read: ") + e.what());
    }
    log_.log("已打开存档：" + uin + "（" + std::to_string(summary.items) + " 条）", "INFO");
    clean_content(state_, log_);
    return export_and_conclude();
  }

  // The archive of the logged-in account; an unusable one is left as it is
  // and the harvest runs in memory.
  void open_archive() {
    try {
      archive_ =
          std::make_unique<Archive>(Archive::file_in(path_from_utf8(state_.save_path)), ArchiveAccess::write);
      archive_->set_owner(state_.now_login_user->uin, state_.now_login_user->username);
    } catch (const ArchiveError& e) {
      archive_unusable(e.what());
    }
  }

  void archive_unusable(const std::string& why) {
    archive_.reset();
    archive_problem_ = why;
    log_.log("存档无法使用：" + why + "。本次获取只在内存中进行，存档未更新", "ERROR");
  }

  std::optional<ExitCode> harvest() {
    HarvestProgress observer(state_, console_);
    ServiceOptions service = service_;
    if (options_.wait.count() > 0)
      service.timeouts.retry_backoff = patient_backoff(service.timeouts.retry_backoff, options_.wait);
    HarvestOutcome outcome = HarvestOutcome::failed;
    if (archive_) {
      try {
        const HarvestMode mode = next_mode(*archive_, options_.full);
        log_.log(mode_line(mode), "INFO");
        report_ =
            run_archived_harvest(*archive_, mode, HarvestContext{service, session_, log_, observer, cancel_});
        outcome = report_->harvest;
        summary_ = report_->summary;
        if (!report_->store_error.empty()) {
          archive_problem_ = report_->store_error;
          log_.log("写入存档失败：" + archive_problem_ + "。存档只保存了之前的内容", "ERROR");
        }
      } catch (const ArchiveError& e) {
        archive_unusable(e.what());
      }
    }
    if (!archive_) {
      outcome = run_harvest(service, session_, log_, observer, cancel_);
      summary_ = observer.summary();
    }
    console_.end_progress();
    if (outcome == HarvestOutcome::cancelled || cancel_.cancelled()) return interrupted();
    if (outcome == HarvestOutcome::failed) {
      return fail(ExitCode::pages_lost, "the harvest failed; nothing was exported");
    }
    return std::nullopt;
  }

  // After a harvest into the archive the lists show everything it holds.
  void load_from_archive() {
    if (!archive_ || !archive_problem_.empty()) return;
    try {
      take_feed(load_marked_feed(*archive_, options_.endpoints));
    } catch (const ArchiveError& e) {
      archive_problem_ = e.what();
      log_.log("读取存档失败：" + archive_problem_ + "。导出只含本次获取的内容", "ERROR");
    }
  }

  // After a harvest into the archive: every picture not yet on disk.
  std::optional<PictureSyncReport> download_pictures() {
    if (options_.offline || !archive_ || cancel_.cancelled()) return std::nullopt;
    PictureDownloadOptions options;
    options.connections = options_.picture_connections;
    options.write_capture_date = options_.write_capture_date;
    options.limits = options_.timeouts.image;
    options.retry_backoff = options_.timeouts.retry_backoff;
    options.ca_file = options_.ca_file;
    options.writer = options_.picture_writer;
    PictureProgress progress(console_);
    try {
      PictureSyncReport report = sync_pictures(*archive_, options, log_, std::ref(progress), cancel_);
      console_.end_progress();
      return report;
    } catch (const ArchiveError& e) {
      console_.end_progress();
      log_.log(std::string("图片下载的结果无法写入存档：") + e.what() + "。已下载的图片会在下次获取时认出",
               "ERROR");
      return std::nullopt;
    }
  }

  void take_feed(ArchiveFeed feed) {
    state_.all_messages = std::move(feed.messages);
    state_.friends = std::move(feed.friends);
  }

  ExitCode export_and_conclude() {
    const ExportTally tally = export_lists(state_, options_.formats, options_.endpoints, log_, out_, cancel_);
    if (tally.cancelled) return interrupted();
    int failed = tally.failed;
    int written = tally.written;
    const std::optional<PictureSyncReport> pictures = download_pictures();
    if (cancel_.cancelled()) return interrupted();
    write_site(written, failed);  // after the pictures, so that it shows them

    std::optional<ExitCode> code;
    if (failed > 0) {
      code =
          fail(ExitCode::export_failed, std::to_string(failed) + " of " + std::to_string(failed + written) +
                                            " files could not be written");
    }
    if (pictures && pictures->outcome == DownloadOutcome::disk_full) {
      const ExitCode full =
          fail(ExitCode::export_failed,
               "the disk is full: the picture download stopped (" + std::to_string(pictures->saved) + " of " +
                   std::to_string(pictures->total) +
                   " saved); no picture was left half-written, the rest follow on the next run");
      if (!code) code = full;
    }
    const bool expired = summary_.end == HarvestEnd::login_expired ||
                         (report_ && report_->outcome == RunOutcome::login_expired);
    if (expired) {
      const ExitCode code_expired =
          fail(ExitCode::login_expired, "the login expired during the harvest; the files hold what was read");
      if (!code) code = code_expired;
    }
    if (report_ && report_->outcome == RunOutcome::throttled) {
      const ExitCode busy = fail(ExitCode::service_busy,
                                 "the service stayed busy; the progress is kept in the archive and the files "
                                 "hold all of it; run again later (or with --wait MINUTES) to go on");
      if (!code) code = busy;
    } else if (summary_.pages_lost > 0) {
      const long long pages = summary_.pages_read + summary_.pages_empty + summary_.pages_lost;
      const ExitCode lost =
          fail(ExitCode::pages_lost, std::to_string(summary_.pages_lost) + " of " + std::to_string(pages) +
                                         " feed pages were lost; the files hold what was read");
      if (!code) code = lost;
    } else if (summary_.stopped_at_limit) {
      const ExitCode limited =
          fail(ExitCode::pages_lost, "the harvest stopped after " + std::to_string(summary_.messages) +
                                         " items (--max-items); the progress is kept, run again to go on");
      if (!code) code = limited;
    } else if (!summary_.count_complete) {
      const ExitCode lost = fail(ExitCode::pages_lost,
                                 "the size of the feed could not be determined; the files may miss its end");
      if (!code) code = lost;
    }
    if (summary_.items_lost > 0 && summary_.pages_lost == 0) {
      const ExitCode lost =
          fail(ExitCode::items_lost, std::to_string(summary_.items_lost) +
                                         " feed items could not be read; the files hold the "
                                         "items that were read");
      if (!code) code = lost;
    }
    if (archive_problem_.find(disk_full_text) != std::string::npos && !options_.offline) {
      const ExitCode full =
          fail(ExitCode::export_failed, "the disk is full: the archive keeps what was stored before (" +
                                            archive_problem_ + "); run again once there is space to go on");
      if (!code) code = full;
    } else if (!archive_problem_.empty() && !options_.offline) {
      // A failure midway leaves what was stored before it; one at the
      // start leaves the file as it was.
      const std::string what = report_ ? "the archive was not fully updated (" + archive_problem_ +
                                             "); it keeps what was stored before"
                                       : "the archive was not updated (" + archive_problem_ + ")";
      const ExitCode untouched =
          fail(ExitCode::archive_not_updated, what + "; the files hold this harvest only");
      if (!code) code = untouched;
    }
    if (code) return *code;
    console_.line(std::string(kProgramPrefix) + std::to_string(written) + " files written to " +
                  state_.save_path);
    return ExitCode::success;
  }

  // The offline archive, from everything the archive holds; only when the
  // archive took this harvest (or, offline, was read).
  void write_site(int& written, int& failed) {
    if (!options_.site || !archive_ || !archive_problem_.empty() || cancel_.cancelled()) return;
    if (const auto index = write_offline_site(*archive_, options_.endpoints, log_)) {
      out_ << path_to_utf8(*index) << '\n';
      ++written;
    } else {
      ++failed;
    }
  }

  const RunOptions& options_;
  Console& console_;
  std::ostream& out_;
  const CancelToken& cancel_;
  ScopedDiagnosticSink diagnostics_;
  ServiceOptions service_;
  StatusLog log_;
  LoginSession session_;
  ContentState state_;
  HarvestSummary summary_;
  std::unique_ptr<Archive> archive_;
  std::optional<ArchiveHarvestReport> report_;
  std::string archive_problem_;  // why the archive was not (fully) updated
};

}  // namespace

ExitCode run_archive(const RunOptions& options, Console& console, std::ostream& out,
                     const CancelToken& cancel) {
  ArchiveRun run(options, console, out, cancel);
  return run.execute();
}

}  // namespace tessaly::archive
