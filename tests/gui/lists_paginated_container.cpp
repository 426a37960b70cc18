// SPDX-License-Identifier: GPL-3.0-or-later
// The list view's logic: pages, the page label and buttons, page jumps, the
// route table, the export menu entries and the card data.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "core/status_log.hpp"
#include "lists_fixture.hpp"
#include "model/content_state.hpp"
#include "views/background_jobs.hpp"
#include "views/card_list_model.hpp"
#include "views/paginated_container.hpp"
#include "qml_warnings.hpp"

using namespace tessaly;

namespace {

// Takes the default endpoints and changes only the avatar host to one on the local machine, so the
// avatar addresses these tests use do not lead to an outside server.
Endpoints test_endpoints() {
  Endpoints e = default_endpoints();
  e.avatar_host = "http://127.0.0.1:9";
  return e;
}

// Builds n records that share one author pointer. The text holds the zero-based index, so "post 4"
// is the fifth record, and a test can tell from a card which record it was made from. With n = 0
// the list is empty.
std::vector<MessagePtr> messages(int n, UserPtr author) {
  std::vector<MessagePtr> list;
  // The second argument stays within 1 to 28: i = 27 gives 28 and i = 28 starts again at 1.
  for (int i = 0; i < n; ++i)
    list.push_back(lists_test::message(author, 1 + i % 28, "post " + std::to_string(i)));
  return list;
}

// The cards of the page's rows, row by row; a row of other cards is empty.
template <class Card>
std::vector<std::vector<Card>> card_rows(const PaginatedContainer& c) {
  // An empty entry is kept for a row of the other kind, so index r here is still row r of
  // page_rows(). The cards are copied out because the pointer from cards_in_row() leads into a row
  // of the temporary list, which is gone after the loop.
  std::vector<std::vector<Card>> rows;
  for (const QVariant& row : c.page_rows()) {
    const auto* cards = cards_in_row<Card>(row);
    rows.push_back(cards ? *cards : std::vector<Card>{});
  }
  return rows;
}

// Counts message cards only; a row of user cards adds 0.
int cards_on_page(const PaginatedContainer& c) {
  int n = 0;
  for (const auto& row : card_rows<MessageCardData>(c)) n += static_cast<int>(row.size());
  return n;
}

// The number of cards in each row, of either kind.
QStringList row_sizes(const PaginatedContainer& c) {
  QStringList sizes;
  // A row is tried as user cards first, then as message cards. An empty row of either kind gives
  // "0", while "none" means that the row holds neither kind, so the two cases stay apart in a
  // failed comparison.
  for (const QVariant& row : c.page_rows()) {
    const auto* users = cards_in_row<UserCardData>(row);
    const auto* messages = cards_in_row<MessageCardData>(row);
    sizes << (users ? QString::number(users->size()) : messages ? QString::number(messages->size()) : "none");
  }
  return sizes;
}

}  // namespace

