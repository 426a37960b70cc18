// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/run.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_choice.hpp"
#include "archive/harvest_progress.hpp"
#include "archive/list_exports.hpp"
#include "archive/patient_backoff.hpp"
#include "archive/posts_list_export.hpp"
#include "archive/picture_progress.hpp"
#include "archive/qr_display.hpp"
#include "export/atomic_file.hpp"
#include "export/module_exports.hpp"
#include "core/diagnostics.hpp"
#include "export/offline_site.hpp"
#include "export/album_export.hpp"
#include "export/output_dir.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "service/login_flow.hpp"
#include "service/login_session.hpp"
#include "sync/archive_harvest.hpp"
#include "sync/backup_run.hpp"

namespace tessaly::archive {

namespace {

// Carries out one archive run, from options to exit code, through an ArchiveRun made for that run
// alone. Online, execute() logs in, makes the account's directory and starts the backup, whose
// observer exports the lists between the harvest and the downloads; the exports read back from the
// archive follow. Offline, an existing archive fills the same state_ and no login takes place.
// Both paths count files in an ExportTally and end in conclude(), which turns the tally and the
// backup report into the exit code, unless a step fails or is cancelled earlier.
constexpr std::string_view kProgramPrefix = "tessaly-archive: ";

// Shows the QR code, then reports status texts only when they change; the
// window shows every one in its QR status line, a terminal needs each just
// once.
class StatusTextPrinter : public LoginObserver {
 public:
  StatusTextPrinter(StatusLog& log, std::function<void(const std::string&)> present)
      : log_(log), present_(std::move(present)) {}
  void on_qr_image(const std::string& base64) override {
    // An empty image is ignored altogether, so no status line is logged for it either.
    if (base64.empty()) return;
    present_(base64);
    // shown_ starts as the waiting text, so that text is logged along with the first QR code, and
    // on_status_text then drops an equal one.
    log_.log(shown_, "INFO");
  }
  void on_status_text(const std::string& text) override {
    // Only the last text is compared. If A, A, B, A arrive after some other text, then A, B, A are
    // logged.
    if (text.empty() || text == shown_) return;
    shown_ = text;
    log_.log(shown_, "INFO");
  }

 private:
  StatusLog& log_;
  std::function<void(const std::string&)> present_;
  std::string shown_{qr_status_waiting_text};
};

// Holds what the steps of one run share. The options, console, output stream and cancel token are
// references and must outlive the object; the rest it owns. Its lambdas and the observer keep a
// pointer or reference to it, so it must stay where it was built while they are in use.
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
    // An empty optional from login() means go on; a code ends the run. The login has to come first
    // because the directory is named after the account's uin, and backup() then takes its paths
    // from state_.save_path.
    if (auto code = login()) return *code;
    UserDirOptions dir_options;
    dir_options.working_dir = options_.working_dir;
    if (!create_user_dir(state_, log_, dir_options)) {
      return fail(ExitCode::export_failed, "the output directory could not be made; nothing was harvested");
    }
    return backup();
  }

 private:
  // The backup run's reports: the harvest's progress line, then, once the
  // reads are done, the lists cleaned up and exported before the downloads.
  class TerminalSync : public HarvestProgress {
   public:
    explicit TerminalSync(ArchiveRun& run)
        : HarvestProgress(run.state_, run.console_), run_(run), pictures_(run.console_) {}
    // Runs in the middle of run_backup(). The progress line is ended first, so that the messages
    // that follow do not land on it. The result is false only when the list export was cancelled.
    bool on_harvested(std::shared_ptr<ArchiveFeed> feed) override {
      run_.console_.end_progress();
      // Moves the messages and friends into state_ before clean_content and export_lists, which
      // work on state_. With a null feed, state_ keeps what it has.
      if (feed) run_.take_feed(std::move(*feed));
      clean_content(run_.state_, run_.log_);
      // Assigned, not added, so anything counted earlier would be lost. on_site_written and the
      // exports in backup() add to this value afterwards.
      tally = export_lists(run_.state_, run_.options_.formats, run_.options_.endpoints, run_.log_, run_.out_,
                           run_.cancel_);
      // Set even when the export was cancelled: it says that this step was reached. backup()
      // treats a run in which it is still false as interrupted.
      exported = true;
      return !tally.cancelled;
    }
    void on_download_progress(std::size_t done, std::size_t total) override { pictures_(done, total); }
    void on_downloads_ended(const std::optional<PictureSyncReport>& /*report*/) override {
      run_.console_.end_progress();
    }
    // The site counts as one file in the tally, whatever it consists of: its index path is printed
    // and counted as written, and a missing path counts as one failure.
    void on_site_written(const std::optional<std::filesystem::path>& index) override {
      if (index) {
        run_.out_ << path_to_utf8(*index) << '\n';
        ++tally.written;
      } else {
        ++tally.failed;
      }
    }

