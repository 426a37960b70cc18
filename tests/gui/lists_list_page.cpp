// SPDX-License-Identifier: GPL-3.0-or-later
// The list view as drawn: cards per page, the page row, page jumps typed in
// the field, the export menu and its files, and the image tiles' actions.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickStyle>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "core/status_log.hpp"
#include "gui_fixture.hpp"
#include "lists_fixture.hpp"
#include "views/background_jobs.hpp"
#include "views/image_actions.hpp"
#include "views/paginated_container.hpp"
#include "qml_warnings.hpp"

using namespace tessaly;
using lists_test::find_items;
using lists_test::find_visible_items;
using tessaly::testing::save_shot;

namespace {

// Checks the list page by drawing it in a real window with pictures from a loopback server. Each
// test fills a ContentState, makes a PaginatedContainer for one route, puts it into a ViewWindow,
// then clicks or types and reads the properties of the drawn items. State, log and window are
// local to a test and declared in that order, so the window goes before the data it shows, while
// the server, the endpoints and the jobs serve the whole run. The constant is the limit, in
// milliseconds, of most polled checks.
constexpr int kWait = 10000;

// Reads the QML property "text" of each item and keeps the order, so whole lists can be compared
// at once; an item without such a property gives an empty string.
QStringList texts(const QList<QQuickItem*>& items) {
  QStringList out;
  for (QQuickItem* item : items) out << item->property("text").toString();
  return out;
}

}  // namespace

