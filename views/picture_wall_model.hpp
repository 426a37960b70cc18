// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture wall's entries: every message of all_messages whose image URL
// contains "http", in the list's order (newest first after cleanup), taken
// when the wall is opened. QML (views/PictureWall.qml) lays them out in a
// lazily built grid:
//
//   PictureWall { wall: AppController.makePictureWall() }
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "model/records.hpp"

namespace tessaly {

struct ContentState;
class StatusLog;
class BackgroundJobs;
class ImageActions;
class PictureSettings;

class PictureWallModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PictureWallModel is made by the router")

  Q_PROPERTY(int count READ count CONSTANT)
  Q_PROPERTY(tessaly::ImageActions* imageActions READ image_actions CONSTANT)
  // The picture settings the tiles' menu offers (null: none offered).
  Q_MOC_INCLUDE("views/picture_settings.hpp")
  Q_PROPERTY(tessaly::PictureSettings* pictureSettings READ picture_settings CONSTANT)

 public:
  // image_url: the address; image_source: what to draw (the local copy when
  // there is one, see local_pictures.hpp).
  enum Roles { ImageUrlRole = Qt::UserRole + 1, TimeTextRole, MessageIndexRole, ImageSourceRole };

  // `log` and `jobs` outlive every picture save.
  PictureWallModel(ContentState& state, StatusLog& log, BackgroundJobs& jobs, QObject* parent = nullptr);
  // For tests and the benchmark: a wall over a given list of messages.
  PictureWallModel(const std::vector<MessagePtr>& messages, ContentState& state, StatusLog& log,
                   BackgroundJobs& jobs, QObject* parent = nullptr);
  ~PictureWallModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(entries_.size()); }
  ImageActions* image_actions() const { return image_actions_; }
  PictureSettings* picture_settings() const { return picture_settings_; }
  void set_picture_settings(PictureSettings* settings) { picture_settings_ = settings; }

  // The message shown by tile `row`.
  MessagePtr message_at(int row) const;
  // The entry's URL / time text, or "" for a row out of range.
  Q_INVOKABLE QString imageUrl(int row) const;
  Q_INVOKABLE QString timeText(int row) const;
  Q_INVOKABLE QString imageSource(int row) const;
  // The large view's caption of a tile: author, date and the start of the
  // text ("小明 · 2024-03-05 · 今天去了…").
  Q_INVOKABLE QString caption(int row) const;

 private:
  // Texts are made when a tile asks for them, so opening a wall of many
  // pictures costs one pass over the list.
  struct Entry {
    MessagePtr message;
    int message_index;  // position in the list walked
  };
  std::vector<Entry> entries_;
  const ContentState& state_;
  ImageActions* image_actions_;
  PictureSettings* picture_settings_ = nullptr;
};

}  // namespace tessaly
