// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/paginated_container.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "core/status_log.hpp"
#include "export/export_formats.hpp"
#include "export/exporters.hpp"
#include "model/list_registry.hpp"
#include "model/content_state.hpp"
#include "core/datetime.hpp"
#include "views/background_jobs.hpp"
#include "views/card_list_model.hpp"
#include "views/image_actions.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// The saved avatar when `local` has one, else the address; empty without a user.
QString avatar_source(const UserPtr& user, const ContentState* local) {
  if (!user) return {};
  return local ? picture_source(*local, user->avatar_url) : qs(user->avatar_url);
}

// At most this many full rows of two cards go on one page.
constexpr int kMaxFullRows = 3;
constexpr int kCardsPerRow = 2;

}  // namespace

QString placeholder_avatar_source(const Endpoints& endpoints) {
  // The configured placeholder, unless it is the inline SVG, which Qt cannot
  // draw without its SVG plugin: then the bundled picture of the same kind.
  QString configured = qs(endpoints.placeholder_avatar_url);
  if (configured.isEmpty() || configured.startsWith(QLatin1String("data:image/svg")))
    return QStringLiteral("qrc:/assets/avatar.png");
  return configured;
}

bool has_image_url(const MessagePtr& message) {
  return message && message->images && message->images->find("http") != std::string::npos;
}

UserCardData user_card(const UserPtr& user, const ContentState* local) {
  UserCardData card;
  if (!user) return card;
  card.username = qs(user->username);
  card.uin = qs(user->uin);
  card.avatar_url = avatar_source(user, local);
  card.link = qs(user->link);
  return card;
}

MessageCardData message_card(const MessagePtr& message, int index, const Endpoints& endpoints,
                             const ContentState* local) {
  MessageCardData card;
  card.position = index;
  const UserPtr author = message ? message->user : nullptr;
  // No author: the placeholder avatar and an empty name.
  card.username = author ? qs(author->username) : QString();
  card.avatar_url = avatar_source(author, local);
  if (card.avatar_url.isEmpty()) card.avatar_url = placeholder_avatar_source(endpoints);
  if (!message) return card;
  card.time = message->time ? qs(format_datetime(*message->time)) : QString();
  card.content = message->content ? qs(*message->content) : QString();
  card.has_image = has_image_url(message);
  card.image = card.has_image ? qs(*message->images) : QString();
  card.image_source = card.has_image && local ? picture_source(*local, *message->images) : card.image;
  card.gone = message->gone;
  card.has_comment = message->comment != nullptr;
  card.comment = card.has_comment && message->comment->content ? qs(*message->comment->content) : QString();
  card.same_content = static_cast<int>(message->same_content);
  card.same_text = qs(message->same_text);
  return card;
}

bool parse_page_number(const QString& text, long long& out) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    negative = t[i] == u'-';
    ++i;
  }
  if (i >= t.size()) return false;
  long long value = 0;
  constexpr long long kLimit = std::numeric_limits<int>::max();
  for (; i < t.size(); ++i) {
    // Decimal digits of any script (full-width digits from a Chinese input
    // method included); nothing else.
    if (t[i].category() != QChar::Number_DecimalDigit) return false;
    const int digit = t[i].digitValue();
    if (digit < 0) return false;
    value = value * 10 + digit;
    if (value > kLimit) value = kLimit + 1;  // far past any page; keep reading for validity
  }
  out = negative ? -value : value;
  return true;
}

PaginatedContainer::PaginatedContainer(Entries data, int items_per_page, QString title, ContentState& state,
                                       StatusLog& log, BackgroundJobs& jobs, const Endpoints& endpoints,
                                       QObject* parent)
    : QObject(parent),
      data_(std::move(data)),
      items_per_page_(items_per_page >= 1 ? items_per_page : 5),
      title_(title.isEmpty() ? QStringLiteral("Title") : std::move(title)),
      state_(state),
      log_(log),
      jobs_(jobs),
      endpoints_(endpoints),
      image_actions_(new ImageActions(state, log, jobs, this)) {
  const int n = count();
  total_pages_ = (n + items_per_page_ - 1) / items_per_page_;
  updatePageInfo();
}

PaginatedContainer::~PaginatedContainer() = default;

PaginatedContainer* PaginatedContainer::for_route(const QString& key, ContentState& state, StatusLog& log,
                                                  BackgroundJobs& jobs, const Endpoints& endpoints,
                                                  QObject* parent) {
  const ListEntry* list = find_content_list(key.toStdString());
  if (!list) return nullptr;
  Entries data;
  if (list->users) {
    data = state.*list->users;
  } else {
    data = state.*list->messages;
  }
  return new PaginatedContainer(std::move(data), list->page_size, qs(std::string(list->title)), state, log,
                                jobs, endpoints, parent);
}

