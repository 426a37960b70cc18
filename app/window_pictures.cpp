// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_pictures.hpp"

#include <memory>

#include "store/picture_state.hpp"
#include "store/picture_sync.hpp"

namespace tessaly {

WindowPictures::WindowPictures(BackgroundJobs& jobs, StatusLog& log, QObject* parent)
    : QObject(parent), jobs_(jobs), log_(log) {}

QString WindowPictures::text() const {
  return QString::fromStdString(
      saved_pictures_line(static_cast<std::size_t>(done_), static_cast<std::size_t>(total_)));
}

void WindowPictures::start(const std::filesystem::path& account_dir, const PictureDownloadOptions& options,
                           const Endpoints& endpoints, LocalHandler take_local, std::function<void()> on_end,
                           AfterSaving after_saving) {
  if (running_) return;
  running_ = true;
  resumable_ = false;
  cancel_requested_ = false;
  done_ = total_ = 0;
  last_ = StartArguments{account_dir, options, endpoints, take_local, on_end, after_saving};
  local_handler_ = std::move(take_local);
  ended_ = std::move(on_end);
  emit changed();
  const std::uint64_t generation = ++generation_;
  worker_ = jobs_.start([this, generation, account_dir, options, endpoints,
                         after_saving = std::move(after_saving)](const CancelToken& cancel) {
    auto post = [this](std::function<void()> fn) { jobs_.post(std::move(fn)); };
    auto hand_over = [&](LocalPictures local) {
      auto shared = std::make_shared<LocalPictures>(std::move(local));
      post([this, generation, shared] { on_local(generation, *shared); });
    };
    try {
      Archive archive(Archive::file_in(account_dir), ArchiveAccess::write);
      hand_over(local_list_pictures(archive, endpoints));
      const DownloadProgress progress = [&](std::size_t done, std::size_t total) {
        post([this, generation, done, total] { on_progress(generation, done, total); });
      };
      const PictureSyncReport report = sync_pictures(archive, options, log_, progress, cancel);
      const bool saved_any = report.saved > 0 || report.avatars.saved > 0;
      if (after_saving && saved_any && report.outcome == DownloadOutcome::finished && !cancel.cancelled())
        after_saving(archive);
      hand_over(local_list_pictures(archive, endpoints));  // dropped after a logout
    } catch (const ArchiveError& e) {
      log_.log(std::string("图片下载无法使用存档：") + e.what(), "ERROR");
    }
    post([this, stopped = cancel.cancelled()] { on_ended(stopped); });
  });
}

void WindowPictures::cancel() {
  cancel_requested_ = true;
  worker_.stop();
}

void WindowPictures::resume() {
  if (running_ || !resumable_) return;
  StartArguments args = last_;
  start(args.account_dir, args.options, args.endpoints, std::move(args.take_local), std::move(args.on_end),
        std::move(args.after_saving));
}

void WindowPictures::forget_resume() {
  if (!resumable_) return;
  resumable_ = false;
  emit changed();
}

void WindowPictures::stop() {
  ++generation_;
  cancel_requested_ = false;
  last_ = {};
  worker_.stop();
}

void WindowPictures::on_progress(std::uint64_t generation, std::size_t done, std::size_t total) {
  if (generation != generation_) return;
  done_ = static_cast<int>(done);
  total_ = static_cast<int>(total);
  emit changed();
}

void WindowPictures::on_local(std::uint64_t generation, LocalPictures& local) {
  if (generation == generation_ && local_handler_) local_handler_(local);
}

void WindowPictures::on_ended(bool cancelled) {
  running_ = false;
  // Only the cancel button leaves something to resume (not a logout).
  resumable_ = cancelled && cancel_requested_ && !last_.account_dir.empty();
  emit changed();
  if (auto done = std::move(ended_)) done();
  emit ended();
}

}  // namespace tessaly
