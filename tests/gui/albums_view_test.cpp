// SPDX-License-Identifier: GPL-3.0-or-later
// 相册: the albums read from the archive (covers and photos from the saved
// files, videos to the player, private albums marked), the grid, an
// album's wall, the big view stepping through it, and the way back.
#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "core/status_log.hpp"
#include "gui_fixture.hpp"
#include "store/album_state.hpp"
#include "store/store_fixtures.hpp"
#include "views/album_cards.hpp"
#include "views/albums_view_model.hpp"
#include "views/background_jobs.hpp"
#include "views/local_pictures.hpp"

// Exercises the album views on an archive written here, from the stored rows up to mouse clicks in
// a window. fill_albums writes two albums with their picture files. The cases then read them
// directly as cards, through AlbumsViewModel shown in a QQuickView, or through the whole
// application window. Loading runs in background jobs, so the cases poll with the QTRY macros
// before they compare or click. The model's opened() index ties the steps together: it goes from
// -1 (the grid) to an album's row and back.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// The same address that photo() builds for key "2", so the album's cover can be resolved to that
// photo's saved file.
const std::string kCover = "http://img.test/trip/2.jpg";

AlbumPhoto photo(const std::string& key, int day, const std::string& description, bool video = false) {
  AlbumPhoto p;
  p.key = key;
  p.name = key;
  p.description = description;
  p.uploaded = make_datetime(2024, 5, day, 9, 30);
  p.url = "http://img.test/trip/" + key + ".jpg";
  p.is_video = video;
  if (video) p.video_url = "https://video.test/" + key + ".mp4";
  return p;
}

// The folders come first because QImage::save does not create them. A failing QVERIFY returns from
// this helper only: the test is marked as failed, but the caller goes on.
void write_image(const std::filesystem::path& file, QColor colour) {
  std::filesystem::create_directories(file.parent_path());
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(colour);
  QVERIFY(image.save(QString::fromStdString(file.string())));
}

// 旅行 (readable): 1 and 2 saved, 3 not saved, 4 a video not saved;
// 私密 (not readable): nothing.
void fill_albums(const std::filesystem::path& account_dir) {
  // The archive is local to this function, so it is closed again before a test opens the same file
  // to read it.
  Archive archive(Archive::file_in(account_dir), ArchiveAccess::write);
  archive.set_owner("10000", "主人");
  sql::Db& db = archive.database();
  prepare_album_tables(db);
  Album trip;
  trip.id = "trip";
  trip.name = "旅行";
  trip.created = make_datetime(2024, 4, 1);
  trip.last_upload = make_datetime(2024, 5, 4);
  trip.photo_count = 4;
  trip.cover_url = kCover;
  Album secret;
  secret.id = "secret";
  secret.name = "私密";
  // Claims nine photos although none is stored, so this album's card can only come from the album
  // list.
  secret.photo_count = 9;
  // The order matters: the tests expect the readable album at row 0 and the private one at row 1,
  // and front() below must be the readable one.
  store_album_list(db, {trip, secret});
  store_photo_page(
      db, "trip", 0,
      {photo("1", 1, "海边"), photo("2", 2, "山顶"), photo("3", 3, ""), photo("4", 4, "浪花", true)}, 4,
      true);
  mark_album_not_readable(db, "secret");
  // The folder name is chosen by the store, so it is read back instead of being assumed.
  const std::string folder = stored_albums(db).front().folder;
  for (const char* key : {"1", "2"}) {
    // Relative to the account folder. The same text serves to write the file and to record it, so
    // both must stay in step: key "1" becomes albums/<folder>/1.png.
    const std::string local = "albums/" + folder + "/" + key + ".png";
    write_image(account_dir / local, key[0] == '1' ? Qt::red : Qt::blue);
    record_media_saved(db, "trip", key, local);
  }
}

// Follows the visual children, since delegates need not be QObject children of the item they are
// shown in. isVisible() is also false under a hidden parent, so pages that are switched away do
// not count.
int visible_count(QQuickItem* item, const QString& name) {
  int count = item->objectName() == name && item->isVisible() ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += visible_count(child, name);
  return count;
}

