// SPDX-License-Identifier: GPL-3.0-or-later
// The search and the timeline in the window: reachable from the dashboard and
// every list of an archive opened offline, a click on a month listing that
// month's items, and the "那年今日" card on the dashboard.
#include <algorithm>
#include <QDir>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "store/search_fixture.hpp"
#include "views/dashboard_model.hpp"
#include "views/search_results.hpp"
#include "views/timeline_model.hpp"
#include "qml_warnings.hpp"

// Builds one archive in a scratch directory for the whole run, then gives every test its own
// AppController and window, opened on that archive's dashboard by init(). The tests look items up
// by objectName, set properties or send synthetic mouse and key events, and read the result from
// both the controller's current view and the drawn items. Pages, totals and delegates arrive
// through the event loop, so most checks after an action have to wait. The expected totals belong
// to the shared search fixture: a change to its data changes the numbers here.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using tessaly::testing::find_item;

namespace {

// A fixed "now" for the memories model, passed by address as its clock, so that the expected items
// do not depend on the day the test runs.
DateTime feb_28_2025() {
  return make_datetime(2025, 2, 28, 9, 0);
}

// Walks the tree depth first, a parent before its children and siblings in childItems() order. The
// timeline test picks a bar by its index and relies on this order. `root` must not be null.
QList<QQuickItem*> items_named(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  if (root->objectName() == name) found.append(root);
  for (QQuickItem* child : root->childItems()) found.append(items_named(child, name));
  return found;
}

// Sends the click through the window at the item's centre in scene coordinates, so it reaches
// whatever lies on top there. The item has to be laid out and visible first, which is why callers
// wait before clicking.
void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}  // namespace

class SearchNavigationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    prepare_gui_application();
    // The window finds archives under the working directory.
    previous_dir_ = QDir::currentPath();
    // Must come before the first openArchive(), which is given an account number and no path.
    // QVERIFY returns from the function on failure, so no fixture is written if the directory
    // cannot be entered.
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    const auto account = dir_.path() / test::search_owner_uin;
    std::filesystem::create_directories(account);
    test::write_search_fixture(Archive::file_in(account));
  }

  // Leaves the scratch directory before dir_ is destroyed with the test object.
  void cleanupTestCase() { QDir::setCurrent(previous_dir_); }

  void init() {
    tessaly::testing::fail_on_qml_warnings();
    AppOptions options;
    // A reference into `options`: the addresses have to be set before AppController is constructed
    // from it. Unreachable origins keep the tests off the network.
    Endpoints& endpoints = options.settings.endpoints;
    endpoints.announcement_url = tessaly::testing::unreachable_origin() + "/a.md";
    endpoints.quote_url = tessaly::testing::unreachable_origin() + "/hitokoto/";
    endpoints.avatar_host = tessaly::testing::unreachable_origin();
    options.client_store_file = QString::fromStdString((dir_.path() / "client.ini").string());
    app_ = std::make_unique<AppController>(options);
    host_ = std::make_unique<WindowHost>(*app_);
    window_ = host_->load();
    QVERIFY(window_);
    window_->show();
    // Synthetic input and drawn items need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    app_->start();
    app_->openArchive(QString::fromStdString(test::search_owner_uin));
    // The dashboard does not appear at once. Waiting here lets every test start from the same
    // view, and a failure in init() makes Qt Test skip the test function.
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Dashboard, 10000);
    QVERIFY(!app_->archive_file().isEmpty());
  }

  void cleanup() {
    // The host was built on a reference to the controller, so it has to go first.
    host_.reset();
    app_.reset();
  }

  // How much taller a card is than its avatar or its column of texts
  // (each text at its own height), for the card of `content`.
  static qreal gap_under(QQuickItem* content) {
    QQuickItem* column = content->parentItem();
    qreal shown = 0;
    int visible = 0;
    for (QQuickItem* child : column->childItems())
      if (child->isVisible()) shown += child->implicitHeight(), ++visible;
    // Spacing lies between visible children only: three of them with a spacing of 8 add 16, and a
    // single one adds nothing.
    shown += column->property("spacing").toReal() * (visible - 1);
    QQuickItem* card = column;
    while (card && !card->inherits("QQuickPane")) card = card->parentItem();
    // A huge gap makes the caller's `<= 1` check fail when no enclosing pane is found.
    if (!card) return 1e9;
    const qreal inner =
        card->height() - card->property("topPadding").toReal() - card->property("bottomPadding").toReal();
    // 80 is the floor for the avatar beside the texts. With an inner height of 80 and texts of 60
    // the gap is 80 - 80 = 0; with texts of 120 the card needs an inner height of 120.
    return inner - std::max<qreal>(80, shown);
  }

  // Qt Test pairs this with the test of the same name without `_data` and runs that once per row,
  // each time with a fresh window from init().
  void search_is_reachable_from_the_dashboard_and_every_list_data() {
    QTest::addColumn<QString>("route");
    for (const char* route : {"GetContent", "User", "Leave", "Friends", "Forward", "Other", "Pictures"})
      QTest::newRow(route) << QString::fromLatin1(route);
  }
  void search_is_reachable_from_the_dashboard_and_every_list() {
    QFETCH(QString, route);
    app_->changeRoute(route);
    QQuickItem* bar = find_item(window_, "search_bar");
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 5000);
    QQuickItem* field = find_item(window_, "archive_search");
    field->setProperty("text", QStringLiteral("雨"));
    // keyClick() goes to the window, which hands the key to the item with active focus. Without
    // this line Return would not reach the field.
    field->forceActiveFocus();
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Search, 5000);
    auto* results = qobject_cast<SearchResults*>(app_->view());
    QVERIFY(results);
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 3, 10000);
    // The page starts with the text typed, counts and draws the matches.
    QTRY_COMPARE_WITH_TIMEOUT(find_item(window_, "search_field")->property("text").toString(),
                              QStringLiteral("雨"), 5000);
    QCOMPARE(find_item(window_, "match_count")->property("text").toString(), QStringLiteral("找到 3 条"));
    QTRY_COMPARE_WITH_TIMEOUT(items_named(window_->contentItem(), "content").size(), 3, 5000);
    QVERIFY(!bar->isVisible());  // the page has a field of its own
    // Each card is as tall as what it shows: no gap under a short text.
    for (QQuickItem* content : items_named(window_->contentItem(), "content"))
      QTRY_VERIFY2_WITH_TIMEOUT(gap_under(content) <= 1, qPrintable(QString::number(gap_under(content))),
                                2000);
  }

  void search_button_and_page_filters() {
    app_->changeRoute("Other");
    find_item(window_, "archive_search")->setProperty("text", QStringLiteral("hello"));
    // The same search as with Return, this time started by the button.
    click(window_, find_item(window_, "search_button"));
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Search, 5000);
    auto* results = qobject_cast<SearchResults*>(app_->view());
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(find_item(window_, "page_info")->property("text").toString(),
                              QStringLiteral("Page 1 of 1"), 5000);
    // The person filter offers the people of the archive.
    QTRY_VERIFY_WITH_TIMEOUT(results->people().size() == 4, 10000);
    // Emptying the page's own field is enough to search again, with no key or click. Without a
    // text the total rises from the 1 match for "hello" to 7.
    find_item(window_, "search_field")->setProperty("text", QString());
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 7, 10000);
  }

  void a_month_of_the_timeline_lists_its_items() {
    app_->changeRoute("User");
    QTRY_VERIFY_WITH_TIMEOUT(find_item(window_, "timeline_button")->isVisible(), 5000);
    click(window_, find_item(window_, "timeline_button"));
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Timeline, 5000);
    // June 2019 to June 2024, both included: 5 * 12 + 1 = 61 bars.
    QTRY_COMPARE_WITH_TIMEOUT(items_named(window_->contentItem(), "month_bar").size(), 61, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app_->settled(), 10000);
    // The bars run from June 2019 to June 2024; June 2023 is the 49th.
    const QList<QQuickItem*> bars = items_named(window_->contentItem(), "month_bar");
    // Index 48 is 4 * 12 months after June 2019, hence June 2023. The list was fetched after the
    // view had settled, so the pointers belong to the bars now shown.
    click(window_, bars.at(48));
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Search, 5000);
    auto* results = qobject_cast<SearchResults*>(app_->view());
    QCOMPARE(results->year(), 2023);
    QCOMPARE(results->month(), 6);
    // The month alone narrows the list; no query text is carried along.
    QVERIFY(results->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 1, 10000);
    QCOMPARE(find_item(window_, "year_filter")->property("currentText").toString(), QStringLiteral("2023"));
    QCOMPARE(find_item(window_, "month_filter")->property("currentText").toString(), QStringLiteral("6月"));
    QTRY_COMPARE_WITH_TIMEOUT(items_named(window_->contentItem(), "content").size(), 1, 5000);
    QVERIFY(items_named(window_->contentItem(), "content")
                .front()
                ->property("text")
                .toString()
                .contains(QStringLiteral("下雨了记得带伞")));
  }

  void dashboard_shows_on_this_day_only_with_items() {
    auto* dashboard = qobject_cast<Dashboard*>(app_->view());
    QVERIFY(dashboard && dashboard->memories());
    TimelineModel* memories = dashboard->memories();
    QTRY_VERIFY_WITH_TIMEOUT(!memories->busy(), 10000);
    QQuickItem* card = find_item(window_, "on_this_day_card");
    QVERIFY(card);
    // Still on the real clock, so either outcome is possible. What must hold is that the card
    // shows exactly when the model has items.
    QCOMPARE(card->isVisible(), !memories->on_this_day().empty());
    // Replacing the clock makes the model look again, so the card appears without reopening the
    // archive.
    memories->set_clock(&feb_28_2025);
    QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(items_named(card, "on_this_day_item").size(), 3, 5000);
    tessaly::testing::save_shot(window_, "dashboard_on_this_day");
  }

 private:
  test::ScratchDir dir_;
  QString previous_dir_;
  std::unique_ptr<AppController> app_;
  std::unique_ptr<WindowHost> host_;
  // Set by init() from host_->load(); use it only between init() and cleanup().
  QQuickWindow* window_ = nullptr;
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below it.
QTEST_MAIN(SearchNavigationTest)
#include "search_navigation_test.moc"
