// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/all_items_model.hpp"

#include <QMetaProperty>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "store/search.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"
#include "views/search_cards.hpp"
#include "views/shared_search.hpp"

namespace tessaly {

namespace {

// Pages kept on either side of the one last asked for.
constexpr int kPagesKept = 6;

// The item as the list shows it: the search card's fields, the exact time,
// every picture (its local copy, or empty where none is saved) and the gone
// mark. Looks at the disk: runs on the worker.
ItemCardData item_card(const SearchHit& hit, int row, const Endpoints& endpoints,
                       const std::filesystem::path& account_dir) {
  // Shares hit_card with the search results, so texts and titles match there and here; the exact
  // time, the pictures and the gone mark are taken from the hit itself.
  const MessageCardData shown = hit_card(hit, row, endpoints, account_dir);
  ItemCardData card;
  card.position = row;
  card.item_id = shown.item_id;
  card.username = shown.username;
  card.avatar_url = shown.avatar_url;
  card.exact_time = qs(format_datetime_seconds(hit.post_time.value_or(hit.time)));
  card.kind_title = shown.kind_title;
  card.source_title = shown.source_title;
  card.gone = hit.gone;
  card.content = shown.content;
  for (std::size_t i = 0; i < hit.pictures.size(); ++i) {
    // picture_files may be shorter than pictures; a picture without an entry counts as not saved.
    const std::optional<std::string> file =
        i < hit.picture_files.size() ? hit.picture_files[i] : std::nullopt;
    const QString source = saved_picture_source(account_dir, file, hit.pictures[i]);
    // Anything but a file: URL is dropped, yet an empty string is still appended. This keeps both
    // lists index for index: with only the second of two pictures saved, the sources are "" and
    // its file URL, beside two addresses.
    card.picture_sources.append(source.startsWith(QStringLiteral("file:")) ? source : QString());
    card.picture_addresses.append(qs(hit.pictures[i]));
  }
  card.has_comment = shown.has_comment;
  card.comment = shown.comment;
  return card;
}

// The property of `card` that `role` names, or an invalid value.
QVariant card_role(const ItemCardData& card, int role) {
  // Roles are property indexes shifted by FirstCardRole, so FirstCardRole + 2 reads property 2.
  // roleNames numbers them the same way, and the two must stay in step.
  const int property = role - AllItemsModel::FirstCardRole;
  if (property < 0 || property >= ItemCardData::staticMetaObject.propertyCount()) return {};
  return ItemCardData::staticMetaObject.property(property).readOnGadget(&card);
}

}  // namespace

AllItemsModel::AllItemsModel(BackgroundJobs& jobs, QObject* parent)
    : QAbstractListModel(parent), jobs_(jobs), endpoints_(default_endpoints()) {}

AllItemsModel::~AllItemsModel() = default;

void AllItemsModel::set_archive_file(const QString& file) {
  // A job still running holds its own shared pointer to the old search, so letting go of it here
  // does not pull it from under the worker.
  search_.reset();
  if (!file.isEmpty()) search_ = std::make_shared<SharedSearch>(std::filesystem::path(file.toStdU16String()));
  // Cleared before restart, so that the first page of the new archive loads the people and years
  // again. The filters themselves are kept.
  choices_asked_ = false;
  restart();
}

void AllItemsModel::set_kind(const QString& kind) {
  // Setting the same value again must not throw away the loaded pages and the view's position.
  if (kind == kind_) return;
  kind_ = kind;
  emit filterChanged();
  restart();
}

void AllItemsModel::set_year(int year) {
  if (year == year_) return;
  year_ = year;
  emit filterChanged();
  restart();
}

void AllItemsModel::set_same_text(const QString& text) {
  if (text == same_text_) return;
  same_text_ = text;
  emit filterChanged();
  restart();
}

void AllItemsModel::set_person(const QString& uin) {
  if (uin == person_) return;
  person_ = uin;
  emit filterChanged();
  restart();
}

QString AllItemsModel::summary() const {
  // The error comes first because a failed first page leaves counted_ false, and the text would
  // otherwise stay at "reading".
  if (!error_.isEmpty()) return QStringLiteral("无法读取存档：") + error_;
  if (!search_) return QStringLiteral("尚无档案");
  // Before the first answer total_ is 0 only for want of knowledge, so it is not shown as a count.
  if (!counted_) return QStringLiteral("正在读取…");
  if (!same_text_.isEmpty()) return QStringLiteral("相同内容共 %1 条").arg(total_);
  return QStringLiteral("共 %1 条").arg(total_);
}

int AllItemsModel::rowCount(const QModelIndex& parent) const {
  // Covers every matching item, not just the loaded ones; cards are fetched when a view asks for
  // their rows.
  return parent.isValid() ? 0 : total_;
}

QHash<int, QByteArray> AllItemsModel::roleNames() const {
  QHash<int, QByteArray> names{{LoadedRole, "loaded"}};
  const QMetaObject& meta = ItemCardData::staticMetaObject;
  // Each property of ItemCardData becomes a role under its own name, so a new property reaches QML
  // without a change here.
  for (int i = 0; i < meta.propertyCount(); ++i) names.insert(FirstCardRole + i, meta.property(i).name());
  return names;
}

QVariant AllItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= total_) return {};
  // Even this question goes through card_at and so starts the read of a missing page.
  if (role == LoadedRole) return card_at(index.row()).has_value();
  // Until its page is read, a row shows an empty card of the right types.
  return card_role(card_at(index.row()).value_or(ItemCardData{}), role);
}