// The order of childItems() need not be the model's order, so the result is sorted by the
// delegates' index property. That makes element 0 the first row. An item without the property
// counts as index 0.
QList<QQuickItem*> items_named(QQuickItem* item, const QString& name) {
  QList<QQuickItem*> found;
  if (item->objectName() == name && item->isVisible()) found << item;
  for (QQuickItem* child : item->childItems()) found << items_named(child, name);
  std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->property("index").toInt() < b->property("index").toInt();
  });
  return found;
}

// Clicks the item's centre, translated to window coordinates, so the item must already be laid out
// and inside the window.
void click(QQuickView& view, QQuickItem* item) {
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// start and init() before each one. The view models are locals of the cases, so they are gone
// before the jobs and the log they refer to.
class AlbumsViewTest : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;
  StatusLog log;

 private slots:
  // The archive is filled once and shared by the cases. They only read it; the menu test writes a
  // second one in a subfolder.
  void initTestCase() {
    prepare_gui_application();
    fill_albums(dir_.path());
  }

  void init() {
    // A role a delegate misses, or any other complaint of QML, fails the
    // test; in the whole window, any about these views (the rest of the
    // window, offline, says that its pictures are not fetched).
    const bool window = QByteArray(QTest::currentTestFunction()).startsWith("the_menu");
    // The pattern holds for the current test function only, which is why it is set in init() and
    // not once in initTestCase().
    QTest::failOnWarning(QRegularExpression(
        window ? QStringLiteral("AlbumsView|BlogsView|Main\\.qml:.*(Menu|module)") : QStringLiteral(".*")));
  }

  void cards_come_from_the_archive_and_its_files() {
    // Read directly, without a view model or a job, so nothing has to be waited for here.
    const std::vector<AlbumCard> albums = read_album_cards(dir_.archive());
    QCOMPARE(albums.size(), std::size_t{2});
    const AlbumCard& trip = albums[0];
    QCOMPARE(trip.name, QStringLiteral("旅行"));
    QCOMPARE(trip.dates, QStringLiteral("创建于 2024-04-01\n更新于 2024-05-04"));
    QVERIFY(trip.readable);
    QVERIFY(!albums[1].readable);
    QVERIFY(albums[1].cover.isEmpty());
    // The list's cover is photo 2, which is saved.
    QVERIFY2(trip.cover.startsWith("file:") && trip.cover.endsWith("/2.png"), qPrintable(trip.cover));
    QCOMPARE(trip.photos.size(), std::size_t{4});
    QVERIFY(trip.photos[0].source.endsWith("/1.png"));
    QCOMPARE(trip.photos[0].date, QStringLiteral("2024-05-01 09:30"));
    QCOMPARE(trip.photos[0].description, QStringLiteral("海边"));
    QVERIFY(trip.photos[2].source.isEmpty());  // not saved: the grey placeholder, never the address
    QVERIFY(trip.photos[3].video);
    QVERIFY(trip.photos[3].source.isEmpty());
    // The video has no local file, so opening it leads to its web address.
    QCOMPARE(trip.photos[3].open_url, QStringLiteral("https://video.test/4.mp4"));
  }

  // The choice goes in order: the local file, then the video's address, then the best picture's
  // address. An address counts only if it is a web one: "javascript:" is passed over for the http
  // picture, and with "file:" and "ftp:" nothing is left to open.
  void a_video_opens_its_file_else_a_web_address() {
    // Only the path is needed; no file is written there.
    const std::filesystem::path file = dir_.path() / "clip.mp4";
    struct Case {
      std::filesystem::path local;
      std::string video;
      std::string best;
      QString expected;
    };
    const Case cases[] = {
        {file, "https://video.test/a.mp4", "http://img.test/a.jpg", local_file_url(file)},
        {{}, "https://video.test/a.mp4", "http://img.test/a.jpg", "https://video.test/a.mp4"},
        {{}, "javascript:alert(1)", "http://img.test/a.jpg", "http://img.test/a.jpg"},
        {{}, "file:///etc/passwd", "ftp://x.test/a", ""},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) QCOMPARE(video_open_url(c.local, c.video, c.best), c.expected);
  }

  void the_view_says_when_there_is_nothing_to_show() {
    test::ScratchDir empty;
    { Archive archive(empty.archive(), ArchiveAccess::write); }  // the albums module never ran
    // Three different states, each with its own note: no archive file given, an archive without
    // album data, and a path where no archive exists.
    const struct {
      QString file;
      const char* note;
    } cases[] = {
        {QString(), "这次的内容没有保存到存档，相册只能在存档中查看。"},
        {QString::fromStdString(empty.archive().string()), "还没有备份相册。下次获取内容时会一并备份。"},
        {QString::fromStdString((empty.path() / "missing" / "archive.sqlite").string()),
         "存档暂时无法读取，相册稍后再看。"},
    };
    for (const auto& c : cases) {
      AlbumsViewModel view(jobs, log);
      view.load(c.file);
      // The note is compared only after the load has ended, as it depends on what the job found.
      QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 10000);
      QCOMPARE(view.note(), QString::fromUtf8(c.note));
      QCOMPARE(view.albums()->rowCount(), 0);
    }
  }

  void grid_album_big_view_and_back() {
    AlbumsViewModel albums(jobs, log);
    albums.load(QString::fromStdString(dir_.archive().string()));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Must precede setSource(), which creates the root object with these properties.
    view.setInitialProperties({{QStringLiteral("albums"), QVariant::fromValue(&albums)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/AlbumsView.qml")));
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.requestActivate();
    // Key presses further down need the window to be active, not merely exposed.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QQuickItem* root = view.rootObject();

    QTRY_COMPARE_WITH_TIMEOUT(visible_count(root, "album_card"), 2, 10000);
    QCOMPARE(visible_count(root, "album_no_access"), 1);
    QList<QQuickItem*> cards = items_named(root, "album_card");

    // The private album says so.
    click(view, cards[1]);
    // opened() is the row of the open album, and -1 while the grid is shown.
    QTRY_COMPARE(albums.opened(), 1);
    QTRY_VERIFY(visible_count(root, "album_private") == 1);
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_COMPARE(albums.opened(), -1);

    // Looked up again instead of using the earlier list, whose delegates may have been replaced
    // while the album was open.
    click(view, items_named(root, "album_card")[0]);
    // All four entries get a tile, including the two without a saved file.
    QTRY_COMPARE_WITH_TIMEOUT(visible_count(root, "photo_tile"), 4, 10000);
    QCOMPARE(visible_count(root, "video_mark"), 1);
    QCOMPARE(visible_count(root, "album_private"), 0);

    click(view, items_named(root, "photo_tile")[0]);
    QQuickItem* caption = nullptr;
    // The assignment is part of the polled condition, so the lookup is repeated until the big view
    // has created its caption.
    QTRY_VERIFY_WITH_TIMEOUT(
        (caption = tessaly::testing::find_item(&view, "bigImageCaption")) && caption->isVisible(), 10000);
    QVERIFY(caption->property("text").toString().startsWith(QStringLiteral("2024-05-01 09:30 · 海边")));
    QTest::keyClick(&view, Qt::Key_Right);
    QTRY_VERIFY(caption->property("text").toString().startsWith(QStringLiteral("2024-05-02 09:30 · 山顶")));
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);  // no step before the first photo
    QTRY_VERIFY(caption->property("text").toString().startsWith(QStringLiteral("2024-05-01 09:30 · 海边")));
    tessaly::testing::save_shot(&view, "album_big_view");
    // Esc closes the big view only; a second one goes back to the grid.
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!tessaly::testing::find_item(&view, "bigImageCaption"), 5000);
    // Still 0: the first Escape was used up by the big view and did not reach the album.
    QCOMPARE(albums.opened(), 0);
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_COMPARE(albums.opened(), -1);
    QTRY_COMPARE(visible_count(root, "album_card"), 2);
  }

  // Only the tiles in view (and a row beyond) are built.
  void five_thousand_photos_build_only_the_tiles_in_view() {
    // Handed over with set_albums(), so neither an archive nor a job is involved. The photos are
    // default ones, as only their number matters.
    std::vector<AlbumCard> cards(1);
    cards[0].name = QStringLiteral("很多照片");
    cards[0].photos.resize(5000);
    AlbumsViewModel albums(jobs, log);
    albums.set_albums(std::move(cards));
    albums.openAlbum(0);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("albums"), QVariant::fromValue(&albums)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/AlbumsView.qml")));
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(visible_count(view.rootObject(), "photo_tile") > 0, 10000);
    // The model knows all 5000 photos; only the number of tiles built for them is limited.
    QCOMPARE(albums.photos()->count(), 5000);
    QVERIFY2(visible_count(view.rootObject(), "photo_tile") < 100,
             qPrintable(QString::number(visible_count(view.rootObject(), "photo_tile"))));
  }

  // The window's "空间内容" menu opens 相册 and 日志 over the open archive,
  // below the search bar; 日志 says that nothing of it is archived yet.
  void the_menu_opens_the_module_views_of_the_open_archive() {
    // openArchive() below gets the bare name "10000", so the working directory must be the folder
    // that holds that account.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    // Restores the directory on every way out, including the early return of a failing QVERIFY, so
    // that later tests are not affected.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    std::filesystem::create_directories(dir_.path() / "10000");
    fill_albums(dir_.path() / "10000");
    AppOptions options;
    Endpoints& e = options.settings.endpoints;
    // Set before the controller receives the options, so the window's own pictures point to an
    // origin that cannot be reached.
    for (std::string* url : {&e.announcement_url, &e.quote_url, &e.logo_url, &e.loading_url,
                             &e.placeholder_avatar_url, &e.avatar_host})
      *url = tessaly::testing::unreachable_origin() + "/x";
    AppController app(options);
    app.set_offline(true);
    // Declared after the controller it refers to, and therefore destroyed before it.
    WindowHost host(app);
    QQuickWindow* window = host.load();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    app.openArchive(QStringLiteral("10000"));
    app.start();
    QTRY_COMPARE_WITH_TIMEOUT(app.view_kind(), AppController::ViewKind::Dashboard, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app.settled(), 10000);

    // Opens the menu and clicks one entry, found by its object name. The entry is polled for
    // because it shows up only after the first click. A failing check leaves this lambda only, not
    // the test.
    const auto choose = [&](const char* entry) {
      QQuickItem* button = tessaly::testing::find_item(window, "module_menu_button");
      QVERIFY(button && button->isVisible());
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
      QQuickItem* item = nullptr;
      QTRY_VERIFY((item = tessaly::testing::find_item(window, entry)) && item->isVisible());
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    choose("module_Albums");
    QTRY_COMPARE(app.view_kind(), AppController::ViewKind::Albums);
    QTRY_COMPARE_WITH_TIMEOUT(visible_count(window->contentItem(), "album_card"), 2, 10000);
    QVERIFY(tessaly::testing::find_item(window, "search_bar")->isVisible());

    choose("module_Blogs");
    QTRY_COMPARE(app.view_kind(), AppController::ViewKind::Blogs);
    QQuickItem* note = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((note = tessaly::testing::find_item(window, "blogs_note")) && note->isVisible(),
                             10000);
    QCOMPARE(note->property("text").toString(), QStringLiteral("还没有备份日志。下次获取内容时会一并备份。"));
    QVERIFY(tessaly::testing::find_item(window, "search_bar")->isVisible());
  }

 private:
  // Holds the shared archive at its top level; the menu test adds the folder 10000 beside it.
  test::ScratchDir dir_;
};

// Defines main() with the application object. The .moc include that follows is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(AlbumsViewTest)
#include "albums_view_test.moc"
