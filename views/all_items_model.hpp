// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "全部动态": every item the archive keeps, newest first, as one long list
// that QML scrolls (views/AllItemsView.qml). Unlike the five lists, nothing is
// merged: each archived item is a row, with its text and line breaks, every
// picture (the local copies), the comment, the exact time and whether it is
// gone from the space. Filters: kind, year, person.
//
// The rows are read a page at a time on background jobs (through a
// SharedSearch over the archive file) as the view asks for them; a row not
// read yet is an empty map until its page arrives. Only the pages near the
// ones last asked for are kept, so the memory stays small at any length.
#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/settings.hpp"
#include "views/background_jobs.hpp"
#include "views/card_data.hpp"

namespace tessaly {

class SharedSearch;

class AllItemsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AllItemsModel is made by the application controller")

  // "", "own", "guest_book", "forward", "other"
  Q_PROPERTY(QString kind READ kind WRITE set_kind NOTIFY filterChanged)
  Q_PROPERTY(int year READ year WRITE set_year NOTIFY filterChanged)            // 0: any
  Q_PROPERTY(QString person READ person WRITE set_person NOTIFY filterChanged)  // uin; empty: anyone
  // Only the items of exactly this text (a list card's "另有 N 条相同内容");
  // the other filters then do not apply. Empty: no such filter.
  Q_PROPERTY(QString sameText READ same_text WRITE set_same_text NOTIFY filterChanged)
  // The filter's choices from the archive: years with items (newest first)
  // and the people (maps of uin and name, most items first).
  Q_PROPERTY(QVariantList years READ years NOTIFY choicesChanged)
  Q_PROPERTY(QVariantList people READ people NOTIFY choicesChanged)
  Q_PROPERTY(int total READ total NOTIFY totalChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // "共 N 条" (or why nothing can be shown).
  Q_PROPERTY(QString summary READ summary NOTIFY totalChanged)

 public:
  // LoadedRole, then one role per property of ItemCardData (card_data.hpp).
  enum Role { LoadedRole = Qt::UserRole + 1, FirstCardRole };
  static constexpr int page_size = 40;

  // `jobs` outlives the model.
  explicit AllItemsModel(BackgroundJobs& jobs, QObject* parent = nullptr);
  ~AllItemsModel() override;

  // Where the avatars come from; set before the archive file.
  void set_endpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }
  // The archive to read; the first page and the choices are read at once.
  void set_archive_file(const QString& file);

  QString kind() const { return kind_; }
  void set_kind(const QString& kind);
  int year() const { return year_; }
  void set_year(int year);
  QString person() const { return person_; }
  void set_person(const QString& uin);
  QString same_text() const { return same_text_; }
  void set_same_text(const QString& text);
  QVariantList years() const { return years_; }
  QVariantList people() const { return people_; }
  int total() const { return total_; }
  bool busy() const { return !loading_.empty(); }
  QString summary() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The card of `row`, or nothing while its page is being read; asks for
  // its page like the view does.
  std::optional<ItemCardData> card_at(int row) const;

 signals:
  void filterChanged();
  void choicesChanged();
  void totalChanged();
  void busyChanged();
  // A page has arrived (tests wait for it).
  void pageLoaded(int page);

 private:
  void restart();
  void load_choices();
  void request_page(int page) const;
  void on_page(std::uint64_t generation, int page, const QVariantMap& answer, const QString& error);
  void forget_far_pages(int near);

  BackgroundJobs& jobs_;
  Endpoints endpoints_;
  std::shared_ptr<SharedSearch> search_;
  QString kind_;
  int year_ = 0;
  QString same_text_;
  QString person_;
  QVariantList years_;
  QVariantList people_;
  int total_ = 0;
  bool counted_ = false;
  QString error_;
  std::uint64_t generation_ = 0;
  // Read from the const data(): what the view asked for starts a read.
  mutable std::map<int, std::vector<ItemCardData>> pages_;
  mutable std::set<int> loading_;
  JobSeries choices_;
  bool choices_asked_ = false;
};

}  // namespace tessaly
