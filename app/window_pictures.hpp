// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's picture download after a harvest: on a worker thread of its
// own, every picture of the account's archive not yet on disk is downloaded
// (store/picture_sync.hpp) while QML shows a bar with "已保存 N/M 张图片" and
// a cancel button, without blocking anything else.
//
//   RowLayout { visible: app.pictures.running ... app.pictures.cancel() }
//
// The local copies the lists can show are handed to `take_local` on the GUI
// thread when the archive has been opened and again at the end.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "core/status_log.hpp"
#include "service/picture_download.hpp"
#include "store/archive.hpp"
#include "views/background_jobs.hpp"

namespace tessaly {

class WindowPictures : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("WindowPictures is made by the application controller")

  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(int done READ done NOTIFY changed)
  Q_PROPERTY(int total READ total NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  // A download was cancelled (取消) and can go on where it stopped (继续下载).
  Q_PROPERTY(bool resumable READ resumable NOTIFY changed)

 public:
  using LocalPictures = std::unordered_map<std::string, std::filesystem::path>;
  using LocalHandler = std::function<void(LocalPictures&)>;
  // Runs on the worker after a download that saved pictures and was not
  // stopped (the offline site is written again so that it shows them).
  using AfterSaving = std::function<void(Archive&)>;

  // `jobs` and `log` must outlive every job started here (the controller
  // joins its jobs before this object goes away).
  WindowPictures(BackgroundJobs& jobs, StatusLog& log, QObject* parent = nullptr);

  // Starts the download into the archive of `account_dir` unless one runs;
  // `endpoints` names the people's avatar addresses the lists show.
  // `on_end` is called on the GUI thread once the worker has ended, also
  // after stop().
  void start(const std::filesystem::path& account_dir, const PictureDownloadOptions& options,
             const Endpoints& endpoints, LocalHandler take_local, std::function<void()> on_end,
             AfterSaving after_saving = {});
  // The cancel button: the download stops within one request's time limit;
  // what was saved is kept and recorded.
  Q_INVOKABLE void cancel();
  // "继续下载": starts the cancelled download again with what it was given;
  // the pictures already saved are not fetched again, and no login is needed.
  Q_INVOKABLE void resume();
  // A harvest follows the cancelled download: nothing to resume.
  void forget_resume();
  // Logout: as cancel, and nothing the worker still reports is taken.
  void stop();

  bool running() const { return running_; }
  bool resumable() const { return resumable_; }
  int done() const { return done_; }
  int total() const { return total_; }
  QString text() const;

 signals:
  void changed();
  // The worker has ended (finished, cancelled, failed or stopped); the
  // pictures it saved are on disk and recorded in the archive.
  void ended();

 private:
  void on_progress(std::uint64_t generation, std::size_t done, std::size_t total);
  void on_local(std::uint64_t generation, LocalPictures& local);
  void on_ended(bool cancelled);

  // What the last start was given, for resume().
  struct StartArguments {
    std::filesystem::path account_dir;
    PictureDownloadOptions options;
    Endpoints endpoints;
    LocalHandler take_local;
    std::function<void()> on_end;
    AfterSaving after_saving;
  };

  BackgroundJobs& jobs_;
  StatusLog& log_;
  BackgroundJobs::Handle worker_;
  std::uint64_t generation_ = 0;
  LocalHandler local_handler_;
  std::function<void()> ended_;
  bool running_ = false;
  bool resumable_ = false;
  bool cancel_requested_ = false;
  StartArguments last_;
  int done_ = 0;
  int total_ = 0;
};

}  // namespace tessaly