// The private slots are the tests, and a slot with a partner ending in _data runs once for each
// row of it. The helpers above them are not slots, so Qt Test does not run them.
class ListsListPageThreaded : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;  // the views' jobs, joined when the test object goes away

  // Held by pointer so that it starts in initTestCase and stops in cleanupTestCase, rather than
  // living as long as the test object.
  std::unique_ptr<lists_test::PictureServer> server_;
  Endpoints endpoints_;

  // The cards of the page on show, row by row.
  static QList<QList<QQuickItem*>> card_rows(const lists_test::ViewWindow& w) {
    QList<QList<QQuickItem*>> rows;
    // Hidden rows are skipped, so the outer size is the number of rows on show. The result is a
    // snapshot: after a page change it has to be taken again, as the old items may be gone.
    for (QQuickItem* row : find_visible_items(w.window()->contentItem(), "cardRow")) {
      rows << find_items(row, "card");
    }
    return rows;
  }

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    // The style has to be chosen before the first Qt Quick Controls type is loaded; later calls
    // have no effect.
    QQuickStyle::setStyle("Material");
    server_ = std::make_unique<lists_test::PictureServer>();
    // Needs the running server, whose port is picked at start and is part of the avatar address.
    endpoints_ = lists_test::local_endpoints(*server_);
  }
  void cleanupTestCase() { server_.reset(); }

  // Two cards fit a page, so five posts make three pages of 2, 2 and 1. The arrows are checked at
  // both ends, where one of them must be disabled.
  void five_own_posts_three_pages() {
    ContentState state;
    StatusLog log;
    state.now_login_user = make_user(endpoints_, "10001", "我");
    for (int i = 0; i < 5; ++i)
      state.user_says.push_back(
          lists_test::message(state.now_login_user, 1 + i, "说说 " + std::to_string(i)));
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(w.ok());
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));

    QQuickItem* prev = w.item("prev_button");
    QQuickItem* next = w.item("next_button");
    QQuickItem* info = w.item("page_info");
    QVERIFY(prev && next && info);
    QCOMPARE(w.item("title")->property("text").toString(), QStringLiteral("说说列表"));
    QCOMPARE(info->property("text").toString(), QStringLiteral("Page 1 of 3"));
    QCOMPARE(card_rows(w).size(), 1);
    QCOMPARE(card_rows(w)[0].size(), 2);
    QVERIFY(!prev->isEnabled());
    QVERIFY(next->isEnabled());

    // Two clicks go from page 1 to 3, and the label is polled once, after both. The cards are read
    // after that, so they are those of page 3.
    w.click(next);
    w.click(next);
    QTRY_COMPARE_WITH_TIMEOUT(info->property("text").toString(), QStringLiteral("Page 3 of 3"), kWait);
    const auto rows = card_rows(w);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].size(), 1);
    // The posts are numbered from 0, so the single card of the last page is the fifth, "说说 4".
    QCOMPARE(texts(find_items(rows[0][0], "content")), QStringList{"说说 4"});
    QVERIFY(prev->isEnabled());
    QVERIFY(!next->isEnabled());

    w.click(prev);
    QTRY_COMPARE_WITH_TIMEOUT(info->property("text").toString(), QStringLiteral("Page 2 of 3"), kWait);
    QVERIFY(find_visible_items(w.view_item(), "emptyText").isEmpty());
  }

  // With five posts the valid pages are 1 to 3, so "0" and "4" lie just outside on either side.
  // Blanks around a number and a leading plus are accepted: " 2 " and "+2" both lead to page 2.
  void jumps_typed_in_the_field_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("info");  // empty: refused
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("past the end") << "4"
                                  << "";
    QTest::newRow("spaces") << " 2 "
                            << "Page 2 of 3";
    QTest::newRow("plus") << "+2"
                          << "Page 2 of 3";
    QTest::newRow("letters") << "abc"
                             << "";
  }
  void jumps_typed_in_the_field() {
    QFETCH(QString, text);
    QFETCH(QString, info);
    ContentState state;
    StatusLog log;
    int errors = 0;
    // Counts one exact message, so a refused jump gives 1 and an accepted one 0; other log entries
    // do not disturb the count.
    log.add_sink([&](const LogEntry& e) {
      if (e.type == "ERROR" && e.message == "请输入有效的页码。") ++errors;
    });
    const UserPtr me = make_user(endpoints_, "10001", "我");
    for (int i = 0; i < 5; ++i) state.user_says.push_back(lists_test::message(me, 1 + i, "x"));
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));

    QQuickItem* field = w.item("page_input");
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("跳转到页数"));
    QCOMPARE(field->width(), 120.0);
    // Set as a property instead of typed key by key, so the row's text, blanks included, is put
    // into the field in one step.
    field->setProperty("text", text);
    w.click(w.item("jump_button"));
    if (info.isEmpty()) {
      QTRY_COMPARE_WITH_TIMEOUT(errors, 1, kWait);
      // A refused jump must leave the page where it was, besides reporting the error.
      QCOMPARE(w.item("page_info")->property("text").toString(), QStringLiteral("Page 1 of 3"));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(w.item("page_info")->property("text").toString(), info, kWait);
      // Read once the page has moved, so an error logged along with a successful jump would show
      // here.
      QCOMPARE(errors, 0);
    }
  }

  // Six friends at four to a page give a full page of two rows and a second page with one row of
  // 2.
  void friends_four_per_page_in_two_rows() {
    ContentState state;
    StatusLog log;
    for (int i = 0; i < 6; ++i)
      state.friends.push_back(make_user(endpoints_, std::to_string(20000 + i), "好友" + std::to_string(i)));
    auto* c = PaginatedContainer::for_route("Friends", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));

    const auto rows = card_rows(w);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].size(), 2);
    QCOMPARE(rows[1].size(), 2);
    QStringList uins;
    for (const auto& row : rows)
      for (QQuickItem* card : row) uins << texts(find_items(card, "uin"));
    // Cards run along the row first, then down: 20000 and 20001 above 20002 and 20003.
    QCOMPARE(uins, (QStringList{"QQ: 20000", "QQ: 20001", "QQ: 20002", "QQ: 20003"}));
    // Two cards of a row share its width and sit side by side.
    QVERIFY(rows[0][1]->mapToScene({0, 0}).x() > rows[0][0]->mapToScene({0, 0}).x() + rows[0][0]->width());
    // Less than a pixel of difference is allowed, as dividing a row's width need not give whole
    // numbers.
    QVERIFY(qAbs(rows[0][0]->width() - rows[0][1]->width()) < 1.0);

    w.click(w.item("next_button"));
    // The row count falling from 2 to 1 is the sign that the new page is drawn; the cards are
    // counted after that.
    QTRY_COMPARE_WITH_TIMEOUT(card_rows(w).size(), 1, kWait);
    QCOMPARE(card_rows(w)[0].size(), 2);
  }

  // An empty list still counts as one page, so the label reads "1 of 1" and not "1 of 0".
  void empty_list_says_so() {
    ContentState state;
    StatusLog log;
    auto* c = PaginatedContainer::for_route("Forward", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QCOMPARE(texts(find_visible_items(w.view_item(), "emptyText")), QStringList{"没有更多数据了"});
    // One empty page, and neither arrow leads anywhere.
    QCOMPARE(w.item("page_info")->property("text").toString(), QStringLiteral("Page 1 of 1"));
    QVERIFY(!w.item("prev_button")->isEnabled());
    QVERIFY(!w.item("next_button")->isEnabled());
    QVERIFY(card_rows(w).isEmpty());
  }

  // Enter in the jump field jumps as "跳转" does, and the field's label stays
  // in sight while a number is typed.
  void enter_in_the_jump_field_jumps() {
    ContentState state;
    StatusLog log;
    int errors = 0;
    log.add_sink([&](const LogEntry& e) {
      if (e.type == "ERROR" && e.message == "请输入有效的页码。") ++errors;
    });
    const UserPtr me = make_user(endpoints_, "10001", "我");
    for (int i = 0; i < 5; ++i) state.user_says.push_back(lists_test::message(me, 1 + i, "x"));
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    // Typed keys reach the field only if its window is active and the field has the focus, so both
    // are arranged before the first key.
    w.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(w.window()));

    QQuickItem* field = w.item("page_input");
    QVERIFY(field);
    field->forceActiveFocus();
    QTest::keyClick(w.window(), '3');
    // Waits until the digit is in the field, so Enter is not sent ahead of it and the label is
    // examined with text present.
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QStringLiteral("3"), kWait);
    QQuickItem* label = w.item("page_input_label");
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->property("text").toString(), QStringLiteral("跳转到页数"));
    save_shot(w.window(), "jump_field_typing");

    // Return is the main key and Enter, further down, the one on the keypad. Qt reports them as
    // different keys, so the test covers each once.
    QTest::keyClick(w.window(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(w.item("page_info")->property("text").toString(), QStringLiteral("Page 3 of 3"),
                              kWait);
    QCOMPARE(errors, 0);

    // A page that does not exist is refused the same way.
    field->setProperty("text", "9");
    QTest::keyClick(w.window(), Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(errors, 1, kWait);
    QCOMPARE(w.item("page_info")->property("text").toString(), QStringLiteral("Page 3 of 3"));
  }

  // A new page opens at its top, and a good jump replaces the error of a
  // bad one on the status line.
  void a_new_page_starts_at_the_top_and_a_good_jump_clears_the_error() {
    ContentState state;
    StatusLog log;
    QStringList lines;
    // Keeps every entry as "TYPE message", so the last element stands for what the status line
    // shows now.
    log.add_sink([&](const LogEntry& e) { lines << QString::fromStdString(e.type + " " + e.message); });
    const UserPtr me = make_user(endpoints_, "10001", "我");
    std::string tall;
    // Sixty lines per post make the page taller than the 700 pixel window; without that there
    // would be nothing to scroll.
    for (int i = 0; i < 60; ++i) tall += "第 " + std::to_string(i) + " 行\n";
    for (int i = 0; i < 5; ++i) state.user_says.push_back(lists_test::message(me, 1 + i, tall));
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    // The scroll view's Flickable.
    auto* flick = w.item("contentScroll")->property("contentItem").value<QQuickItem*>();
    QVERIFY(flick);
    const auto content_y = [flick] { return flick->property("contentY").toReal(); };
    // The layout may need several passes, so the height is polled. A surplus of more than 200
    // pixels guarantees that the scroll below moves the page by more than the 100 checked.
    QTRY_VERIFY_WITH_TIMEOUT(flick->property("contentHeight").toReal() > flick->height() + 200, kWait);
    // Scrolls to the very bottom: content 900 high in a view of 600 would give a contentY of 300.
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    QVERIFY(content_y() > 100);
    w.click(w.item("next_button"));
    QTRY_COMPARE_WITH_TIMEOUT(w.item("page_info")->property("text").toString(), QStringLiteral("Page 2 of 3"),
                              kWait);
    // Polled apart from the label, since the text of the label may change before the view has
    // scrolled back.
    QTRY_COMPARE_WITH_TIMEOUT(content_y(), 0.0, kWait);

    w.item("page_input")->setProperty("text", "9");
    w.click(w.item("jump_button"));
    QTRY_COMPARE_WITH_TIMEOUT(lines.last(), QStringLiteral("ERROR 请输入有效的页码。"), kWait);
    w.item("page_input")->setProperty("text", "3");
    w.click(w.item("jump_button"));
    QTRY_COMPARE_WITH_TIMEOUT(w.item("page_info")->property("text").toString(), QStringLiteral("Page 3 of 3"),
                              kWait);
    // The jump to page 3 has to log an INFO entry of its own; if it stayed silent, the old error
    // would remain the last line.
    QVERIFY(lines.last().startsWith(QStringLiteral("INFO ")));
  }

  // The button's tooltip ("导出为") is not drawn over the menu it opened.
  void export_tooltip_hidden_while_the_menu_is_open() {
    ContentState state;
    StatusLog log;
    state.other = {lists_test::message(nullptr, 1, "x")};
    auto* c = PaginatedContainer::for_route("Other", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* button = w.item("exportButton");
    QObject* menu = w.view_item()->property("exportMenu").value<QObject*>();
    QVERIFY(button && menu);
    // Worked out once and used for both the hover and the click, so the pointer stays on the
    // button and the tooltip cannot vanish merely because the mouse left it.
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();

    QTest::mouseMove(w.window(), centre);
    QTRY_VERIFY_WITH_TIMEOUT(button->property("hovered").toBool(), kWait);
    QObject* tooltip = nullptr;
    // ToolTip is an attached property, so QQmlProperty needs the button's context to resolve the
    // name. The tooltip may not exist at first, hence the lookup inside the polled condition.
    QTRY_VERIFY_WITH_TIMEOUT(
        (tooltip = QQmlProperty(button, "ToolTip.toolTip", qmlContext(button)).read().value<QObject*>()) &&
            tooltip->property("opened").toBool(),
        kWait);
    QCOMPARE(tooltip->property("text").toString(), QStringLiteral("导出为"));

    QTest::mouseClick(w.window(), Qt::LeftButton, Qt::NoModifier, centre);
    QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kWait);
    save_shot(w.window(), "export_menu_open");
    // "visible" stays true while a popup is fading out, whereas "opened" is already false then, so
    // this waits until nothing of the tooltip is drawn.
    QTRY_VERIFY_WITH_TIMEOUT(!tooltip->property("visible").toBool(), kWait);
  }

  // The press that closes the big-image dialog acts on nothing underneath:
  // here the export button (the picture wall's test does a tile).
  void press_outside_the_big_image_only_closes_it() {
    ContentState state;
    StatusLog log;
    state.user_says = {lists_test::message(nullptr, 1, "one", server_->url(5))};
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    // value(0) gives null for an empty list where an index would assert; the check below then
    // reports the missing tile.
    QQuickItem* tile = find_visible_items(w.view_item(), "imageTile").value(0);
    QQuickItem* button = w.item("exportButton");
    QObject* menu = w.view_item()->property("exportMenu").value<QObject*>();
    QVERIFY(tile && button && menu);

    QVariant returned;
    // Calls the tile's QML function directly, without going through its menu. A QML function
    // without a declared type returns a QVariant, which the dialog is taken from.
    QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    // Becomes null when the dialog is destroyed, which is how the test sees that it is gone and
    // not merely hidden.
    QPointer<QObject> dialog(returned.value<QObject*>());
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
    // Aimed at the button, but the dialog is open and takes the press. The menu is checked after
    // the dialog has gone, when a press passed on would have opened it.
    w.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kWait);
    QVERIFY(!menu->property("visible").toBool());

    // With the dialog gone, the next click reaches the button again.
    w.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kWait);
  }

  // The HTML entry is expected for a list that holds messages. Friends do not get it, and neither
  // does the message route while its list is empty.
  void export_menu_entries_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QStringList>("entries");
    const QStringList three{"导出为JSON", "导出为Excel", "导出为Markdown"};
    QTest::newRow("friends") << "Friends" << true << three;
    QTest::newRow("empty list") << "Other" << false << three;
    QTest::newRow("messages") << "Other" << true << (three + QStringList{"导出为HTML"});
  }
  void export_menu_entries() {
    QFETCH(QString, key);
    QFETCH(bool, filled);
    QFETCH(QStringList, entries);
    ContentState state;
    StatusLog log;
    // Both lists are filled together and the route picks the one shown. The friend comes first,
    // because the message takes it as its author.
    if (filled) {
      state.friends = {make_user(endpoints_, "1", "a")};
      state.other = {lists_test::message(state.friends[0], 1, "x")};
    }
    auto* c = PaginatedContainer::for_route(key, state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QObject* menu = w.view_item()->property("exportMenu").value<QObject*>();
    QVERIFY(menu);
    QQuickItem* button = w.item("exportButton");
    QCOMPARE(QQmlProperty(button, "ToolTip.text", qmlContext(button)).read().toString(),
             QStringLiteral("导出为"));
    w.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kWait);
    QStringList got;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      // The menu is known here as a plain QObject, so its QML method itemAt is called by name.
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      got << item->property("text").toString();
    }
    // The whole list is compared, so the order of the entries counts as well as their presence.
    QCOMPARE(got, entries);
  }

  // Every entry of the menu, clicked, writes its file into save_path, off the
  // GUI thread, and reports success on the status line.
  void export_entries_write_files_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("extensions");
    QTest::newRow("posts") << "User"
                           << "说说列表" << QStringList{"json", "xlsx", "md", "html"};
    QTest::newRow("friends") << "Friends"
                             << "好友列表" << QStringList{"json", "xlsx", "md"};
  }
  void export_entries_write_files() {
    QFETCH(QString, key);
    QFETCH(QString, title);
    QFETCH(QStringList, extensions);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ContentState state;
    StatusLog log;
    std::mutex mutex;
    QStringList successes;
    // Cleared by any log entry made on the GUI thread, whatever its type, so a single one fails
    // the test at the end.
    bool all_off_gui_thread = true;
    QThread* gui = QThread::currentThread();
    // The sink is called on the thread that logs, here a worker, while the test reads the same
    // variables; the mutex guards both uses.
    log.add_sink([&](const LogEntry& e) {
      std::lock_guard lock(mutex);
      if (e.type == "SUCCESS") successes << QString::fromStdString(e.message);
      if (QThread::currentThread() == gui) all_off_gui_thread = false;
    });
    state.now_login_user = make_user(endpoints_, "10001", "我");
    state.save_path = QDir(dir.path()).filePath("10001").toStdString();
    // The folder is made in advance, inside the temporary directory, so the exports have a place
    // to write.
    QVERIFY(QDir().mkpath(QString::fromStdString(state.save_path)));
    state.friends = {make_user(endpoints_, "20001", "好友")};
    state.user_says = {lists_test::message(state.now_login_user, 1, "内容", server_->url(1), "评论")};

    auto* c = PaginatedContainer::for_route(key, state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QObject* menu = w.view_item()->property("exportMenu").value<QObject*>();
    // Made before the first click, so that no finished export is missed. Its count keeps growing
    // over the loop, hence i + 1 below.
    QSignalSpy finished(c, &PaginatedContainer::exportFinished);
    QCOMPARE(menu->property("count").toInt(), extensions.size());
    for (int i = 0; i < extensions.size(); ++i) {
      w.click(w.item("exportButton"));
      QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kWait);
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      QVERIFY(item);
      w.click(item);
      QTRY_COMPARE_WITH_TIMEOUT(finished.count(), i + 1, kWait);
      // The next round clicks the export button again, and while the menu is still closing that
      // click might not open it anew.
      QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), kWait);
    }
    const QString save_path = QString::fromStdString(state.save_path);
    for (const QString& ext : extensions) {
      // For the posts in JSON this gives "10001_说说列表_data.json" inside save_path.
      const QString file = save_path + "/10001_" + title + "_data." + ext;
      QVERIFY2(QFile::exists(file), qPrintable(file));
      QVERIFY(QFileInfo(file).size() > 0);
      // Released at the end of each round. The lock after the loop takes the same mutex, which is
      // not recursive, so the two must not overlap.
      std::lock_guard lock(mutex);
      QVERIFY2(successes.contains("导出成功 请查看 " + file), qPrintable(successes.join('\n')));
    }
    // Exactly one file for each format, 4 for posts and 3 for friends; a leftover temporary file
    // would raise the count.
    QCOMPARE(QDir(save_path).entryList(QDir::Files).size(), extensions.size());
    std::lock_guard lock(mutex);
    QVERIFY(all_off_gui_thread);
  }

  // Two cards with pictures on one page: each tile's three actions act on its
  // own message.
  void tile_actions_bound_to_their_own_message() {
    QTemporaryDir dir;
    ContentState state;
    StatusLog log;
    state.now_login_user = make_user(endpoints_, "10001", "我");
    state.save_path = QDir(dir.path()).filePath("10001").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(state.save_path)));
    state.user_says = {lists_test::message(state.now_login_user, 1, "one", server_->url(1)),
                       lists_test::message(state.now_login_user, 2, "two", server_->url(2))};
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));

    const QList<QQuickItem*> tiles = find_visible_items(w.view_item(), "imageTile");
    QCOMPARE(tiles.size(), 2);
    QSignalSpy saved(c->image_actions(), &ImageActions::saveFinished);

    for (int i = 0; i < 2; ++i) {
      QQuickItem* tile = tiles[i];
      const QString url = QString::fromStdString(server_->url(i + 1));
      // The records fixture sets every post to March 2024 at 10:20:30, with the day passed in: i =
      // 0 gives "2024-03-01 10:20:30".
      const QString time = QStringLiteral("2024-03-0%1 10:20:30").arg(i + 1);
      QCOMPARE(tile->property("imageUrl").toString(), url);
      QCOMPARE(QQmlProperty(tile, "ToolTip.text", qmlContext(tile)).read().toString(),
               QStringLiteral("显示操作"));
      QCOMPARE(tile->width(), 300.0);
      QCOMPARE(tile->height(), 300.0);

      // Opens the tile's menu, picks the entry by objectName rather than by position, clicks it
      // and waits until the menu is off the screen, so the next action starts on an uncovered
      // tile.
      auto trigger = [&](const char* name) {
        w.click(tile);
        QObject* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (menu = tile->property("menu").value<QObject*>()) && menu->property("opened").toBool(), kWait);
        QQuickItem* entry = nullptr;
        for (int k = 0; k < menu->property("count").toInt(); ++k) {
          QQuickItem* item = nullptr;
          QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, k));
          if (item && item->objectName() == name) entry = item;
        }
        QVERIFY(entry);
        w.click(entry);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), kWait);
      };

      // Emptied first, so the link found afterwards must come from this click and not from an
      // earlier copy.
      QGuiApplication::clipboard()->clear();
      trigger("copyLinkItem");
      QCOMPARE(QGuiApplication::clipboard()->text(), url);

      trigger("saveImageItem");
      // The spy covers both tiles, so the second save is number 2; last() is then the signal of
      // the current tile.
      QTRY_COMPARE_WITH_TIMEOUT(saved.count(), i + 1, kWait);
      QCOMPARE(saved.last().at(0).toString(), url);
      QCOMPARE(saved.last().at(1).toString(), time);
      // Named after the message's time, colons made underscores.
      QFile file(QString::fromStdString(state.save_path) +
                 QStringLiteral("/2024-03-0%1 10_20_30.jpg").arg(i + 1));
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
      // The server keeps the bytes of each picture it has made, so the comparison shows that the
      // file was saved as served and not encoded again.
      QVERIFY(file.readAll().toStdString() == server_->picture(i + 1));

      trigger("bigImageItem");
      QObject* dialog = tile->property("lastDialog").value<QObject*>();
      QVERIFY(dialog);
      QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
      QCOMPARE(dialog->property("source").toString(), url);
      QCOMPARE(dialog->property("title").toString(), QStringLiteral("查看大图"));
      // Modal, so that the press that closes it reaches nothing underneath.
      QCOMPARE(dialog->property("modal").toBool(), true);
      auto* picture = dialog->findChild<QQuickItem*>("bigImage");
      QVERIFY(picture);
      QCOMPARE(picture->height(), 500.0);
      QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1, kWait);  // Image.Ready
      // A press outside closes it, and the closed dialog goes away.
      QPointer<QObject> guard(dialog);
      // Five pixels in from the bottom left corner, in a 700 pixel high window the point (5, 695),
      // which lies outside the dialog. Closing is also needed for the next round, whose tile a
      // modal dialog would keep from being clicked.
      w.click_at(QPoint(5, w.window()->height() - 5));
      QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    }
  }

  void each_big_image_click_opens_a_new_dialog() {
    ContentState state;
    StatusLog log;
    state.user_says = {lists_test::message(nullptr, 1, "one", server_->url(3))};
    auto* c = PaginatedContainer::for_route("User", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* tile = find_visible_items(w.view_item(), "imageTile").value(0);
    QVERIFY(tile);
    QVariant returned;
    QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    QObject* first = tile->property("lastDialog").value<QObject*>();
    // The function returns the same dialog that the tile remembers as its last one.
    QCOMPARE(returned.value<QObject*>(), first);
    QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    QObject* second = tile->property("lastDialog").value<QObject*>();
    // The test does not close the first dialog in between, so two different addresses mean two
    // dialogs and not one opened twice.
    QVERIFY(first && second && first != second);
  }

  // A message without an author: placeholder avatar, no name, no crash; no
  // picture tile unless the URL contains "http"; the comment below.
  void message_without_author() {
    ContentState state;
    StatusLog log;
    state.leaves = {lists_test::message(nullptr, 1, "匿名留言", "not a link", "一条评论")};
    auto* c = PaginatedContainer::for_route("Leave", state, log, jobs, endpoints_);
    lists_test::ViewWindow w("ListPage", "container", c);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    const auto rows = card_rows(w);
    QCOMPARE(rows.size(), 1);
    QQuickItem* card = rows[0][0];
    // The name item still exists and has an empty text, so the card keeps its structure without an
    // author.
    QCOMPARE(lists_test::find_item(card, "username")->property("text").toString(), QString());
    QQuickItem* avatar = lists_test::find_item(card, "avatar");
    QCOMPARE(avatar->property("source").toUrl(), QUrl(QStringLiteral("qrc:/assets/avatar.png")));
    constexpr int image_ready = 1;  // Image.Ready: the placeholder is in the window's resources
    // The address alone does not prove that the picture can be loaded, so the status is polled
    // until the image is ready.
    QTRY_COMPARE_WITH_TIMEOUT(avatar->property("status").toInt(), image_ready, 5000);
    QCOMPARE(texts(find_visible_items(card, "content")), QStringList{"匿名留言"});
    QCOMPARE(texts(find_visible_items(card, "comment")), QStringList{"一条评论"});
    // Looks at visible tiles only, so a tile that was built but kept hidden would satisfy this as
    // well.
    QVERIFY(find_visible_items(card, "imageTile").isEmpty());
  }
};

QTEST_MAIN(ListsListPageThreaded)
#include "lists_list_page.moc"