std::optional<ItemCardData> AllItemsModel::card_at(int row) const {
  // If page_size were 50, row 130 would be place 30 of page 2.
  const int page = row / page_size;
  const auto found = pages_.find(page);
  if (found == pages_.end()) {
    request_page(page);
    return std::nullopt;
  }
  const auto at = static_cast<std::size_t>(row % page_size);
  // A page can hold fewer cards than page_size, as the last one usually does.
  if (at >= found->second.size()) return std::nullopt;
  return found->second[at];
}

void AllItemsModel::restart() {
  // Answers to requests made before this point carry the old number, and on_page drops them.
  ++generation_;
  beginResetModel();
  pages_.clear();
  // Must be emptied before request_page(0), which would refuse page 0 if an outdated request for
  // it were still listed.
  loading_.clear();
  total_ = 0;
  counted_ = false;
  error_.clear();
  endResetModel();
  emit totalChanged();
  emit busyChanged();
  // Without an archive this returns at once and the list stays empty.
  request_page(0);
}

void AllItemsModel::load_choices() {
  if (!search_) return;
  // The job copies what it finds into plain variants, so the answer holds no reference to the
  // search once it leaves the worker.
  const SharedSearch::Job job = [](ArchiveSearch& search) {
    QVariantList people;
    for (const PersonCount& person : search.people())
      people.append(QVariantMap{{"uin", qs(person.uin)}, {"name", qs(person.name)}});
    QVariantList years;
    for (const YearSummary& year : search.year_summaries(0)) years.append(year.year);
    return QVariant(QVariantMap{{"people", people}, {"years", years}});
  };
  choices_.run(
      jobs_, this, [search = search_, job](const CancelToken& stop) { return search->run(job, stop); },
      [this](const SearchAnswer& answer) {
        const QVariantMap result = answer.result.toMap();
        people_ = result.value("people").toList();
        years_ = result.value("years").toList();
        emit choicesChanged();
      });
}

