// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive over time for the window: items per month (all kinds or one)
// for the chart, the summary of each year and the "那年今日" items for the
// dashboard card. Everything is read on background jobs (one series per
// channel, views/background_jobs.hpp) through a SharedSearch.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "core/datetime.hpp"
#include "core/settings.hpp"
#include "views/background_jobs.hpp"
#include "views/card_list_model.hpp"

namespace tessaly {

class ArchiveSearch;
class SharedSearch;

class TimelineModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("TimelineModel is made by the application controller")

  Q_PROPERTY(QString archiveFile READ archive_file WRITE set_archive_file NOTIFY archiveFileChanged)
  // "", "own", "guest_book", "forward", "other"
  Q_PROPERTY(QString kind READ kind WRITE set_kind NOTIFY kindChanged)
  // One map per month, oldest first: year, month, items, label ("2024-06").
  Q_PROPERTY(QVariantList months READ months NOTIFY monthsChanged)
  Q_PROPERTY(int busiestMonth READ busiest_month NOTIFY monthsChanged)  // the largest count
  // One map per year, newest first: year, items, pictures, people (list of
  // maps: uin, name, items), people_text ("小雨 12 条、老王 8 条").
  Q_PROPERTY(QVariantList years READ years NOTIFY yearsChanged)
  // "那年今日": the items posted on today's date in earlier years, as message
  // cards: how many, and the first three as a CardListModel of MessageCardData.
  Q_PROPERTY(int thisDayCount READ this_day_count NOTIFY thisDayItemsChanged)
  Q_PROPERTY(QAbstractItemModel* thisDayFirst READ this_day_first CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  // Something asked for has not arrived yet.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  // `jobs` outlives the model.
  explicit TimelineModel(BackgroundJobs& jobs, QObject* parent = nullptr, Clock clock = &local_now);
  ~TimelineModel() override;

  QString archive_file() const { return archive_file_; }
  void set_archive_file(const QString& file);
  QString kind() const { return kind_; }
  void set_kind(const QString& kind);
  QVariantList months() const { return months_; }
  int busiest_month() const { return busiest_; }
  QVariantList years() const { return years_; }
  const std::vector<MessageCardData>& on_this_day() const { return on_this_day_; }
  int this_day_count() const { return static_cast<int>(on_this_day_.size()); }
  QAbstractItemModel* this_day_first() const;
  QString error() const { return error_; }
  bool busy() const { return waiting_ != 0; }

  // Reads only the "那年今日" items (the dashboard's card), with the archive
  // open only while it reads; set before the archive file.
  void set_on_this_day_only(bool only) { on_this_day_only_ = only; }

  // Where the "那年今日" cards' avatars come from (before the archive file).
  void set_endpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }

  // Where "today" comes from for "那年今日" (tests fix it); reads it again.
  void set_clock(Clock clock);

  // Reads everything again (the archive may have grown).
  Q_INVOKABLE void refresh();

 signals:
  void archiveFileChanged();
  void kindChanged();
  void monthsChanged();
  void yearsChanged();
  void thisDayItemsChanged();
  void errorChanged();
  void busyChanged();

 private:
  void load_months();
  void load_years();
  void load_on_this_day();
  void set_error(const QString& error);
  // One bit per channel whose answer is awaited.
  void set_waiting(int channel, bool waiting);
  // Reads on a job of `channel`'s series; `take` follows on the GUI thread.
  void read(int channel, std::function<QVariant(ArchiveSearch&)> job,
            std::function<void(const QVariant& result)> take);

  Clock clock_;
  Endpoints endpoints_;
  QString archive_file_;
  BackgroundJobs& jobs_;
  std::shared_ptr<SharedSearch> search_;
  JobSeries series_[3];  // one per channel
  QString kind_;
  QVariantList months_;
  int busiest_ = 0;
  QVariantList years_;
  std::vector<MessageCardData> on_this_day_;
  CardListModel<MessageCardData>* this_day_first_;  // a child
  QString error_;
  int waiting_ = 0;
  bool on_this_day_only_ = false;
};

}  // namespace tessaly
