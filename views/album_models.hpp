// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 相册 view's two lists: the albums as cards, and the photos of the
// album that is open as tiles. Both hold cards read on a worker
// (album_cards.hpp) and only hand them to QML.
#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "views/album_cards.hpp"

namespace tessaly {

using AlbumCards = std::shared_ptr<const std::vector<AlbumCard>>;

class AlbumListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AlbumListModel belongs to an AlbumsViewModel")

 public:
  enum Roles {
    NameRole = Qt::UserRole + 1,
    CoverRole,
    PhotoCountRole,
    DatesRole,
    ReadableRole,
    DescriptionRole
  };

  using QAbstractListModel::QAbstractListModel;
  void set_albums(AlbumCards albums);
  const AlbumCards& albums() const { return albums_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  AlbumCards albums_ = std::make_shared<const std::vector<AlbumCard>>();
};

// The big view (BigImageDialog.qml) steps through it as through a picture
// wall: count, imageSource(row) and caption(row).
class AlbumPhotoModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AlbumPhotoModel belongs to an AlbumsViewModel")

  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Roles { SourceRole = Qt::UserRole + 1, VideoRole, DateRole, TextRole };

  using QAbstractListModel::QAbstractListModel;
  // The photos of album `album` of `albums`; an album out of range: none.
  void show_album(AlbumCards albums, int album);
  const PhotoCard* photo(int row) const;

  int count() const { return rowCount(); }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  Q_INVOKABLE QString imageSource(int row) const;
  // The date, the description (or name) and, for a video, how to play it.
  Q_INVOKABLE QString caption(int row) const;

 signals:
  void countChanged();

 private:
  AlbumCards albums_;
  const std::vector<PhotoCard>* photos_ = nullptr;
};

}  // namespace tessaly
