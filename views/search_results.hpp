// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search of the window over one archive: the text and the filters the
// user sets, the matches a page at a time as message cards (rows of two, as
// the lists draw them) with the matched text marked, and their number. The
// search runs on background jobs through a SharedSearch; a newer query
// replaces an older one.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "core/settings.hpp"
#include "views/background_jobs.hpp"
#include "store/search_types.hpp"

namespace tessaly {

class SharedSearch;

class SearchResults : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("SearchResults is made by the application controller")

  Q_PROPERTY(QString archiveFile READ archive_file WRITE set_archive_file NOTIFY archiveFileChanged)
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY queryChanged)
  Q_PROPERTY(int year READ year WRITE set_year NOTIFY queryChanged)            // 0: any
  Q_PROPERTY(int month READ month WRITE set_month NOTIFY queryChanged)         // 0: any; with a year
  Q_PROPERTY(QString person READ person WRITE set_person NOTIFY queryChanged)  // uin; empty: anyone
  Q_PROPERTY(bool picturesOnly READ pictures_only WRITE set_pictures_only NOTIFY queryChanged)
  // "", "own", "guest_book", "forward", "other"
  Q_PROPERTY(QString kind READ kind WRITE set_kind NOTIFY queryChanged)
  // One archived item only (0: any), as a 那年今日 entry opens it.
  Q_PROPERTY(qlonglong itemId READ item_id WRITE set_item_id NOTIFY queryChanged)
  Q_PROPERTY(int itemsPerPage READ items_per_page CONSTANT)
  Q_PROPERTY(int currentPage READ current_page NOTIFY resultsChanged)
  Q_PROPERTY(int totalPages READ total_pages NOTIFY resultsChanged)
  Q_PROPERTY(int total READ total NOTIFY resultsChanged)
  // Rows of two MessageCardData, each row a CardListModel.
  Q_PROPERTY(QVariantList pageRows READ page_rows NOTIFY resultsChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY resultsChanged)
  // "Page 2 of 7", as the lists write it.
  Q_PROPERTY(QString pageInfo READ page_info NOTIFY resultsChanged)
  // The person filter's choices: maps of uin and name, most items first.
  Q_PROPERTY(QVariantList people READ people NOTIFY peopleChanged)
  // The year filter's choices: the years with items, newest first; the
  // month filter's: the months of the chosen year with items (1 to 12).
  Q_PROPERTY(QVariantList years READ years NOTIFY peopleChanged)
  Q_PROPERTY(QVariantList months READ months NOTIFY monthsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString error READ error NOTIFY resultsChanged)

 public:
  // `jobs` outlives the model.
  explicit SearchResults(BackgroundJobs& jobs, QObject* parent = nullptr);
  ~SearchResults() override;

  QString archive_file() const { return archive_file_; }
  void set_archive_file(const QString& file);
  QString text() const { return text_; }
  void set_text(const QString& text);
  int year() const { return year_; }
  void set_year(int year);
  int month() const { return month_; }
  void set_month(int month);
  QString person() const { return person_; }
  void set_person(const QString& uin);
  bool pictures_only() const { return pictures_only_; }
  void set_pictures_only(bool only);
  QString kind() const { return kind_; }
  void set_kind(const QString& kind);
  qlonglong item_id() const { return item_id_; }
  void set_item_id(qlonglong id);

  int items_per_page() const { return 10; }
  int current_page() const { return page_; }
  int total_pages() const;
  int total() const { return static_cast<int>(total_); }
  QVariantList page_rows() const { return rows_; }
  // "找到 N 条" (or why nothing can be searched).
  QString summary() const;
  QString page_info() const;
  QVariantList people() const { return people_; }
  QVariantList years() const;
  QVariantList months() const;
  bool busy() const { return busy_; }
  QString error() const { return error_; }

  Q_INVOKABLE void nextPage();
  Q_INVOKABLE void previousPage();
  Q_INVOKABLE void goToPage(int page);
  // Runs the query again (the archive may have grown).
  Q_INVOKABLE void refresh();

  // Where the cards' avatars come from (before the archive file is set).
  void set_endpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }

  // The query as the store takes it.
  SearchQuery query() const;

 signals:
  void archiveFileChanged();
  void queryChanged();
  void resultsChanged();
  void busyChanged();
  void peopleChanged();
  void monthsChanged();

 private:
  void start();
  void restart_at_first_page();
  void set_busy(bool busy);
  void load_people();

  QString archive_file_;
  Endpoints endpoints_;
  BackgroundJobs& jobs_;
  std::shared_ptr<SharedSearch> search_;
  JobSeries searches_;
  JobSeries people_reads_;
  QString text_;
  int year_ = 0;
  int month_ = 0;
  QString person_;
  bool pictures_only_ = false;
  QString kind_;
  qlonglong item_id_ = 0;
  int page_ = 1;
  std::int64_t total_ = 0;
  QVariantList rows_;
  QVariantList people_;
  // Year → its months with items, from the archive.
  QVariantMap calendar_;
  bool busy_ = false;
  bool searched_ = false;
  QString error_;
};

}  // namespace tessaly
