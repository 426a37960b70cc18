// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "全部图片": every saved picture of the archive, newest first, grouped by
// month, for views/AllPicturesWall.qml. The list is read once on a
// background job. The grid's cells are laid out here for a given number of
// columns: each month starts a new row, its first picture carrying the
// month's name (drawn over it), the row before filled with empty cells.
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "views/background_jobs.hpp"

namespace tessaly {

class AllPicturesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AllPicturesModel is made by the application controller")

  // Pictures (not cells); -1 until the list has been read.
  Q_PROPERTY(int count READ count NOTIFY loaded)
  Q_PROPERTY(int columns READ columns WRITE set_columns NOTIFY columnsChanged)

 public:
  // kind: "picture" or "" (an empty cell); month: the month's name on the
  // first picture of a month, else empty; picture: the picture's row for
  // imageSource() and caption().
  enum Roles { KindRole = Qt::UserRole + 1, SourceRole, MonthRole, PictureRole };

  struct Picture {
    QString source;  // file: URL of the local copy
    QString address;
    QString month;    // "2024 年 3 月"
    QString caption;  // author · date · start of the text
  };

  explicit AllPicturesModel(BackgroundJobs& jobs, QObject* parent = nullptr);

  // Reads the saved pictures of the archive in `archive_file` on a job.
  void load(const QString& archive_file);
  // For tests: the pictures as given.
  void set_pictures(std::vector<Picture> pictures);

  int count() const { return loaded_ ? static_cast<int>(pictures_.size()) : -1; }
  int columns() const { return columns_; }
  void set_columns(int columns);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // As the picture wall offers them to the large view.
  Q_INVOKABLE QString imageSource(int picture) const;
  Q_INVOKABLE QString caption(int picture) const;

 signals:
  void loaded();
  void columnsChanged();

 private:
  void lay_out();

  struct Cell {
    int picture = -1;  // -1: an empty cell
    int month = -1;    // the first picture of a month: its own row
  };
  BackgroundJobs& jobs_;
  std::vector<Picture> pictures_;
  std::vector<Cell> cells_;
  int columns_ = 4;
  bool loaded_ = false;
};

}  // namespace tessaly
