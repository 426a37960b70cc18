// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 相册 view (AlbumsView.qml): the albums of the open archive as a grid,
// and one album's photos as a wall once it is opened. Everything is read
// on a worker, afresh on reload() (the controller calls it when a backup
// run's downloads end); without an archive, or before the albums were
// backed up, `note` says so.
//
//   AlbumsView { albums: AppController.view }   // made by openModuleView("Albums")
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "views/album_models.hpp"
#include "views/background_jobs.hpp"

namespace tessaly {

class StatusLog;

class AlbumsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AlbumsViewModel is made by the application controller")

  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // One calm sentence when there is nothing to show; "" otherwise.
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(tessaly::AlbumListModel* albums READ albums CONSTANT)
  Q_PROPERTY(tessaly::AlbumPhotoModel* photos READ photos CONSTANT)
  // The open album's row, -1 while the grid is shown.
  Q_PROPERTY(int opened READ opened NOTIFY openedChanged)
  Q_PROPERTY(QString openedName READ opened_name NOTIFY openedChanged)
  Q_PROPERTY(bool openedReadable READ opened_readable NOTIFY openedChanged)

 public:
  // `log` outlives the view.
  AlbumsViewModel(BackgroundJobs& jobs, StatusLog& log, QObject* parent = nullptr);

  // Reads the albums of `archive_file` ("": no archive) on a job.
  void load(const QString& archive_file);
  void reload() { load(archive_file_); }
  // For tests: the cards as given.
  void set_albums(std::vector<AlbumCard> albums);

  bool busy() const { return busy_; }
  QString note() const { return note_; }
  AlbumListModel* albums() const { return albums_; }
  AlbumPhotoModel* photos() const { return photos_; }
  int opened() const { return opened_; }
  QString opened_name() const;
  bool opened_readable() const;

  Q_INVOKABLE void openAlbum(int row);
  // Back to the grid.
  Q_INVOKABLE void back();
  // A video tile: its file (or address) in the system player; false when
  // there is neither.
  Q_INVOKABLE bool openVideo(int row);

 signals:
  void changed();
  void openedChanged();

 private:
  void show(const AlbumCards& albums, QString note);

  BackgroundJobs& jobs_;
  StatusLog& log_;
  JobSeries reads_;
  QString archive_file_;
  AlbumListModel* albums_;
  AlbumPhotoModel* photos_;
  bool busy_ = true;
  QString note_;
  int opened_ = -1;
};

}  // namespace tessaly
