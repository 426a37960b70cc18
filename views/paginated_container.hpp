// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The paginated list view: one of the five lists (own posts, guest-book
// messages, friends, forwards, other) shown as cards, a few per page, with page
// buttons, a jump field and an export menu. This class holds the logic; QML
// (views/ListPage.qml) draws it:
//
//   ListPage { container: AppController.makeListView("User") }   // any list route key
//
// The view holds the list as it is at the click: the same record objects as
// the live collection (shared, not copied), in a vector of its own, so that a
// later change of the collection cannot move entries under the page buttons.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <variant>
#include <vector>

#include "core/settings.hpp"
#include "model/records.hpp"
#include "views/card_data.hpp"

namespace tessaly {

struct ContentState;
class StatusLog;
class BackgroundJobs;
class ImageActions;

// The cards of a list (card_data.hpp). Pictures and avatars are drawn from
// the saved copies when `local` has them (local_pictures.hpp); a message
// without an author gets the placeholder avatar and an empty name.
UserCardData user_card(const UserPtr& user, const ContentState* local = nullptr);
MessageCardData message_card(const MessagePtr& message, int index, const Endpoints& endpoints,
                             const ContentState* local = nullptr);

// The avatar drawn for a message without an author.
QString placeholder_avatar_source(const Endpoints& endpoints);

// True when `images` holds a URL that cards and the wall show ("http" in it).
bool has_image_url(const MessagePtr& message);

// Reads a page number typed by the user: a whole decimal number, white space
// around it and one leading sign allowed. Returns false for anything else
// (and for numbers too large to be a page).
bool parse_page_number(const QString& text, long long& out);

class PaginatedContainer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PaginatedContainer is made by the router")

  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int itemsPerPage READ items_per_page CONSTANT)
  Q_PROPERTY(int count READ count CONSTANT)
  Q_PROPERTY(int totalPages READ total_pages CONSTANT)
  Q_PROPERTY(int currentPage READ current_page NOTIFY pageChanged)
  Q_PROPERTY(QString pageInfo READ page_info NOTIFY pageChanged)
  Q_PROPERTY(bool prevEnabled READ prev_enabled NOTIFY pageChanged)
  Q_PROPERTY(bool nextEnabled READ next_enabled NOTIFY pageChanged)
  // The current page as rows of at most two cards, each row a
  // CardListModel (card_list_model.hpp) of UserCardData or MessageCardData;
  // empty when the page has no entries.
  Q_PROPERTY(QVariantList pageRows READ page_rows NOTIFY pageChanged)
  // The cards are UserCardData (else MessageCardData).
  Q_PROPERTY(bool showsUsers READ shows_users CONSTANT)
  Q_PROPERTY(bool pageEmpty READ page_empty NOTIFY pageChanged)
  Q_PROPERTY(bool hasHtmlExport READ has_html_export CONSTANT)
  // Menu entries in order: label and kind ("json", "excel", "markdown", "html").
  Q_PROPERTY(QVariantList exportEntries READ export_entries CONSTANT)
  Q_PROPERTY(int runningExports READ running_exports NOTIFY runningExportsChanged)
  Q_PROPERTY(tessaly::ImageActions* imageActions READ image_actions CONSTANT)

 public:
  using Entries = std::variant<std::vector<UserPtr>, std::vector<MessagePtr>>;

  // items_per_page below 1 counts as the default of 5; an empty title as "Title".
  // `log` and `jobs` outlive every export (the owner of the jobs joins them).
  PaginatedContainer(Entries data, int items_per_page, QString title, ContentState& state, StatusLog& log,
                     BackgroundJobs& jobs, const Endpoints& endpoints, QObject* parent = nullptr);
  ~PaginatedContainer() override;

  // The list view for a route key ("User", "Leave", "Friends", "Forward",
  // "Other"), or nullptr for any other key.
  static PaginatedContainer* for_route(const QString& key, ContentState& state, StatusLog& log,
                                       BackgroundJobs& jobs, const Endpoints& endpoints,
                                       QObject* parent = nullptr);
  static bool is_list_route(const QString& key);

  QString title() const { return title_; }
  int items_per_page() const { return items_per_page_; }
  int count() const;
  int total_pages() const { return total_pages_; }
  int current_page() const { return current_page_; }
  QString page_info() const { return page_info_; }
  bool prev_enabled() const { return prev_enabled_; }
  bool next_enabled() const { return next_enabled_; }
  QVariantList page_rows() const { return page_rows_; }
  bool page_empty() const { return page_empty_; }
  bool shows_users() const { return std::holds_alternative<std::vector<UserPtr>>(data_); }
  bool has_html_export() const;
  QVariantList export_entries() const;
  int running_exports() const { return running_exports_; }
  ImageActions* image_actions() const { return image_actions_; }

  const Entries& data() const { return data_; }

  // Reloads the page and sets the label and the enabled state of "<" and ">".
  Q_INVOKABLE void updatePageInfo();
  Q_INVOKABLE void nextPage();
  Q_INVOKABLE void previousPage();
  // Logs "请输入有效的页码。" at level "ERROR" for anything that is not a page.
  Q_INVOKABLE void jumpToPage(const QString& text);

  // Starts one export off the GUI thread: "json", "excel", "markdown" or
  // "html" (refused unless has_html_export). The export reports on the status
  // line; exportFinished follows on the GUI thread. Returns false for an
  // unknown or refused kind.
  Q_INVOKABLE bool startExport(const QString& kind);

 signals:
  void pageChanged();
  void runningExportsChanged();
  void exportFinished(const QString& kind);

 private:
  void load_page_data();

  Entries data_;
  int items_per_page_;
  QString title_;
  ContentState& state_;
  StatusLog& log_;
  BackgroundJobs& jobs_;
  Endpoints endpoints_;
  ImageActions* image_actions_;

  int current_page_ = 1;
  int total_pages_ = 0;
  QString page_info_;
  bool prev_enabled_ = false;
  bool next_enabled_ = false;
  QVariantList page_rows_;
  bool page_empty_ = true;
  int running_exports_ = 0;
};

}  // namespace tessaly
