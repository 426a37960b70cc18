// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/search_results.hpp"

#include "core/settings.hpp"
#include "store/search.hpp"
#include "views/card_list_model.hpp"
#include "views/search_cards.hpp"
#include "views/shared_search.hpp"

namespace tessaly {

namespace {

// Runs paged searches over one archive and holds the filters, the current page and the last answer
// for the window. Each changed filter goes back to page 1 and calls start(), which copies the
// query and sends a job to a worker; the cards are built there too, and the reply handler stores
// them and emits resultsChanged. load_people works the same way for the choices of the person,
// year and month filters. The jobs hold their own share of search_ and copies of their input, so
// they do not touch the members.
std::vector<MessageCardData> hit_cards(const std::vector<SearchHit>& hits, int first_index,
                                       const Endpoints& endpoints, const std::filesystem::path& account_dir) {
  std::vector<MessageCardData> cards;
  cards.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i)
    cards.push_back(hit_card(hits[i], first_index + static_cast<int>(i), endpoints, account_dir));
  return cards;
}

}  // namespace

SearchResults::SearchResults(BackgroundJobs& jobs, QObject* parent)
    : QObject(parent), endpoints_(default_endpoints()), jobs_(jobs) {}

SearchResults::~SearchResults() = default;

void SearchResults::set_archive_file(const QString& file) {
  if (file == archive_file_) return;
  archive_file_ = file;
  // Both series are stopped before search_ is replaced, as their answers would belong to the
  // former archive.
  searches_.stop();
  people_reads_.stop();
  search_.reset();
  // Built from UTF-16, so that a path with non-ASCII characters does not depend on the system's
  // narrow encoding.
  if (!file.isEmpty()) search_ = std::make_shared<SharedSearch>(std::filesystem::path(file.toStdU16String()));
  // Needed for an empty path: start() then returns at once, and no reply would clear the flag of
  // the stopped search.
  set_busy(false);
  emit archiveFileChanged();
  load_people();
  restart_at_first_page();
}

#define TESSALY_QUERY_SETTER(name, type, member) \
  void SearchResults::name(type value) {         \
    if ((member) == value) return;               \
    (member) = value;                            \
    emit queryChanged();                         \
    restart_at_first_page();                     \
  }
TESSALY_QUERY_SETTER(set_text, const QString&, text_)
TESSALY_QUERY_SETTER(set_month, int, month_)
TESSALY_QUERY_SETTER(set_person, const QString&, person_)
TESSALY_QUERY_SETTER(set_pictures_only, bool, pictures_only_)
TESSALY_QUERY_SETTER(set_kind, const QString&, kind_)
TESSALY_QUERY_SETTER(set_item_id, qlonglong, item_id_)
#undef TESSALY_QUERY_SETTER

// Another year empties the month: a month of another year means nothing.
void SearchResults::set_year(int year) {
  if (year_ == year) return;
  year_ = year;
  // Reset before the signals, so that a handler reading the query sees no stale month.
  month_ = 0;
  emit queryChanged();
  emit monthsChanged();
  restart_at_first_page();
}

QVariantList SearchResults::years() const {
  QVariantList years;
  for (auto it = calendar_.constKeyValueBegin(); it != calendar_.constKeyValueEnd(); ++it)
    years.prepend((*it).first.toInt());
  return years;
}

QVariantList SearchResults::months() const {
  return calendar_.value(QString::number(year_)).toList();
}

int SearchResults::total_pages() const {
  // Rounds up: 21 matches give (21 + 9) / 10 = 3 pages, and none give 0, which page_info shows as
  // 1.
  return static_cast<int>((total_ + items_per_page() - 1) / items_per_page());
}

QString SearchResults::summary() const {
  // The order matters: a failed search also sets searched_, so the error must be looked at before
  // the count.
  if (!error_.isEmpty()) return QStringLiteral("无法搜索：") + error_;
  if (archive_file_.isEmpty()) return QStringLiteral("尚无档案可搜索");
  if (!searched_) return QString();
  return QStringLiteral("找到 %1 条").arg(total_);
}

QString SearchResults::page_info() const {
  if (!searched_) return QString();
  return QStringLiteral("Page %1 of %2").arg(page_).arg(std::max(total_pages(), 1));
}

