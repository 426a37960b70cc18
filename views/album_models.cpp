// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/album_models.hpp"

#include <QStringList>
#include <climits>

namespace tessaly {

// Serves the album cards and the open album's photos to QML from one shared, read-only list, so
// switching albums copies no cards. Each change of list happens inside a model reset. The photo
// model keeps the shared list beside a raw pointer into it, and the two must change together. Its
// data, imageSource and caption find their card through photo(), which answers null for a row that
// does not exist.
void AlbumListModel::set_albums(AlbumCards albums) {
  beginResetModel();
  albums_ = std::move(albums);
  endResetModel();
}

int AlbumListModel::rowCount(const QModelIndex& parent) const {
  // The list is dereferenced unchecked: it starts as an empty list, and set_albums must be given a
  // non-null one.
  return parent.isValid() ? 0 : static_cast<int>(albums_->size());
}

QHash<int, QByteArray> AlbumListModel::roleNames() const {
  return {{NameRole, "albumName"},   {CoverRole, "coverSource"}, {PhotoCountRole, "photoCount"},
          {DatesRole, "albumDates"}, {ReadableRole, "readable"}, {DescriptionRole, "albumText"}};
}

QVariant AlbumListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const AlbumCard& album = (*albums_)[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole:
      return album.name;
    case CoverRole:
      return album.cover;
    case PhotoCountRole:
      // Clamped before narrowing to int: 3000000000 is shown as 2147483647 instead of wrapping to
      // another number.
      return static_cast<int>(std::min<long long>(album.photo_count, INT_MAX));
    case DatesRole:
      return album.dates;
    case ReadableRole:
      return album.readable;
    case DescriptionRole:
      return album.description;
    default:
      return {};
  }
}

void AlbumPhotoModel::show_album(AlbumCards albums, int album) {
  beginResetModel();
  // Stored first, because photos_ points into this list and is valid only while albums_ holds it.
  // The range test must read the member, as the parameter has been moved from.
  albums_ = std::move(albums);
  photos_ = albums_ && album >= 0 && album < static_cast<int>(albums_->size())
                ? &(*albums_)[static_cast<std::size_t>(album)].photos
                : nullptr;
  endResetModel();
  emit countChanged();
}

// The returned card is borrowed from the current list; do not keep it across show_album.
const PhotoCard* AlbumPhotoModel::photo(int row) const {
  if (!photos_ || row < 0 || row >= static_cast<int>(photos_->size())) return nullptr;
  return &(*photos_)[static_cast<std::size_t>(row)];
}

int AlbumPhotoModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !photos_ ? 0 : static_cast<int>(photos_->size());
}

QHash<int, QByteArray> AlbumPhotoModel::roleNames() const {
  return {
      {SourceRole, "photoSource"}, {VideoRole, "isVideo"}, {DateRole, "photoDate"}, {TextRole, "photoText"}};
}

QVariant AlbumPhotoModel::data(const QModelIndex& index, int role) const {
  // An invalid index becomes row -1, which photo() refuses.
  const PhotoCard* card = photo(index.isValid() ? index.row() : -1);
  if (!card) return {};
  switch (role) {
    case SourceRole:
      return card->source;
    case VideoRole:
      return card->video;
    case DateRole:
      return card->date;
    case TextRole:
      return card->description.isEmpty() ? card->name : card->description;
    default:
      return {};
  }
}

QString AlbumPhotoModel::imageSource(int row) const {
  const PhotoCard* card = photo(row);
  return card ? card->source : QString();
}

QString AlbumPhotoModel::caption(int row) const {
  const PhotoCard* card = photo(row);
  if (!card) return {};
  QStringList parts;
  if (!card->date.isEmpty()) parts << card->date;
  const QString text = card->description.isEmpty() ? card->name : card->description;
  // simplified() folds line breaks into spaces, keeping the caption on one line: a saved picture
  // dated "2024-05-01 12:30" with the text "a", newline, "b" reads "2024-05-01 12:30 · a b".
  if (!text.isEmpty()) parts << text.simplified();
  // Videos are tested first: their source is empty as well, so the next test would call them
  // unsaved pictures.
  if (card->video)
    parts << QStringLiteral("视频：点击图块用系统播放器打开");
  else if (card->source.isEmpty())
    parts << QStringLiteral("图片未保存到本地");
  return parts.join(QStringLiteral(" · "));
}

}  // namespace tessaly
