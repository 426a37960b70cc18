// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/timeline_model.hpp"

#include <algorithm>
#include <iterator>

#include "core/settings.hpp"
#include "store/search.hpp"
#include "views/card_list_model.hpp"
#include "views/search_cards.hpp"
#include "views/shared_search.hpp"

namespace tessaly {

namespace {

// Reads month counts, year summaries and the day's cards from an archive in the background and
// keeps the latest results for the window. Each loader sets its waiting bit and gives read() two
// functions: a job that runs on the SharedSearch and a taker that clears the bit, stores the
// result and emits the change signal. A channel's number is both its index in series_ and its bit
// in waiting_. Changing the archive file stops the series, replaces the SharedSearch and loads
// again; without a file the loaders return at once.
enum Channel { months_channel, years_channel, on_this_day_channel };

QVariantList month_maps(const std::vector<MonthCount>& months) {
  QVariantList list;
  for (const MonthCount& m : months) {
    QVariantMap map;
    map["year"] = m.year;
    map["month"] = static_cast<int>(m.month);
    map["items"] = static_cast<qlonglong>(m.items);
    // The month is padded to two digits, so 2023 and 3 give "2023-03".
    map["label"] = QStringLiteral("%1-%2").arg(m.year).arg(m.month, 2, 10, QLatin1Char('0'));
    list.append(map);
  }
  return list;
}

QVariantList year_maps(const std::vector<YearSummary>& years) {
  QVariantList list;
  for (const YearSummary& y : years) {
    QVariantMap map;
    map["year"] = y.year;
    map["items"] = static_cast<qlonglong>(y.items);
    map["pictures"] = static_cast<qlonglong>(y.pictures);
    QVariantList people;
    QStringList parts;
    for (const PersonCount& p : y.people) {
      const QString name = QString::fromStdString(p.name);
      people.append(QVariantMap{{"uin", QString::fromStdString(p.uin)},
                                {"name", name},
                                {"items", static_cast<qlonglong>(p.items)}});
      parts.append(QStringLiteral("%1 %2 条").arg(name).arg(p.items));
    }
    map["people"] = people;
    map["people_text"] = parts.join(QStringLiteral("、"));
    list.append(map);
  }
  return list;
}

}  // namespace

TimelineModel::TimelineModel(BackgroundJobs& jobs, QObject* parent, Clock clock)
    : QObject(parent),
      clock_(clock),
      endpoints_(default_endpoints()),
      jobs_(jobs),
      this_day_first_(new CardListModel<MessageCardData>({}, this)) {}

TimelineModel::~TimelineModel() = default;

// The same object for the model's whole life: load_on_this_day() refills it through set_cards(),
// which is why the property can be CONSTANT.
QAbstractItemModel* TimelineModel::this_day_first() const {
  return this_day_first_;
}

void TimelineModel::set_archive_file(const QString& file) {
  if (file == archive_file_) return;
  archive_file_ = file;
  // A job still running holds its own share of the old SharedSearch, so resetting search_ does not
  // destroy it under that job.
  for (const JobSeries& series : series_) series.stop();
  search_.reset();
  if (!file.isEmpty())
    search_ =
        std::make_shared<SharedSearch>(std::filesystem::path(file.toStdU16String()), !on_this_day_only_);
  // Cleared here so that busy() does not depend on answers from the stopped series. refresh() sets
  // the bits again if there is an archive.
  for (int channel : {months_channel, years_channel, on_this_day_channel}) set_waiting(channel, false);
  emit archiveFileChanged();
  refresh();
}

// Only the month counts are filtered by kind, so the years and the day's cards are not read again.
void TimelineModel::set_kind(const QString& kind) {
  if (kind == kind_) return;
  kind_ = kind;
  emit kindChanged();
  load_months();
}

void TimelineModel::set_clock(Clock clock) {
  clock_ = clock;
  load_on_this_day();
}

void TimelineModel::refresh() {
  if (!on_this_day_only_) {
    load_months();
    load_years();
  }
  load_on_this_day();
}

// With months (bit 0) and the day's cards (bit 2) awaited, waiting_ is 5. Clearing months leaves
// 4, still busy, so no signal is sent; busyChanged comes only when the value turns to or from
// zero.
void TimelineModel::set_waiting(int channel, bool waiting) {
  const bool was_busy = busy();
  if (waiting)
    waiting_ |= 1 << channel;
  else
    waiting_ &= ~(1 << channel);
  if (busy() != was_busy) emit busyChanged();
}

// An empty error is ignored, so one channel's success does not wipe the message left by another.
void TimelineModel::set_error(const QString& error) {
  if (error.isEmpty() || error == error_) return;
  error_ = error;
  emit errorChanged();
}

// The caller must have checked search_, since the job dereferences it. `take` also runs after a
// failed job, with an invalid QVariant, so the waiting bit is cleared either way.
void TimelineModel::read(int channel, std::function<QVariant(ArchiveSearch&)> job,
                         std::function<void(const QVariant& result)> take) {
  series_[channel].run(
      jobs_, this,
      [search = search_, job = std::move(job)](const CancelToken& stop) { return search->run(job, stop); },
      [this, take = std::move(take)](const SearchAnswer& answer) {
        set_error(answer.error);
        take(answer.result);
      });
}

void TimelineModel::load_months() {
  if (!search_) return;
  const std::optional<ItemKind> kind = kind_from_name(kind_.toStdString());
  set_waiting(months_channel, true);
  read(
      months_channel,
      [kind](ArchiveSearch& search) { return QVariant(month_maps(search.items_per_month(kind))); },
      [this](const QVariant& result) {
        set_waiting(months_channel, false);
        months_ = result.toList();
        // Counted afresh from 0, so an empty or failed read leaves no old maximum behind.
        busiest_ = 0;
        for (const QVariant& m : months_) busiest_ = std::max(busiest_, m.toMap().value("items").toInt());
        emit monthsChanged();
      });
}

void TimelineModel::load_years() {
  if (!search_) return;
  set_waiting(years_channel, true);
  read(
      years_channel, [](ArchiveSearch& search) { return QVariant(year_maps(search.year_summaries())); },
      [this](const QVariant& result) {
        set_waiting(years_channel, false);
        years_ = result.toList();
        emit yearsChanged();
      });
}

void TimelineModel::load_on_this_day() {
  if (!search_) return;
  const DateTime today = clock_();
  set_waiting(on_this_day_channel, true);
  // The job gets copies of the date, endpoints and folder, and so touches no member of the model
  // from the worker thread.
  read(
      on_this_day_channel,
      [today, endpoints = endpoints_, account_dir = search_->file().parent_path()](ArchiveSearch& search) {
        std::vector<MessageCardData> cards;
        const auto hits = search.on_this_day(today, 20);
        for (std::size_t i = 0; i < hits.size(); ++i)
          cards.push_back(hit_card(hits[i], static_cast<int>(i), endpoints, account_dir));
        return QVariant::fromValue(cards);
      },
      [this](const QVariant& result) {
        set_waiting(on_this_day_channel, false);
        // An invalid result converts to an empty vector, so a failed read leaves no cards.
        on_this_day_ = result.value<std::vector<MessageCardData>>();
        constexpr std::ptrdiff_t kShown = 3;  // the dashboard card lists three
        // With 8 cards the first 3 are copied, with 2 both; without the min the end iterator would
        // run past the vector.
        this_day_first_->set_cards(
            {on_this_day_.begin(), on_this_day_.begin() + std::min(kShown, std::ssize(on_this_day_))});
        emit thisDayItemsChanged();
      });
}

}  // namespace tessaly