    ExportTally tally;
    bool exported = false;

   private:
    ArchiveRun& run_;
    PictureProgress pictures_;
  };

  ExitCode backup() {
    BackupOptions backup;
    // This is a copy, so the backoff changed below applies to the backup and leaves service_ as it
    // was for the login. A wait of zero, the default, keeps the plain backoff.
    backup.service = service_;
    if (options_.wait.count() > 0)
      backup.service.timeouts.retry_backoff =
          patient_backoff(backup.service.timeouts.retry_backoff, options_.wait);
    backup.account_dir = path_from_utf8(state_.save_path);
    backup.owner = state_.now_login_user;
    backup.full = options_.full;
    backup.modules = options_.modules;
    backup.site = options_.site;
    backup.downloads = picture_options();
    TerminalSync observer(*this);
    // The observer's callbacks run inside this call, so its tally already holds the lists and the
    // site when the call returns.
    const BackupReport report = run_backup(backup, session_, log_, observer, cancel_, cancel_);
    console_.end_progress();
    // Cancellation is tested before failure, so a harvest that failed in a cancelled run ends as
    // interrupted and not as lost pages.
    if (report.harvest == HarvestOutcome::cancelled || cancel_.cancelled()) return interrupted();
    if (report.harvest == HarvestOutcome::failed) {
      return fail(ExitCode::pages_lost, "the harvest failed; nothing was exported");
    }
    // A backup that stopped, or never got as far as the lists, is reported as interrupted even if
    // the token is not set.
    if (!observer.exported || report.stopped) return interrupted();
    // Posts and modules are read back from the archive file and not from state_, so these exports
    // wait for the backup to report that it archived. Otherwise only the files written during the
    // backup remain, and conclude() gives the reason.
    if (report.archived) {
      export_posts(observer.tally);
      export_modules(observer.tally);
      export_albums(observer.tally);
    }
    return conclude(report, observer.tally);
  }

  void export_posts(ExportTally& tally) {
    // Without a user there is no uin to export under, and the tally stays as it is.
    if (state_.now_login_user)
      export_posts_list(state_.save_path, state_.now_login_user->uin, options_.formats, options_.endpoints,
                        log_, out_, tally);
  }

  // "<uin>_相册_data.json", once the albums' files are down.
  void export_albums(ExportTally& tally) {
    if (!state_.now_login_user) return;
    try {
      const auto file = write_album_export(path_from_utf8(state_.save_path), state_.now_login_user->uin);
      // No file and no exception counts as neither written nor failed.
      if (!file) return;
      out_ << path_to_utf8(*file) << '\n';
      ++tally.written;
    } catch (const std::exception& e) {
      // An exception becomes one failed file, so the run still reaches conclude() and reports its
      // other results.
      log_.log(std::string("相册导出失败：") + e.what(), "ERROR");
      ++tally.failed;
    }
  }

  // Prints the reason and hands the code back without ending anything itself. That lets conclude()
  // call it several times in one run and still choose which code to return.
  ExitCode fail(ExitCode code, const std::string& why) {
    console_.end_progress();
    console_.line(std::string(kProgramPrefix) + why);
    return code;
  }

  ExitCode interrupted() {
    return fail(ExitCode::interrupted, "interrupted; stopped before writing anything more");
  }

