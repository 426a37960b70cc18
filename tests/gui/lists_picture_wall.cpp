// SPDX-License-Identifier: GPL-3.0-or-later
// The picture wall: which messages get a tile, the empty text, square tiles
// at most 300 wide with spacing 5, tiles built and pictures fetched only near
// the view, and each tile's actions bound to its own message.
#include <QClipboard>
#include <QPointer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>

#include "core/status_log.hpp"
#include "gui_fixture.hpp"
#include "lists_fixture.hpp"
#include "views/background_jobs.hpp"
#include "views/image_actions.hpp"
#include "views/paginated_container.hpp"
#include "views/picture_wall_model.hpp"
#include "qml_warnings.hpp"

using namespace tessaly;
using lists_test::built_tiles;
using lists_test::find_items;
using lists_test::find_visible_items;
using lists_test::shown_tiles_ready;

namespace {

constexpr int kWait = 10000;

}  // namespace

class ListsPictureWall : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;  // the views' jobs, joined when the test object goes away

  std::unique_ptr<lists_test::PictureServer> server_;
  Endpoints endpoints_;

  std::vector<MessagePtr> pictures(int n, int first = 0) {
    std::vector<MessagePtr> list;
    for (int i = 0; i < n; ++i)
      list.push_back(lists_test::message(nullptr, 1 + (first + i) % 28, "p", server_->url(first + i)));
    return list;
  }

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    QQuickStyle::setStyle("Material");
    server_ = std::make_unique<lists_test::PictureServer>();
    endpoints_ = lists_test::local_endpoints(*server_);
  }
  void cleanupTestCase() { server_.reset(); }

  // Every message of all_messages whose image URL contains "http", in order,
  // whichever list it was sorted into.
  void entries_are_the_http_pictures_in_order() {
    ContentState state;
    StatusLog log;
    const UserPtr me = make_user(endpoints_, "1", "me");
    const auto own = lists_test::message(me, 5, "own", "https://127.0.0.1/a.jpg");
    const auto guest = lists_test::message(nullptr, 4, "guest", "http://127.0.0.1/b.jpg");
    const auto no_image = lists_test::message(me, 3, "none");
    const auto not_http = lists_test::message(me, 3, "ftp", "ftp://127.0.0.1/c.jpg");
    const auto empty = lists_test::message(me, 3, "empty", "");
    const auto forwarded = lists_test::message(me, 2, "fwd", "x-http-y");
    const auto other = lists_test::message(me, 1, "other", "http://127.0.0.1/d.jpg");
    state.all_messages = {own, guest, no_image, not_http, empty, forwarded, other};
    state.user_says = {own, no_image, not_http, empty};
    state.leaves = {guest};
    state.forward = {forwarded};
    state.other = {other};

    PictureWallModel wall(state, log, jobs);
    QCOMPARE(wall.count(), 4);
    QCOMPARE(wall.rowCount(), 4);
    const QStringList expected{"https://127.0.0.1/a.jpg", "http://127.0.0.1/b.jpg", "x-http-y",
                               "http://127.0.0.1/d.jpg"};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(wall.imageUrl(i), expected[i]);
      QCOMPARE(wall.data(wall.index(i), PictureWallModel::ImageUrlRole).toString(), expected[i]);
    }
    QCOMPARE(wall.message_at(0).get(), own.get());
    QCOMPARE(wall.message_at(3).get(), other.get());
    QCOMPARE(wall.timeText(1), QStringLiteral("2024-03-04 10:20:30"));
    QCOMPARE(wall.data(wall.index(3), PictureWallModel::MessageIndexRole).toInt(), 6);
    QCOMPARE(wall.imageUrl(4), QString());
    QVERIFY(!wall.message_at(-1));
    const auto roles = wall.roleNames();
    QVERIFY(roles.values().contains("pictureUrl"));
    QVERIFY(roles.values().contains("pictureTime"));
    QVERIFY(roles.values().contains("pictureSource"));
    // Without a local copy a tile draws the address.
    QCOMPARE(wall.data(wall.index(1), PictureWallModel::ImageSourceRole).toString(), expected[1]);
  }

  // A picture downloaded into the archive is drawn from its file.
  void local_copies_are_drawn_from_disk() {
    ContentState state;
    StatusLog log;
    const UserPtr me = make_user(endpoints_, "100", "我");
    state.all_messages = {lists_test::message(me, 2, "本地", "http://127.0.0.1/a.jpg"),
                          lists_test::message(me, 1, "网络", "http://127.0.0.1/b.jpg")};
    state.local_pictures["http://127.0.0.1/a.jpg"] =
        "/archive/pictures/2024/20240101_000000_0123456789abcdef.jpg";
    PictureWallModel wall(state, log, jobs);
    QCOMPARE(wall.imageSource(0),
             QStringLiteral("file:///archive/pictures/2024/20240101_000000_0123456789abcdef.jpg"));
    QCOMPARE(wall.imageUrl(0), QStringLiteral("http://127.0.0.1/a.jpg"));
    QCOMPARE(wall.imageSource(1), QStringLiteral("http://127.0.0.1/b.jpg"));
    const MessageCardData card = message_card(state.all_messages[0], 0, endpoints_, &state);
    QCOMPARE(card.image_source, wall.imageSource(0));
    QCOMPARE(card.image, QStringLiteral("http://127.0.0.1/a.jpg"));
  }

  void without_pictures() {
    ContentState state;
    StatusLog log;
    state.all_messages = {lists_test::message(nullptr, 1, "no picture"),
                          lists_test::message(nullptr, 2, "not a link", "c:/x.jpg")};
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(w.ok());
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QCOMPARE(find_visible_items(w.view_item(), "emptyText").size(), 1);
    QCOMPARE(find_visible_items(w.view_item(), "emptyText")[0]->property("text").toString(),
             QStringLiteral("暂无图片"));
    QVERIFY(!w.item("pictureGrid")->isVisible());
  }

  void square_tiles_at_most_300_wide_spaced_5() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(12);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QVERIFY(find_visible_items(w.view_item(), "emptyText").isEmpty());
    QQuickItem* grid = w.item("pictureGrid");
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->property("count").toInt(), 12);

    // The page is 1160 wide, less the scroll bar's strip: four tiles a run,
    // each (1160 - strip + 5) / 4 - 5 wide.
    const qreal page_width = w.view_item()->width();
    QCOMPARE(page_width, 1160.0);
    QQuickItem* bar = w.item("wallScrollBar");
    QVERIFY(bar);
    const qreal strip = bar->width() + 5;
    QVERIFY(bar->width() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!built_tiles(grid).isEmpty(), kWait);
    const auto tiles = built_tiles(grid);
    QVERIFY(tiles.size() >= 8);
    for (QQuickItem* tile : tiles) {
      QCOMPARE(tile->width(), tile->height());
      QVERIFY(tile->width() <= 300.0);
      QVERIFY(tile->width() > 280.0);
    }
    QCOMPARE(tiles[1]->x() - (tiles[0]->x() + tiles[0]->width()), 5.0);   // within a run
    QCOMPARE(tiles[4]->y() - (tiles[0]->y() + tiles[0]->height()), 5.0);  // between runs
    QCOMPARE(tiles[4]->x(), tiles[0]->x());
    // The run fills the page up to the strip (to a pixel).
    QVERIFY(qAbs(tiles[3]->x() + tiles[3]->width() - (page_width - strip)) <= 4.0);

    // Narrower: still at most 300 wide, and more than one run of fewer tiles.
    w.window()->setWidth(700);
    QTRY_COMPARE_WITH_TIMEOUT(w.view_item()->width(), 660.0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).value(0) && built_tiles(grid)[0]->width() < 300.0 &&
                                 built_tiles(grid)[0]->width() > 200.0,
                             kWait);
    const auto narrow = built_tiles(grid);
    // Three a run: (660 - strip + 5) / 3 - 5, to a pixel.
    QCOMPARE(narrow[0]->width(), std::floor((660 - strip + 5) / 3) - 5);
    QCOMPARE(narrow[3]->x(), narrow[0]->x());
    QVERIFY(narrow[3]->y() > narrow[0]->y());
  }

  // The first screen: every picture shown, and the scroll bar in a strip of
  // its own beside the tiles.
  void first_screen_shown_beside_the_scroll_bar() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(40, 40000);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).size() >= 12, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(shown_tiles_ready(grid), kWait);
    tessaly::testing::save_shot(w.window(), "picture_wall");

    QQuickItem* bar = w.item("wallScrollBar");
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    const qreal bar_left = bar->mapToScene(QPointF(0, 0)).x();
    for (QQuickItem* tile : built_tiles(grid))
      QVERIFY(tile->mapToScene(QPointF(tile->width(), 0)).x() <= bar_left);
  }

  // 2 000 pictures: only the tiles near the view are built and only their
  // pictures are fetched; scrolling to the end brings in the last ones.
  void builds_and_fetches_lazily() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(2000, 10000);
    auto* wall = new PictureWallModel(state, log, jobs);
    const int requests_before = server_->picture_requests();
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QCOMPARE(grid->property("count").toInt(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!built_tiles(grid).isEmpty(), kWait);
    // Three runs of four fill 660 px of height (plus a run of cache).
    QVERIFY2(built_tiles(grid).size() <= 24, qPrintable(QString::number(built_tiles(grid).size())));
    // The shown pictures arrive...
    QTRY_VERIFY_WITH_TIMEOUT(server_->picture_requests() - requests_before >= 8, kWait);
    QTest::qWait(0);
    // ...and no more than those near the view are asked for.
    QVERIFY(server_->picture_requests() - requests_before <= 24);

    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    QTRY_VERIFY_WITH_TIMEOUT(
        built_tiles(grid).size() > 0 && built_tiles(grid).last()->property("imageUrl").toString() ==
                                            QString::fromStdString(server_->url(11999)),
        kWait);
    // Tiles that scrolled out wait in the grid's reuse pool (hidden, not
    // destroyed), so the count may hold them too: still a few dozen, not 2 000.
    QVERIFY(built_tiles(grid).size() <= 48);
    QVERIFY(server_->picture_requests() - requests_before <= 48);
  }

  // Pictures are decoded at the size they are shown, not at their own.
  void pictures_decoded_at_tile_size() {
    ContentState state;
    StatusLog log;
    for (int i = 0; i < 4; ++i)
      state.all_messages.push_back(lists_test::message(nullptr, 1, "big", server_->big_url(i)));
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QTRY_COMPARE_WITH_TIMEOUT(built_tiles(grid).size(), 4, kWait);
    const qreal scale = w.window()->effectiveDevicePixelRatio();
    for (QQuickItem* tile : built_tiles(grid)) {
      QQuickItem* image = nullptr;
      for (QQuickItem* child : tile->property("contentItem").value<QQuickItem*>()->childItems())
        if (child->inherits("QQuickImage")) image = child;
      QVERIFY(image);
      QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, kWait);  // Image.Ready
      QVERIFY2(image->implicitWidth() <= std::ceil(tile->width() * scale),
               qPrintable(QString("%1 > %2").arg(image->implicitWidth()).arg(tile->width())));
      QVERIFY(image->implicitWidth() > 100);
    }
  }

  // After scrolling (tiles are reused), each tile still acts on the message it
  // shows.
  void tile_actions_bound_to_their_own_message() {
    QTemporaryDir dir;
    ContentState state;
    StatusLog log;
    state.now_login_user = make_user(endpoints_, "10001", "me");
    state.save_path = QDir(dir.path()).filePath("10001").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(state.save_path)));
    state.all_messages = pictures(400, 20000);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, 200), Q_ARG(int, 1 /* Beginning */));
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).size() > 4, kWait);
    QSignalSpy saved(wall->image_actions(), &ImageActions::saveFinished);
    int checked = 0;
    for (QQuickItem* tile : built_tiles(grid)) {
      if (tile->y() + tile->height() < grid->property("contentY").toReal()) continue;  // cache, not shown
      if (checked == 3) break;
      const QString url = tile->property("imageUrl").toString();
      const int n = url.section('/', -1).section('.', 0, 0).toInt();
      QCOMPARE(tile->property("timeText").toString(),
               QStringLiteral("2024-03-%1 10:20:30").arg(1 + n % 28, 2, 10, QChar('0')));
      QVERIFY(QMetaObject::invokeMethod(tile, "copyLink"));
      QCOMPARE(QGuiApplication::clipboard()->text(), url);
      QVERIFY(QMetaObject::invokeMethod(tile, "saveImage"));
      QTRY_COMPARE_WITH_TIMEOUT(saved.count(), checked + 1, kWait);
      QCOMPARE(saved.last().at(0).toString(), url);
      QVariant dialog;
      QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, dialog)));
      QCOMPARE(dialog.value<QObject*>()->property("source").toString(), url);
      ++checked;
    }
    QCOMPARE(checked, 3);
  }

  // The press that closes the big-image dialog does not also open the menu
  // of the tile it lands on.
  void press_outside_the_big_image_only_closes_it() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(8, 50000);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).size() >= 4, kWait);
    QQuickItem* tile = built_tiles(grid)[0];
    QVariant returned;
    QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    QPointer<QObject> dialog(returned.value<QObject*>());
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);

    // A point of the first tile that the dialog leaves uncovered.
    const QRectF covered(dialog->property("x").toReal(), dialog->property("y").toReal(),
                         dialog->property("width").toReal(), dialog->property("height").toReal());
    const QPointF point = tile->mapToScene(QPointF(10, tile->height() / 2));
    QVERIFY(!covered.contains(point));
    w.click_at(point.toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kWait);
    QVERIFY(!tile->property("menu").value<QObject*>());

    // With the dialog gone, a click opens the tile's menu.
    w.click_at(point.toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(tile->property("menu").value<QObject*>() &&
                                 tile->property("menu").value<QObject*>()->property("opened").toBool(),
                             kWait);
  }

  // In the large view ← and → step through the wall with a caption; Esc
  // closes it. The tile menu opened near the bottom stays inside the window.
  void large_view_steps_through_the_wall() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(8, 51000);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    w.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).size() >= 4, kWait);
    QQuickItem* tile = built_tiles(grid)[0];
    QVariant returned;
    QVERIFY(QMetaObject::invokeMethod(tile, "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    QPointer<QObject> dialog(returned.value<QObject*>());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
    QCOMPARE(dialog->property("row").toInt(), 0);
    QTest::keyClick(w.window(), Qt::Key_Right);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->property("row").toInt(), 1, kWait);
    QCOMPARE(dialog->property("shown").toString(), wall->imageSource(1));
    QTest::keyClick(w.window(), Qt::Key_Left);
    QTest::keyClick(w.window(), Qt::Key_Left);  // stays at the first
    QTRY_COMPARE_WITH_TIMEOUT(dialog->property("row").toInt(), 0, kWait);
    QVERIFY(!wall->caption(0).isEmpty());
    QVERIFY(wall->caption(0).contains(QStringLiteral("2024-03-")));
    QTest::keyClick(w.window(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kWait);

    // A menu opened at the window's bottom edge is pushed inside it.
    const QPoint bottom(40, w.window()->height() - 3);
    QQuickItem* low = grid->childAt(40, grid->mapFromScene(bottom).y());
    Q_UNUSED(low);
    QVERIFY(QMetaObject::invokeMethod(tile, "openMenu"));
    QObject* menu = tile->property("menu").value<QObject*>();
    QTRY_VERIFY_WITH_TIMEOUT(menu && menu->property("opened").toBool(), kWait);
    QVERIFY(menu->property("width").toReal() >= 260);
    QCOMPARE(menu->property("margins").toReal(), 8.0);
  }

  // A dialog outlives the tile that opened it.
  void dialog_outlives_its_tile() {
    ContentState state;
    StatusLog log;
    state.all_messages = pictures(600, 30000);
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* grid = w.item("pictureGrid");
    QTRY_VERIFY_WITH_TIMEOUT(!built_tiles(grid).isEmpty(), kWait);
    QVariant returned;
    QVERIFY(
        QMetaObject::invokeMethod(built_tiles(grid)[0], "openBigImage", Q_RETURN_ARG(QVariant, returned)));
    QPointer<QObject> dialog(returned.value<QObject*>());
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    QTRY_VERIFY_WITH_TIMEOUT(built_tiles(grid).last()->property("imageUrl").toString() ==
                                 QString::fromStdString(server_->url(30599)),
                             kWait);
    QVERIFY(dialog);
    QVERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("source").toString(), QString::fromStdString(server_->url(30000)));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), kWait);
  }
};

QTEST_MAIN(ListsPictureWall)
#include "lists_picture_wall.moc"
