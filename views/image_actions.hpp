// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three actions of an image tile: copy the link, save the picture, view it
// large (the dialog is drawn in QML; this side only serves the first two).
//
// One ImageActions object serves every tile of a view; each tile passes its
// own message's URL and time text, so the actions of a tile always act on the
// message the tile was built for.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {

struct ContentState;
class StatusLog;
class BackgroundJobs;

class ImageActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ImageActions is made by the list view and the picture wall")
  // An archive opened without a login: a picture not on disk is not fetched.
  Q_PROPERTY(bool offline READ offline CONSTANT)

 public:
  bool offline() const;

  // Downloads `url` and writes it as "{save_path}/{file_name}.jpg" (after the
  // name has been made valid) for account `uin`, reporting on the status log.
  // Runs on a worker thread; it gets copies of everything it needs.
  using Saver = std::function<void(const std::string& url, const std::string& file_name,
                                   const std::string& save_path, const std::string& uin, StatusLog& log)>;

  // The default saver is the program's saveImage. `log` and `jobs` outlive
  // every save (the owner of the jobs joins them).
  ImageActions(ContentState& state, StatusLog& log, BackgroundJobs& jobs, QObject* parent = nullptr);
  ImageActions(ContentState& state, StatusLog& log, BackgroundJobs& jobs, Saver saver,
               QObject* parent = nullptr);
  ~ImageActions() override;

  // Puts `url` on the system clipboard as text. Logs nothing.
  Q_INVOKABLE void copyImageLink(const QString& url);

  // Saves the picture under the text form of its message's time, off the GUI
  // thread: a copy of its local file when the archive has one, else through
  // the saver. `saveFinished` follows on the GUI thread when the save has ended
  // (success or failure; the status line tells which).
  Q_INVOKABLE void saveImage(const QString& url, const QString& timeText);

  // Number of saves started and not yet ended.
  Q_INVOKABLE int pendingSaves() const { return pending_; }

 signals:
  void saveFinished(const QString& url, const QString& timeText);

 private:
  ContentState& state_;
  StatusLog& log_;
  BackgroundJobs& jobs_;
  Saver saver_;
  int pending_ = 0;
};

}  // namespace tessaly