  std::optional<ExitCode> login() {
    // Tested before the polling starts, so a run cancelled early shows no QR code.
    if (cancel_.cancelled()) return interrupted();
    LoginPolling::Options polling;
    polling.log_each_pass = false;  // the printer shows each status text once
    polling.end_without_qr = true;
    StatusTextPrinter printer(
        log_, [this](const std::string& base64) { present_qr(base64, options_.working_dir, console_); });
    // session_ is the object that backup() later passes to run_backup(), so the login and the
    // harvest share it.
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
        // The one ending that does not return a code: the user is kept for the directory, the
        // backup and the exports, and the empty optional below lets execute() go on.
        state_.now_login_user = result.user;
        break;
    }
    return std::nullopt;
  }

  // Fills state_ from an archive in place of the login and the harvest: the user from its summary,
  // the output directory from its location, the lists from its feed. From there the cleanup and
  // the list export are the same as online. An archive that cannot be chosen or read ends the run
  // with the usage code.
  ExitCode offline() {
    UserDirOptions dir_options;
    dir_options.working_dir = options_.working_dir;
    const std::vector<ArchiveListing> found = find_archives(base_directory(dir_options));
    const ArchiveChoice choice = choose_archive(found, options_.account);
    if (!choice.chosen) {
      // When archives exist but none could be chosen, they are listed before the reason, so that
      // the person can name one.
      if (!found.empty()) console_.line(listing_lines(found));
      return fail(ExitCode::usage, choice.error);
    }
    const ArchiveSummary& summary = *choice.chosen->summary;
    // The directory's name takes over when the summary has no uin, so the user and the log line
    // have one in either case.
    const std::string uin = summary.uin.empty() ? choice.chosen->account_dir_name : summary.uin;
    state_.now_login_user = make_user(options_.endpoints, uin, summary.name);
    // The exports go into the directory that holds the archive file.
    state_.save_path = path_to_utf8(choice.chosen->file.parent_path());
    try {
      // Kept in a member because export_offline() still reads the modules and the site from it
      // after the feed is loaded.
      archive_ = std::make_unique<Archive>(choice.chosen->file, ArchiveAccess::read);
      take_feed(load_marked_feed(*archive_, options_.endpoints));
    } catch (const ArchiveError& e) {
      return fail(ExitCode::usage, std::string("the archive cannot be read: ") + e.what());
    }
    log_.log("已打开存档：" + uin + "（" + std::to_string(summary.items) + " 条）", "INFO");
    clean_content(state_, log_);
    return export_offline();
  }

  PictureDownloadOptions picture_options() const {
    PictureDownloadOptions options;
    options.connections = options_.picture_connections;
    options.write_capture_date = options_.write_capture_date;
    options.limits = options_.timeouts.image;
    // Taken from options_ and not from the backup's service options, so the change that backup()
    // makes for a wait does not show here.
    options.retry_backoff = options_.timeouts.retry_backoff;
    options.ca_file = options_.ca_file;
    options.writer = options_.picture_writer;
    return options;
  }

  // Replaces both lists and does not append. The feed is taken by value so that callers can move
  // it in.
  void take_feed(ArchiveFeed feed) {
    state_.all_messages = std::move(feed.messages);
    state_.friends = std::move(feed.friends);
  }

  // Offline: the lists of the archive read, then its offline site.
  ExitCode export_offline() {
    ExportTally tally = export_lists(state_, options_.formats, options_.endpoints, log_, out_, cancel_);
    // The list export reports its own cancellation, and the token may also be set just after it;
    // either one stops the run before more files are written.
    if (tally.cancelled || cancel_.cancelled()) return interrupted();
    export_posts(tally);
    export_modules(tally, *archive_);
    if (options_.site) {
      if (const auto index = write_offline_site(*archive_, options_.endpoints, log_)) {
        out_ << path_to_utf8(*index) << '\n';
        ++tally.written;
      } else {
        ++tally.failed;
      }
    }
    // No backup ran, so conclude() gets a default report beside the real tally.
    return conclude(BackupReport{}, tally);
  }

  // The board's and the blogs' exports, from the archive.
  void export_modules(ExportTally& tally, Archive& archive) {
    // state_ must hold a user by now, as its uin is read without a test. The paths are printed
    // through the callback, while the counts are added once the call has returned.
    const ModuleExportTally modules =
        export_module_data(archive, state_.save_path, state_.now_login_user->uin, log_,
                           [this](const std::filesystem::path& file) { out_ << path_to_utf8(file) << '\n'; });
    tally.written += modules.written;
    tally.failed += modules.failed;
  }

  // The online form opens the archive for itself, after the backup has returned. An ArchiveError
  // from the opening or from the export is logged and adds one failure; the counts of an export
  // that threw are not added.
  void export_modules(ExportTally& tally) {
    try {
      Archive archive(Archive::file_in(path_from_utf8(state_.save_path)), ArchiveAccess::read);
      export_modules(tally, archive);
    } catch (const ArchiveError& e) {
      log_.log(std::string("留言板与日志无法导出：") + e.what(), "ERROR");
      ++tally.failed;
    }
  }

  // Prints a line for each problem it finds but returns the code of the first, because the later
  // blocks set code only while it is empty. The order of the blocks is therefore the ranking of
  // the codes. With one failed file and an expired login, both lines appear and the result is
  // export_failed.
  ExitCode conclude(const BackupReport& report, const ExportTally& tally) {
    const int failed = tally.failed;
    const int written = tally.written;
    const std::optional<PictureSyncReport>& pictures = report.downloads;
    const HarvestSummary& summary = report.summary;
    std::optional<ExitCode> code;
    // With 1 file failed and 4 written, the line reads "1 of 5 files could not be written".
    if (failed > 0) {
      code =
          fail(ExitCode::export_failed, std::to_string(failed) + " of " + std::to_string(failed + written) +
                                            " files could not be written");
    }
    // Pictures are not part of the tally, so a download cut short by a full disk needs its own
    // test. The optional is empty when the report has no download.
    if (pictures && pictures->outcome == DownloadOutcome::disk_full) {
      const ExitCode full =
          fail(ExitCode::export_failed,
               "the disk is full: the picture download stopped (" + std::to_string(pictures->saved) + " of " +
                   std::to_string(pictures->total) +
                   " saved); no picture was left half-written, the rest follow on the next run");
      if (!code) code = full;
    }
    // True when at least one module ended with this outcome, and false when the report has no
    // modules.
    const auto module_ended = [&report](RunOutcome outcome) {
      return std::any_of(report.modules.begin(), report.modules.end(),
                         [outcome](const ModuleReport& module) { return module.outcome == outcome; });
    };
    // The summary, the feed's outcome and the modules' outcomes can each show an expired login,
    // and one of them is enough. The line is printed once even if several do.
    const bool expired = summary.end == HarvestEnd::login_expired ||
                         report.feed_outcome == RunOutcome::login_expired ||
                         module_ended(RunOutcome::login_expired);
    if (expired) {
      const ExitCode code_expired =
          fail(ExitCode::login_expired, "the login expired during the harvest; the files hold what was read");
      if (!code) code = code_expired;
    }
    // At most one branch of this chain speaks, and an earlier one hides those after it: a run that
    // was throttled does not also report lost pages or a reached limit.
    if (report.feed_outcome == RunOutcome::throttled || module_ended(RunOutcome::throttled)) {
      const ExitCode busy = fail(ExitCode::service_busy,
                                 "the service stayed busy; the progress is kept in the archive and the files "
                                 "hold all of it; run again later (or with --wait MINUTES) to go on");
      if (!code) code = busy;
    } else if (summary.pages_lost > 0) {
      // Empty pages count towards the total: 7 read, 1 empty and 2 lost give "2 of 10 feed pages
      // were lost".
      const long long pages = summary.pages_read + summary.pages_empty + summary.pages_lost;
      const ExitCode lost =
          fail(ExitCode::pages_lost, std::to_string(summary.pages_lost) + " of " + std::to_string(pages) +
                                         " feed pages were lost; the files hold what was read");
      if (!code) code = lost;
    } else if (summary.stopped_at_limit) {
      const ExitCode limited =
          fail(ExitCode::pages_lost, "the harvest stopped after " + std::to_string(summary.messages) +
                                         " items (--max-items); the progress is kept, run again to go on");
      if (!code) code = limited;
    } else if (!summary.count_complete) {
      const ExitCode lost = fail(ExitCode::pages_lost,
                                 "the size of the feed could not be determined; the files may miss its end");
      if (!code) code = lost;
    }
    // Outside the chain, so it can follow a throttled or limited run. When pages were lost as
    // well, lost items are not reported separately.
    if (summary.items_lost > 0 && summary.pages_lost == 0) {
      const ExitCode lost =
          fail(ExitCode::items_lost, std::to_string(summary.items_lost) +
                                         " feed items could not be read; the files hold the "
                                         "items that were read");
      if (!code) code = lost;
    }
    const std::string& problem = report.archive_problem;
    // The problem comes as text, so a full disk is recognised by finding disk_full_text in it.
    // Both branches are left out offline, where the archive is opened for reading only.
    if (problem.find(disk_full_text) != std::string::npos && !options_.offline) {
      const ExitCode full =
          fail(ExitCode::export_failed, "the disk is full: the archive keeps what was stored before (" +
                                            problem + "); run again once there is space to go on");
      if (!code) code = full;
    } else if (!problem.empty() && !options_.offline) {
      // A failure midway leaves what was stored before it; one at the
      // start leaves the file as it was.
      const bool written = report.feed_outcome != RunOutcome::running;
      const std::string what =
          written ? "the archive was not fully updated (" + problem + "); it keeps what was stored before"
                  : "the archive was not updated (" + problem + ")";
      const ExitCode untouched =
          fail(ExitCode::archive_not_updated, what + "; the files hold this harvest only");
      if (!code) code = untouched;
    }
    // Reached with an empty code only if no block above found a problem. A run that wrote nothing
    // but met no problem is a success too, with "0 files written to" and the directory.
    if (code) return *code;
    console_.line(std::string(kProgramPrefix) + std::to_string(written) + " files written to " +
                  state_.save_path);
    return ExitCode::success;
  }

  const RunOptions& options_;
  Console& console_;
  std::ostream& out_;
  const CancelToken& cancel_;
  // Its lambda writes to console_, so it has to stay declared after it: members are initialised in
  // the order of their declaration.
  ScopedDiagnosticSink diagnostics_;
  ServiceOptions service_;
  StatusLog log_;
  LoginSession session_;
  ContentState state_;
  std::unique_ptr<Archive> archive_;  // offline: the archive read
};

}  // namespace

ExitCode run_archive(const RunOptions& options, Console& console, std::ostream& out,
                     const CancelToken& cancel) {
  // The run keeps references to all four arguments; it ends with this call, so they stay valid
  // throughout.
  ArchiveRun run(options, console, out, cancel);
  return run.execute();
}

}  // namespace tessaly::archive