void AllItemsModel::request_page(int page) const {
  // A view asks for many roles and rows of the same page; the set of pages under way turns all of
  // that into one job.
  if (!search_ || loading_.count(page) != 0) return;
  // data() is const yet has to start reads, so the bookkeeping is changed through this pointer.
  auto* self = const_cast<AllItemsModel*>(this);
  // Read before the insert, which makes the set non-empty.
  const bool was_idle = loading_.empty();
  loading_.insert(page);
  SearchQuery query;
  // A year of 0 and an empty person or text leave their filter unset.
  if (year_ > 0) query.filter.year = year_;
  if (!person_.isEmpty()) query.filter.person_uin = person_.toStdString();
  query.filter.kind = kind_from_name(kind_.toStdString());
  if (!same_text_.isEmpty()) query.filter.same_text = same_text_.toStdString();
  // Widened before multiplying, so a high page number cannot overflow int.
  query.offset = static_cast<std::int64_t>(page) * page_size;
  query.limit = page_size;
  const std::filesystem::path account_dir = search_->file().parent_path();
  // Everything is captured by value: the job runs on the worker and must not read the model's
  // filters, which may change meanwhile.
  const SharedSearch::Job job = [query, endpoints = endpoints_, account_dir](ArchiveSearch& search) {
    const SearchPage found = search.search(query);
    std::vector<ItemCardData> cards;
    // Rows are numbered over the whole list: with an offset of 100, the third hit becomes row 102.
    for (std::size_t i = 0; i < found.hits.size(); ++i)
      cards.push_back(item_card(found.hits[i], static_cast<int>(query.offset) + static_cast<int>(i),
                                endpoints, account_dir));
    return QVariant(
        QVariantMap{{"total", static_cast<qlonglong>(found.total)}, {"cards", QVariant::fromValue(cards)}});
  };
  jobs_.run(
      self, [search = search_, job](const CancelToken& stop) { return search->run(job, stop); },
      [self, generation = generation_, page](const SearchAnswer& answer) {
        self->on_page(generation, page, answer.result.toMap(), answer.error);
      });
  // Queued because this may run inside a view's data() call, where an immediate signal would let
  // handlers react in the middle of the read. Only the step from idle to busy is announced.
  if (was_idle) QMetaObject::invokeMethod(self, &AllItemsModel::busyChanged, Qt::QueuedConnection);
}

void AllItemsModel::on_page(std::uint64_t generation, int page, const QVariantMap& answer,
                            const QString& error) {
  // An outdated answer must leave before the erase: after a restart, the same page number in
  // loading_ belongs to the new request.
  if (generation != generation_) return;
  loading_.erase(page);
  // The page is neither stored nor marked as loading any more, so the next look at one of its rows
  // asks for it again.
  if (!error.isEmpty()) {
    error_ = error;
    emit totalChanged();
    emit busyChanged();
    return;
  }
  const int total = static_cast<int>(answer.value("total").toLongLong());
  // Stored before any signal below, so that a view reading the rows in response finds the cards
  // instead of requesting the page again.
  pages_[page] = answer.value("cards").value<std::vector<ItemCardData>>();
  forget_far_pages(page);
  // A total that differs from the known one means the number of rows changed, which dataChanged
  // cannot express; hence the reset.
  if (!counted_ || total != total_) {
    // The first page tells how many rows there are.
    beginResetModel();
    total_ = total;
    counted_ = true;
    endResetModel();
    emit totalChanged();
  } else {
    const int first = page * page_size;
    // With page_size 50 and 120 items, page 2 covers rows 100 to 119. An empty list gives last =
    // -1, and no signal is sent.
    const int last = std::min(total_, first + page_size) - 1;
    if (last >= first) emit dataChanged(index(first, 0), index(last, 0));
  }
  if (loading_.empty()) emit busyChanged();
  emit pageLoaded(page);
  // The filters' choices read all items: only once the first page is shown.
  if (!std::exchange(choices_asked_, true)) load_choices();
}

void AllItemsModel::forget_far_pages(int near) {
  for (auto it = pages_.begin(); it != pages_.end();) {
    // After page 10 arrives, pages 4 to 16 stay and the others go, which bounds the memory used by
    // a long scroll. Dropped pages are read again on demand.
    if (std::abs(it->first - near) > kPagesKept)
      it = pages_.erase(it);
    else
      ++it;
  }
}

}  // namespace tessaly
