// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/run.hpp"

#include <string>

#include "archive/harvest_progress.hpp"
#include "archive/list_exports.hpp"
#include "archive/qr_display.hpp"
#include "export/output_dir.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "service/harvest.hpp"
#include "service/login_flow.hpp"
#include "service/login_session.hpp"

namespace tessaly::archive {

namespace {

constexpr std::string_view kProgramPrefix = "tessaly-archive: ";

// Reports status texts only when they change; the window shows every one in
// its QR status line, a terminal needs each just once.
class StatusTextPrinter : public LoginObserver {
 public:
  explicit StatusTextPrinter(StatusLog& log) : log_(log) {}
  void start() { log_.log(shown_, "INFO"); }
  void on_status_text(const std::string& text) override {
    if (text.empty() || text == shown_) return;
    shown_ = text;
    log_.log(shown_, "INFO");
  }

 private:
  StatusLog& log_;
  std::string shown_{qr_status_waiting_text};
};

class ArchiveRun {
 public:
  ArchiveRun(const RunOptions& options, Console& console, std::ostream& out, const CancelToken& cancel)
      : options_(options), console_(console), out_(out), cancel_(cancel) {
    service_.endpoints = options.endpoints;
    service_.timeouts = options.timeouts;
    service_.ca_file = options.ca_file;
    // Error traces join the status lines on stderr; stdout carries only the
    // names of written files.
    service_.trace = [this](std::string_view line) { console_.line(line); };
    log_.add_sink(console_.status_sink());
  }

  ExitCode execute() {
    if (auto code = login()) return *code;
    UserDirOptions dir_options;
    dir_options.working_dir = options_.working_dir;
    if (!create_user_dir(state_, log_, dir_options)) {
      return fail(ExitCode::export_failed, "the output directory could not be made; nothing was harvested");
    }
    if (auto code = harvest()) return *code;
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
    const auto qr = QR(service_, session_, log_, cancel_);
    if (cancel_.cancelled()) return interrupted();
    if (!qr) return fail(ExitCode::login_failed, "could not fetch the QR code");
    present_qr(*qr, options_.working_dir, console_);

    StatusTextPrinter printer(log_);
    printer.start();
    while (true) {
      const LoginStepResult step = update_qr_status(service_, session_, log_, printer, cancel_);
      if (cancel_.cancelled()) return interrupted();
      switch (step.kind) {
        case LoginStepResult::Kind::pending:
          break;
        case LoginStepResult::Kind::expired:
          return fail(ExitCode::qr_not_confirmed,
                      "the QR code expired before it was confirmed; nothing was exported");
        case LoginStepResult::Kind::refused:
          return fail(ExitCode::qr_not_confirmed, "the login was refused on the phone; nothing was exported");
        case LoginStepResult::Kind::failed:
          return fail(ExitCode::login_failed, "the login failed after the QR code was confirmed");
        case LoginStepResult::Kind::logged_in:
          state_.now_login_user = step.user;
          return std::nullopt;
      }
      if (!cancel_.sleep_for(options_.timeouts.poll_interval)) return interrupted();
    }
  }

  std::optional<ExitCode> harvest() {
    HarvestProgress observer(state_, console_);
    const HarvestOutcome outcome = run_harvest(service_, session_, log_, observer, cancel_);
    console_.end_progress();
    if (outcome == HarvestOutcome::cancelled || cancel_.cancelled()) return interrupted();
    if (outcome == HarvestOutcome::failed) {
      return fail(ExitCode::pages_lost, "the harvest failed; nothing was exported");
    }
    summary_ = observer.summary();
    return std::nullopt;
  }

  ExitCode export_and_conclude() {
    const ExportTally tally = export_lists(state_, options_.formats, options_.endpoints, log_, out_, cancel_);
    if (tally.cancelled) return interrupted();
    const int failed = tally.failed;
    const int written = tally.written;

    std::optional<ExitCode> code;
    if (failed > 0) {
      code =
          fail(ExitCode::export_failed, std::to_string(failed) + " of " + std::to_string(failed + written) +
                                            " files could not be written");
    }
    if (summary_.end == HarvestEnd::login_expired) {
      const ExitCode expired =
          fail(ExitCode::login_expired, "the login expired during the harvest; the files hold what was read");
      if (!code) code = expired;
    }
    if (summary_.pages_lost > 0) {
      const long long pages = summary_.pages_read + summary_.pages_empty + summary_.pages_lost;
      const ExitCode lost =
          fail(ExitCode::pages_lost, std::to_string(summary_.pages_lost) + " of " + std::to_string(pages) +
                                         " feed pages were lost; the files hold what was read");
      if (!code) code = lost;
    } else if (!summary_.count_complete) {
      const ExitCode lost = fail(ExitCode::pages_lost,
                                 "the size of the feed could not be determined; the files may miss its end");
      if (!code) code = lost;
    }
    if (code) return *code;
    console_.line(std::string(kProgramPrefix) + std::to_string(written) + " files written to " +
                  state_.save_path);
    return ExitCode::success;
  }

  const RunOptions& options_;
  Console& console_;
  std::ostream& out_;
  const CancelToken& cancel_;
  ServiceOptions service_;
  StatusLog log_;
  LoginSession session_;
  ContentState state_;
  HarvestSummary summary_;
};

}  // namespace

ExitCode run_archive(const RunOptions& options, Console& console, std::ostream& out,
                     const CancelToken& cancel) {
  ArchiveRun run(options, console, out, cancel);
  return run.execute();
}

}  // namespace tessaly::archive
