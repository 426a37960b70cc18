// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/all_pictures_model.hpp"

#include <QStringList>
#include <exception>
#include <memory>

#include "core/datetime.hpp"
#include "store/saved_picture_list.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Reads an archive's saved pictures on a job and serves them as a flat list of grid cells. load()
// builds the Picture list off the GUI thread and hands it to set_pictures(), which stores it and
// has lay_out() derive cells_ from it. A change of the column count runs lay_out() again over the
// same pictures. Cells hold indexes into pictures_, not copies, so cells_ is rebuilt whenever the
// pictures are replaced, and data() follows the index back.
QString month_of(DateTime time) {
  const QString day = qs(format_datetime(time));  // "YYYY-MM-DD ..."
  // toInt() drops the leading zero, so "2024-03-05 ..." becomes "2024 年 3 月".
  return QStringLiteral("%1 年 %2 月").arg(day.left(4)).arg(day.mid(5, 2).toInt());
}

AllPicturesModel::Picture picture_of(const SavedPictureEntry& entry,
                                     const std::filesystem::path& account_dir) {
  AllPicturesModel::Picture picture;
  // local_path is joined to the folder that holds the archive file.
  picture.source = local_file_url(account_dir / std::filesystem::path(entry.local_path));
  picture.address = qs(entry.address);
  picture.month = month_of(entry.time);
  QStringList parts;
  if (!entry.author_name.empty()) parts << qs(entry.author_name);
  parts << qs(format_datetime(entry.time)).left(10);
  // simplified() folds line breaks and runs of spaces, so the caption stays on one line and a text
  // of nothing but whitespace adds no part.
  const QString text = qs(entry.text_start).simplified();
  if (!text.isEmpty()) parts << text + QStringLiteral("…");
  picture.caption = parts.join(QStringLiteral(" · "));
  return picture;
}

}  // namespace

AllPicturesModel::AllPicturesModel(BackgroundJobs& jobs, QObject* parent)
    : QAbstractListModel(parent), jobs_(jobs) {}

void AllPicturesModel::load(const QString& archive_file) {
  const std::filesystem::path file(archive_file.toStdU16String());
  jobs_.run(
      this,
      [file](const CancelToken&) {
        auto pictures = std::make_shared<std::vector<Picture>>();
        try {
          Archive archive(file, ArchiveAccess::read);
          for (const SavedPictureEntry& entry : saved_pictures_newest_first(archive))
            pictures->push_back(picture_of(entry, file.parent_path()));
        } catch (const std::exception&) {
          // An archive that cannot be read shows no pictures ("暂无图片").
        }
        // Returned after a failure too: loaded() is then still emitted and count goes from -1 to
        // 0.
        return pictures;
      },
      [this](const std::shared_ptr<std::vector<Picture>>& pictures) { set_pictures(std::move(*pictures)); });
}

void AllPicturesModel::set_pictures(std::vector<Picture> pictures) {
  pictures_ = std::move(pictures);
  // Set before loaded() goes out, because count is read again on that signal and would still give
  // -1.
  loaded_ = true;
  lay_out();
  emit loaded();
}

void AllPicturesModel::set_columns(int columns) {
  // At least one column, since fill_row() divides by columns_.
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  lay_out();
  emit columnsChanged();
}

// Months are told apart by comparing each picture with the one before it, so the pictures of a
// month must be adjacent in pictures_. With 4 columns and pictures of the months A, A, B the cells
// are 0, 1, empty, empty, 2, empty, empty, empty: 8 rows for the view while count stays 3.
void AllPicturesModel::lay_out() {
  beginResetModel();
  cells_.clear();
  const auto fill_row = [this] {
    while (cells_.size() % static_cast<std::size_t>(columns_) != 0) cells_.push_back({});
  };
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    const bool first_of_month = i == 0 || pictures_[i].month != pictures_[i - 1].month;
    if (first_of_month) fill_row();
    cells_.push_back({static_cast<int>(i), first_of_month ? static_cast<int>(i) : -1});
  }
  fill_row();
  endResetModel();
}

int AllPicturesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

QHash<int, QByteArray> AllPicturesModel::roleNames() const {
  return {
      {KindRole, "cellKind"}, {SourceRole, "pictureSource"}, {MonthRole, "month"}, {PictureRole, "picture"}};
}

QVariant AllPicturesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Cell& cell = cells_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole:
      return cell.picture >= 0 ? QStringLiteral("picture")
             : cell.month >= 0 ? QStringLiteral("month")
                               : QString();
    case SourceRole:
      return cell.picture >= 0 ? pictures_[static_cast<std::size_t>(cell.picture)].source : QString();
    case MonthRole:
      return cell.month >= 0 ? pictures_[static_cast<std::size_t>(cell.month)].month : QString();
    case PictureRole:
      return cell.picture;
    default:
      return {};
  }
}

QString AllPicturesModel::imageSource(int picture) const {
  // PictureRole gives -1 for an empty cell, which ends here as an empty string.
  if (picture < 0 || picture >= static_cast<int>(pictures_.size())) return {};
  return pictures_[static_cast<std::size_t>(picture)].source;
}

QString AllPicturesModel::caption(int picture) const {
  if (picture < 0 || picture >= static_cast<int>(pictures_.size())) return {};
  return pictures_[static_cast<std::size_t>(picture)].caption;
}

}  // namespace tessaly