bool PaginatedContainer::is_list_route(const QString& key) {
  return find_content_list(key.toStdString()) != nullptr;
}

int PaginatedContainer::count() const {
  return std::visit([](const auto& v) { return static_cast<int>(v.size()); }, data_);
}

bool PaginatedContainer::has_html_export() const {
  // Only a list of messages offers HTML, and only when it is not empty.
  return std::holds_alternative<std::vector<MessagePtr>>(data_) && count() > 0;
}

QVariantList PaginatedContainer::export_entries() const {
  QVariantList entries;
  for (const ExportFormatEntry* format : export_menu()) {
    // A format for message lists only is offered when the list has some.
    if (!format->write_users && !has_html_export()) continue;
    entries.append(
        QVariantMap{{"label", qs(std::string(format->label))}, {"kind", qs(std::string(format->kind))}});
  }
  return entries;
}

void PaginatedContainer::updatePageInfo() {
  load_page_data();
  // An empty list has no pages, but its one empty page reads "Page 1 of 1"
  // and neither arrow leads anywhere.
  page_info_ = QStringLiteral("Page %1 of %2").arg(current_page_).arg(std::max(total_pages_, 1));
  prev_enabled_ = current_page_ > 1;
  next_enabled_ = current_page_ < total_pages_;
  emit pageChanged();
}

void PaginatedContainer::load_page_data() {
  const long long start = static_cast<long long>(current_page_ - 1) * items_per_page_;
  const long long end =
      std::min<long long>({start + items_per_page_, count(), start + kMaxFullRows * kCardsPerRow});

  QVariantList rows = std::visit(
      [&](const auto& list) {
        using T = std::decay_t<decltype(list)>;
        if constexpr (std::is_same_v<T, std::vector<UserPtr>>) {
          std::vector<UserCardData> cards;
          for (long long i = start; i < end; ++i)
            cards.push_back(user_card(list[static_cast<std::size_t>(i)], &state_));
          return rows_of_two(cards, this);
        } else {
          std::vector<MessageCardData> cards;
          for (long long i = start; i < end; ++i)
            cards.push_back(
                message_card(list[static_cast<std::size_t>(i)], static_cast<int>(i), endpoints_, &state_));
          return rows_of_two(cards, this);
        }
      },
      data_);
  release_rows(page_rows_);
  page_rows_ = std::move(rows);
  page_empty_ = page_rows_.isEmpty();
}

void PaginatedContainer::nextPage() {
  if (current_page_ < total_pages_) {
    ++current_page_;
    updatePageInfo();
  }
}

void PaginatedContainer::previousPage() {
  if (current_page_ > 1) {
    --current_page_;
    updatePageInfo();
  }
}

void PaginatedContainer::jumpToPage(const QString& text) {
  long long page = 0;
  if (parse_page_number(text, page) && page >= 1 && page <= total_pages_) {
    current_page_ = static_cast<int>(page);
    updatePageInfo();
    // Replaces an earlier "请输入有效的页码。" on the status line.
    log_.log("已跳转到第 " + std::to_string(page) + " 页", "INFO");
  } else {
    log_.log("请输入有效的页码。", "ERROR");
  }
}

bool PaginatedContainer::startExport(const QString& kind) {
  const ExportFormatEntry* format = export_format_by_kind(kind.toStdString());
  if (!format || (!format->write_users && !has_html_export())) return false;
  const ExportFormat k = format->format;

  // Read the account and the directory on the GUI thread; the worker gets
  // copies and the list's own (shared) records.
  const std::string uin = state_.now_login_user ? state_.now_login_user->uin : std::string();
  const std::string save_path = state_.save_path;
  const std::string title = title_.toStdString();
  const Endpoints endpoints = endpoints_;
  StatusLog& log = log_;
  const Entries data = data_;

  ++running_exports_;
  emit runningExportsChanged();
  jobs_.run(
      this,
      [k, uin, save_path, title, endpoints, data, &log](const CancelToken&) {
        try {
          const ExportContext context{title, save_path, uin, endpoints, log};
          std::visit([&](const auto& list) { write_export(k, list, context); }, data);
        } catch (const std::exception& e) {
          // The exports guard their own writing; anything that still escapes
          // ends up on the status line instead of ending the program.
          log.log(e.what(), "ERROR");
        } catch (...) {
          log.log("导出失败", "ERROR");
        }
      },
      [this, kind] {
        --running_exports_;
        emit runningExportsChanged();
        emit exportFinished(kind);
      });
  return true;
}

}  // namespace tessaly
