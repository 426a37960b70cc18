// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's picture download after a harvest, as QML shows it: the
// backup run (sync/backup_run.hpp) downloads every picture of the account's
// archive not yet on disk on the run's worker while QML shows a bar with
// "已保存 N/M 张图片" and a cancel button, without blocking anything else.
//
//   RowLayout { visible: app.pictures.running ... app.pictures.cancel() }
//
// The run's reports reach it on the GUI thread; the local copies the lists
// can show are handed to `take_local` before the download and again at the end.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "core/cancel_token.hpp"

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
  explicit WindowPictures(QObject* parent = nullptr);

  // A new run is about to start: the token its downloads stop by, and the
  // generation its reports carry.
  CancelToken arm();
  std::uint64_t generation() const { return generation_; }
  // The run's lists are shown and its download follows: running from now
  // until end(). `on_end` is called on the GUI thread then, also after stop().
  void begin(LocalHandler take_local, std::function<void()> on_end);
  // The run's worker has ended (does nothing unless begin() was called).
  void end();
  void on_progress(std::uint64_t generation, std::size_t done, std::size_t total);
  void on_local(std::uint64_t generation, LocalPictures& local);

  // The cancel button: the download stops within one request's time limit;
  // what was saved is kept and recorded.
  Q_INVOKABLE void cancel();
  // "继续下载": asks for the cancelled download to run again; the pictures
  // already saved are not fetched again, and no login is needed.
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
  // The download has ended (finished, cancelled, failed or stopped); the
  // pictures it saved are on disk and recorded in the archive.
  void ended();
  // resume() was asked for while a cancelled download can go on.
  void resumeRequested();

 private:
  CancelToken cancel_;
  std::uint64_t generation_ = 0;
  LocalHandler local_handler_;
  std::function<void()> ended_;
  bool running_ = false;
  bool resumable_ = false;
  bool cancel_requested_ = false;
  int done_ = 0;
  int total_ = 0;
};

}  // namespace tessaly