SearchQuery SearchResults::query() const {
  SearchQuery query;
  query.text = text_.toStdString();
  if (year_ > 0) query.filter.year = year_;
  // A month counts only together with a year, and only from 1 to 12; otherwise it is left out of
  // the filter.
  if (year_ > 0 && month_ >= 1 && month_ <= 12) query.filter.month = static_cast<unsigned>(month_);
  if (!person_.isEmpty()) query.filter.person_uin = person_.toStdString();
  query.filter.pictures_only = pictures_only_;
  query.filter.kind = kind_from_name(kind_.toStdString());
  if (item_id_ != 0) query.filter.item_id = item_id_;  // a module's entries have ids below 0
  query.limit = items_per_page();
  // Widened before multiplying. Page 3 starts at offset (3 - 1) * 10 = 20.
  query.offset = static_cast<std::int64_t>(page_ - 1) * items_per_page();
  return query;
}

void SearchResults::nextPage() {
  goToPage(page_ + 1);
}

void SearchResults::previousPage() {
  goToPage(page_ - 1);
}

void SearchResults::goToPage(int page) {
  // Pages out of range are ignored, which lets nextPage and previousPage pass page_ + 1 or page_ -
  // 1 unchecked. The current page is ignored too; refresh() is the way to run it again.
  if (page < 1 || page > std::max(1, total_pages()) || page == page_) return;
  page_ = page;
  start();
}

void SearchResults::refresh() {
  start();
}

void SearchResults::restart_at_first_page() {
  page_ = 1;
  start();
}

void SearchResults::set_busy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void SearchResults::load_people() {
  if (!search_) return;
  const SharedSearch::Job job = [](ArchiveSearch& search) {
    QVariantList people;
    for (const PersonCount& person : search.people())
      people.append(QVariantMap{{"uin", QString::fromStdString(person.uin)},
                                {"name", QString::fromStdString(person.name)}});
    // Keyed by the year's four digits, so that the map's order is the years'.
    QVariantMap calendar;
    for (const MonthCount& month : search.items_per_month()) {
      if (month.items == 0) continue;
      const QString year = QString::number(month.year);
      // The list comes out of the map as a copy, so it has to be inserted again after the append.
      QVariantList months = calendar.value(year).toList();
      months.append(static_cast<int>(month.month));
      calendar.insert(year, months);
    }
    return QVariant(QVariantMap{{"people", people}, {"calendar", calendar}});
  };
  people_reads_.run(
      jobs_, this, [search = search_, job](const CancelToken& stop) { return search->run(job, stop); },
      [this](const SearchAnswer& answer) {
        const QVariantMap result = answer.result.toMap();
        people_ = result.value("people").toList();
        calendar_ = result.value("calendar").toMap();
        emit peopleChanged();
        emit monthsChanged();
      });
}

void SearchResults::start() {
  if (!search_) return;
  const SearchQuery query = this->query();
  set_busy(true);
  // Worked out here, so that the job can carry the path by value.
  const std::filesystem::path account_dir = search_->file().parent_path();  // where the pictures are
  const SharedSearch::Job job = [query, endpoints = endpoints_, account_dir](ArchiveSearch& search) {
    const SearchPage page = search.search(query);
    QVariantMap answer;
    answer["total"] = static_cast<qlonglong>(page.total);
    answer["cards"] =
        QVariant::fromValue(hit_cards(page.hits, static_cast<int>(query.offset), endpoints, account_dir));
    return QVariant(answer);
  };
  searches_.run(
      jobs_, this, [search = search_, job](const CancelToken& stop) { return search->run(job, stop); },
      [this](const SearchAnswer& reply) {
        set_busy(false);
        searched_ = true;
        // Assigned on success as well, which clears the error of an earlier search.
        error_ = reply.error;
        const QVariantMap answer = reply.result.toMap();
        total_ = answer.value("total").toLongLong();
        // rows_ is about to be overwritten, so the old page's models are handed over for release
        // first.
        release_rows(rows_);
        rows_ = rows_of_two(answer.value("cards").value<std::vector<MessageCardData>>(), this);
        // Sent once, after the total, the error and the rows all belong to the same answer.
        emit resultsChanged();
      });
}

}  // namespace tessaly