// Qt Test runs the private slots and feeds a slot named x from x_data, row by row. Each test
// builds its own ContentState and StatusLog, so pages and log entries do not carry over; only the
// jobs are shared. Containers are declared after the state and log they are given, and so are
// destroyed before them.
class ListsPaginatedContainer : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;  // the views' jobs, joined when the test object goes away

 private slots:
  // Qt Test calls init() before each test function and again before each data row, so the warning
  // check is in place for all of them.
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  // Five posts at two per page give three pages holding 2, 2 and 1 posts. The test walks to both
  // ends and steps past them.
  void five_posts_two_per_page() {
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    state.now_login_user = make_user(endpoints, "10001", "me");
    state.user_says = messages(5, state.now_login_user);
    std::unique_ptr<PaginatedContainer> c(PaginatedContainer::for_route("User", state, log, jobs, endpoints));
    // A failed QVERIFY returns from the test, so a null container is not dereferenced below.
    QVERIFY(c);
    QCOMPARE(c->total_pages(), 3);
    QCOMPARE(c->page_info(), QStringLiteral("Page 1 of 3"));
    QVERIFY(!c->prev_enabled());
    QVERIFY(c->next_enabled());
    // The two cards of the page lie side by side in a single row.
    QCOMPARE(row_sizes(*c), QStringList{"2"});

    c->nextPage();
    c->nextPage();
    QCOMPARE(c->current_page(), 3);
    QCOMPARE(c->page_info(), QStringLiteral("Page 3 of 3"));
    // Pages 1 and 2 take four posts, which leaves one for page 3.
    QCOMPARE(cards_on_page(*c), 1);
    QVERIFY(c->prev_enabled());
    QVERIFY(!c->next_enabled());
    // The card is the fifth post.
    const MessageCardData card = card_rows<MessageCardData>(*c).at(0).at(0);
    QCOMPARE(card.content, QStringLiteral("post 4"));
    // The position counts from zero through the whole list, not within the page: two full pages of
    // 2 come first, so the first card of page 3 has position 4.
    QCOMPARE(card.position, 4);

    c->nextPage();  // nothing past the last page
    QCOMPARE(c->current_page(), 3);
    // Three steps back from page 3 go 3, 2, 1 and then stay at 1.
    c->previousPage();
    c->previousPage();
    c->previousPage();  // nothing before the first
    QCOMPARE(c->current_page(), 1);
    QVERIFY(!c->prev_enabled());
  }

  // The columns are the list length, the page size, the page to open, the expected number of pages
  // and the cards expected in each row of that page.
  void page_rows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("four per page, full") << 7 << 4 << 1 << 2 << QStringList{"2", "2"};
    // Page 1 takes four of the seven users; the three left fill one row of two and start another.
    QTest::newRow("four per page, last") << 7 << 4 << 2 << 2 << QStringList{"2", "1"};
    QTest::newRow("one per page") << 3 << 1 << 2 << 3 << QStringList{"1"};
    // Four divided by two leaves no remainder, so there is no empty third page.
    QTest::newRow("exact fit") << 4 << 2 << 2 << 2 << QStringList{"2"};
    // Never more than three full rows of two on one page.
    QTest::newRow("eight per page") << 8 << 8 << 1 << 1 << QStringList{"2", "2", "2"};
    QTest::newRow("seven per page") << 7 << 7 << 1 << 1 << QStringList{"2", "2", "2"};
    // An odd number of cards leaves a single card in the last row.
    QTest::newRow("five per page") << 5 << 5 << 1 << 1 << QStringList{"2", "2", "1"};
  }
  void page_rows() {
    QFETCH(int, count);
    QFETCH(int, per_page);
    QFETCH(int, page);
    QFETCH(int, pages);
    QFETCH(QStringList, rows);
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    std::vector<UserPtr> users;
    // The ids run from 100 upwards so that the users differ, though they share a name.
    for (int i = 0; i < count; ++i) users.push_back(make_user(endpoints, std::to_string(100 + i), "u"));
    PaginatedContainer c(users, per_page, "T", state, log, jobs, endpoints);
    QCOMPARE(c.total_pages(), pages);
    // The jump takes text, as typed by a user. Jumping to page 1 while already there must be
    // accepted too.
    c.jumpToPage(QString::number(page));
    QCOMPARE(c.current_page(), page);
    QCOMPARE(row_sizes(c), rows);
    QVERIFY(!c.page_empty());
  }

  // An empty list has zero pages, yet the label reads "Page 1 of 1" and the current page stays 1.
  // Code that needs the real number must ask total_pages() and not read the label.
  void empty_list() {
    ContentState state;
    StatusLog log;
    PaginatedContainer c(std::vector<MessagePtr>{}, 2, "说说列表", state, log, jobs, test_endpoints());
    QCOMPARE(c.total_pages(), 0);
    QCOMPARE(c.page_info(), QStringLiteral("Page 1 of 1"));
    QVERIFY(!c.prev_enabled());
    QVERIFY(!c.next_enabled());
    QVERIFY(c.page_empty());
    QVERIFY(c.page_rows().isEmpty());
    c.nextPage();
    QCOMPARE(c.current_page(), 1);
    c.jumpToPage("1");  // every jump is refused
    QCOMPARE(log.last().message, std::string("请输入有效的页码。"));
    QCOMPARE(log.last().type, std::string("ERROR"));
    // HTML export depends on there being messages, not just on the list being of the message kind.
    QVERIFY(!c.has_html_export());
  }

  // A page size of 0 falls back to 5 and an empty title to "Title". Six users at five per page
  // then make two pages.
  void defaults() {
    ContentState state;
    StatusLog log;
    // All six entries are the same user pointer; duplicates count as separate items.
    std::vector<UserPtr> users(6, make_user(test_endpoints(), "1", "a"));
    PaginatedContainer c(users, 0, "", state, log, jobs, test_endpoints());
    QCOMPARE(c.items_per_page(), 5);
    QCOMPARE(c.title(), QStringLiteral("Title"));
    QCOMPARE(c.total_pages(), 2);
  }

  // The rows run against a list of three pages, so only numbers from 1 to 3 are accepted. Space
  // around the number, a plus sign and leading zeros are tolerated.
  void jump_to_page_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");  // 0: refused, page stays 1
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("past the end") << "4" << 0;
    // This number does not fit a 64-bit integer, so it must be refused and not wrap round to some
    // valid page.
    QTest::newRow("far past the end") << "99999999999999999999999" << 0;
    QTest::newRow("spaces around") << " 2 " << 2;
    QTest::newRow("tab and newline") << "\t3\n" << 3;
    QTest::newRow("plus sign") << "+2" << 2;
    QTest::newRow("leading zeros") << "003" << 3;
    QTest::newRow("minus one") << "-1" << 0;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("sign alone") << "+" << 0;
    QTest::newRow("two signs") << "++2" << 0;
    QTest::newRow("space inside") << "1 2" << 0;
    QTest::newRow("decimal point") << "2.0" << 0;
    QTest::newRow("digits then letters") << "2a" << 0;
    // The digit is not ASCII, so a parser that accepts only the characters 0 to 9 would fail this
    // row.
    QTest::newRow("full-width digit") << QString::fromUtf8("２") << 2;
  }
  void jump_to_page() {
    QFETCH(QString, text);
    QFETCH(int, page);
    ContentState state;
    StatusLog log;
    int entries = 0;
    // Counting the entries shows that one jump writes exactly one line; last() alone would not
    // reveal a second.
    log.add_sink([&](const LogEntry&) { ++entries; });
    const Endpoints endpoints = test_endpoints();
    PaginatedContainer c(messages(5, make_user(endpoints, "1", "a")), 2, "说说列表", state, log, jobs,
                         endpoints);
    // The spy is attached after construction, so it counts only signals from the jump itself.
    QSignalSpy changed(&c, &PaginatedContainer::pageChanged);
    c.jumpToPage(text);
    if (page == 0) {
      QCOMPARE(c.current_page(), 1);
      QCOMPARE(entries, 1);
      QCOMPARE(log.last().message, std::string("请输入有效的页码。"));
      QCOMPARE(log.last().type, std::string("ERROR"));
      // A refused jump leaves the page alone and must not tell the view to redraw.
      QCOMPARE(changed.count(), 0);
    } else {
      QCOMPARE(c.current_page(), page);
      QCOMPARE(c.page_info(), QStringLiteral("Page %1 of 3").arg(page));
      // A good jump says so, which also replaces an earlier error on the status line.
      QCOMPARE(entries, 1);
      QCOMPARE(log.last().type, std::string("INFO"));
      QCOMPARE(log.last().message, "已跳转到第 " + std::to_string(page) + " 页");
      QCOMPARE(changed.count(), 1);
    }
  }

  // The expected counts all differ (1, 2, 6, 3, 4), so a route that picked up another route's list
  // would fail on the count.
  void routes_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("count");
    QTest::newRow("User") << "User" << 2 << "说说列表" << 1;
    QTest::newRow("Leave") << "Leave" << 1 << "留言列表" << 2;
    QTest::newRow("Friends") << "Friends" << 4 << "好友列表" << 6;
    QTest::newRow("Forward") << "Forward" << 2 << "转发列表" << 3;
    QTest::newRow("Other") << "Other" << 2 << "其他列表" << 4;
  }
  void routes() {
    QFETCH(QString, key);
    QFETCH(int, per_page);
    QFETCH(QString, title);
    QFETCH(int, count);
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    const UserPtr a = make_user(endpoints, "1", "a");
    state.user_says = messages(1, a);
    state.leaves = messages(2, a);
    state.forward = messages(3, a);
    state.other = messages(4, a);
    // Seven matches no row of the table, so a route that read the combined list would be noticed.
    state.all_messages = messages(7, a);
    state.friends.assign(6, a);
    QVERIFY(PaginatedContainer::is_list_route(key));
    std::unique_ptr<PaginatedContainer> c(PaginatedContainer::for_route(key, state, log, jobs, endpoints));
    QVERIFY(c);
    QCOMPARE(c->items_per_page(), per_page);
    QCOMPARE(c->title(), title);
    QCOMPARE(c->count(), count);
  }

  // Keys are compared with regard to case: "User" is a list route, "user" is not. For any of these
  // keys for_route() gives a null pointer, so callers must check the result.
  void other_keys_are_not_lists() {
    ContentState state;
    StatusLog log;
    for (const char* key : {"GetContent", "Pictures", "Logout", "Github", "", "user"}) {
      QVERIFY(!PaginatedContainer::is_list_route(key));
      QVERIFY(!PaginatedContainer::for_route(key, state, log, jobs, test_endpoints()));
    }
  }

  // The view keeps the list as it was at the click, with the same records.
  void holds_the_records_as_at_the_click() {
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    state.user_says = messages(3, make_user(endpoints, "1", "a"));
    std::unique_ptr<PaginatedContainer> c(PaginatedContainer::for_route("User", state, log, jobs, endpoints));
    // Asking for the message vector also checks the kind, as std::get throws when the variant
    // holds the other one. The reference is to the container's own list, so the edits to the state
    // below do not disturb it.
    const auto& held = std::get<std::vector<MessagePtr>>(c->data());
    QCOMPARE(held.size(), std::size_t(3));
    QCOMPARE(held[0].get(), state.user_says[0].get());  // shared, not copied
    state.user_says.push_back(lists_test::message(nullptr, 5, "later"));
    // After one append and one erase the state again has three posts, but now starts with "post
    // 1". The container still starts with "post 0", which the last check of this test relies on.
    state.user_says.erase(state.user_says.begin());
    QCOMPARE(c->count(), 3);
    QCOMPARE(c->total_pages(), 2);
    held[0]->content = "changed";  // a change of a record shows on the next load
    c->updatePageInfo();
    QCOMPARE(card_rows<MessageCardData>(*c).at(0).at(0).content, QStringLiteral("changed"));
  }

  // JSON, Excel and Markdown are offered for each list here, even an empty one. HTML is added as
  // the fourth entry only when the list holds messages.
  void export_entries_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QStringList>("labels");
    const QStringList three{"导出为JSON", "导出为Excel", "导出为Markdown"};
    QTest::newRow("friends") << "Friends" << false << three;
    QTest::newRow("empty friends") << "Friends" << true << three;
    QTest::newRow("empty posts") << "User" << true << three;
    QTest::newRow("posts") << "User" << false << (three + QStringList{"导出为HTML"});
    QTest::newRow("guest book") << "Leave" << false << (three + QStringList{"导出为HTML"});
  }
  void export_entries() {
    QFETCH(QString, key);
    QFETCH(bool, empty);
    QFETCH(QStringList, labels);
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    // For the rows marked empty the state keeps its freshly built, empty lists.
    if (!empty) {
      state.friends = {make_user(endpoints, "1", "a")};
      state.user_says = messages(1, state.friends[0]);
      state.leaves = messages(1, state.friends[0]);
    }
    std::unique_ptr<PaginatedContainer> c(PaginatedContainer::for_route(key, state, log, jobs, endpoints));
    QStringList got;
    QStringList kinds;
    for (const QVariant& entry : c->export_entries()) {
      got << entry.toMap().value("label").toString();
      kinds << entry.toMap().value("kind").toString();
    }
    QCOMPARE(got, labels);
    // Only the first three kinds are compared, since a fourth entry is there only for lists with
    // HTML export.
    QCOMPARE(kinds.mid(0, 3), (QStringList{"json", "excel", "markdown"}));
    QCOMPARE(c->has_html_export(), labels.size() == 4);
    // The HTML export cannot be started where it is not offered.
    QCOMPARE(c->startExport("html"), labels.size() == 4);
    QVERIFY(!c->startExport("pdf"));
    // An accepted export runs in the background, so the test waits up to ten seconds for it before
    // the container goes away. With nothing running the wait is skipped, as no signal would come
    // and it would time out.
    if (c->running_exports() > 0) {
      QSignalSpy done(c.get(), &PaginatedContainer::exportFinished);
      QVERIFY(done.wait(10000));
    }
  }

  void message_cards() {
    const Endpoints endpoints = test_endpoints();
    const UserPtr a = make_user(endpoints, "123", "作者");
    // The text contains tags on purpose: they must reach the card unchanged, as ordinary
    // characters.
    auto with_all = lists_test::message(a, 2, "文字 <b>不是标记</b>", "https://127.0.0.1/p.jpg", "评论");
    // The fraction is given in microseconds and printed with six digits, so 450000 becomes
    // ".450000"; the other parts are padded to two digits.
    with_all->time = make_datetime(2024, 3, 2, 1, 2, 3, 450000);
    const MessageCardData full = message_card(with_all, 7, endpoints);
    QCOMPARE(full.position, 7);
    QCOMPARE(full.username, QStringLiteral("作者"));
    QCOMPARE(full.avatar_url, QString::fromStdString(a->avatar_url));
    QCOMPARE(full.time, QStringLiteral("2024-03-02 01:02:03.450000"));
    QCOMPARE(full.content, QStringLiteral("文字 <b>不是标记</b>"));
    QVERIFY(full.has_image);
    QCOMPARE(full.image, QStringLiteral("https://127.0.0.1/p.jpg"));
    QVERIFY(full.has_comment);
    QCOMPARE(full.comment, QStringLiteral("评论"));
    QVERIFY(!full.marked);  // plain texts: a list card marks nothing

    // No picture unless the URL contains "http"; no comment block, no comment.
    const MessageCardData bare = message_card(lists_test::message(a, 2, "x", "ftp://p.jpg"), 0, endpoints);
    QVERIFY(!bare.has_image);
    // The address is dropped as well as the flag cleared, so a view that reads only the image
    // field has nothing to load.
    QCOMPARE(bare.image, QString());
    QVERIFY(!bare.has_comment);

    // No author: the placeholder avatar and an empty name.
    const MessageCardData nobody = message_card(lists_test::message(nullptr, 2, "x"), 0, endpoints);
    QCOMPARE(nobody.username, QString());
    QCOMPARE(nobody.avatar_url, QStringLiteral("qrc:/assets/avatar.png"));
    // The placeholder comes from the endpoints, so a changed setting must reach cards without an
    // author. The change is made on a copy to leave the shared values alone.
    Endpoints own_placeholder = endpoints;
    own_placeholder.placeholder_avatar_url = "http://127.0.0.1:9/none.png";
    QCOMPARE(message_card(lists_test::message(nullptr, 2, "x"), 0, own_placeholder).avatar_url,
             QStringLiteral("http://127.0.0.1:9/none.png"));

    // A message with hardly anything in it still gives a card.
    auto empty = std::make_shared<Message>();
    const MessageCardData blank = message_card(empty, 0, endpoints);
    // A time that was never set gives an empty text, not some default date.
    QCOMPARE(blank.time, QString());
    QCOMPARE(blank.content, QString());
  }

  // Called without a state, user_card() has no saved pictures to look in, so the avatar keeps the
  // user's own address.
  void user_cards() {
    const UserPtr u = make_user(test_endpoints(), "20001", "好友");
    const UserCardData card = user_card(u);
    QCOMPARE(card.username, QStringLiteral("好友"));
    QCOMPARE(card.uin, QStringLiteral("20001"));
    QCOMPARE(card.avatar_url, QString::fromStdString(u->avatar_url));
    QCOMPARE(card.link, QString::fromStdString(u->link));
  }

  // A list of friends shows user cards, a list of messages message cards.
  void card_kind_follows_the_list() {
    ContentState state;
    StatusLog log;
    const Endpoints endpoints = test_endpoints();
    state.friends = {make_user(endpoints, "1", "a")};
    state.user_says = messages(1, state.friends[0]);
    std::unique_ptr<PaginatedContainer> friends(
        PaginatedContainer::for_route("Friends", state, log, jobs, endpoints));
    std::unique_ptr<PaginatedContainer> posts(
        PaginatedContainer::for_route("User", state, log, jobs, endpoints));
    QVERIFY(friends->shows_users());
    QVERIFY(!posts->shows_users());
    QCOMPARE(card_rows<UserCardData>(*friends).at(0).size(), std::size_t(1));
    // Reading the rows as the wrong kind gives an empty row and not a missing one, which is why
    // at(0) can be used here.
    QVERIFY(card_rows<MessageCardData>(*friends).at(0).empty());
    QCOMPARE(card_rows<MessageCardData>(*posts).at(0).size(), std::size_t(1));
    QVERIFY(card_rows<UserCardData>(*posts).at(0).empty());
  }

  // A saved avatar is drawn from its file on both kinds of card; without one
  // the address stays.
  void saved_avatars_are_drawn_from_disk() {
    const Endpoints endpoints = test_endpoints();
    const UserPtr saved = make_user(endpoints, "20001", "好友");
    const UserPtr other = make_user(endpoints, "20002", "别人");
    ContentState state;
    // The saved pictures are keyed by the avatar's original address. The test creates no such
    // file, so the card's address has to come from this entry alone.
    state.local_pictures[saved->avatar_url] = "/archive/avatars/20001.png";
    const QString file = QStringLiteral("file:///archive/avatars/20001.png");
    QCOMPARE(user_card(saved, &state).avatar_url, file);
    QCOMPARE(message_card(lists_test::message(saved, 2, "x"), 0, endpoints, &state).avatar_url, file);
    // This user has no entry, so passing a state must not change the address.
    QCOMPARE(user_card(other, &state).avatar_url, QString::fromStdString(other->avatar_url));
    QCOMPARE(message_card(lists_test::message(other, 2, "x"), 0, endpoints, &state).avatar_url,
             QString::fromStdString(other->avatar_url));
  }
};

QTEST_MAIN(ListsPaginatedContainer)
#include "lists_paginated_container.moc"
