// SPDX-License-Identifier: GPL-3.0-or-later
// 日志: the blogs read from the archive and listed by year; a blog's body
// drawn as rich text only after the allow-list, naming no address but its
// saved pictures' files, so that drawing it loads nothing from the network;
// links go to the browser only when they are http(s).
#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <set>

#include "core/status_log.hpp"
#include "gui_fixture.hpp"
#include "store/blog_state.hpp"
#include "store/store_fixtures.hpp"
#include "views/background_jobs.hpp"
#include "views/blog_body.hpp"
#include "views/blog_cards.hpp"
#include "views/blogs_view_model.hpp"

// Checks the blog path from the archive to the window. The fixture fills an archive once and
// starts a local picture server, and the tests then follow the same three blogs through the card
// reader, the body filter, the view model and the drawn page. Two records show what was asked of
// the network: the paths the server was sent, and the addresses the engine's own managers were
// asked for. Both are written from other threads, so each has its mutex. The plugin import links
// the QML module in statically, so that its pages can be loaded from qrc.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Every request the engine's network managers are asked for.
class RecordedRequests {
 public:
  // The QML engine may use its managers from several threads, so both adding and reading take the
  // lock.
  void add(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    urls_ << url.toString();
  }
  // Returns a copy made under the lock, so the caller can compare it while requests still arrive.
  QStringList urls() const {
    QMutexLocker lock(&mutex_);
    return urls_;
  }

 private:
  // Mutable so that the const reader can lock it.
  mutable QMutex mutex_;
  QStringList urls_;
};

// Notes the address before passing the request on. The request still goes out, so a recorded fetch
// also reaches the local server.
class RecordingManager : public QNetworkAccessManager {
 public:
  RecordingManager(RecordedRequests& record, QObject* parent)
      : QNetworkAccessManager(parent), record_(record) {}

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    record_.add(request.url());
    return QNetworkAccessManager::createRequest(op, request, data);
  }

 private:
  // Refers to the factory's record, so the factory must outlive the managers it made.
  RecordedRequests& record_;
};

class RecordingFactory : public QQmlNetworkAccessManagerFactory {
 public:
  // The parent given by the engine owns the new manager; the factory keeps only the shared record.
  QNetworkAccessManager* create(QObject* parent) override { return new RecordingManager(record, parent); }
  RecordedRequests record;
};

// Makes the missing folders first, because QImage::save does not create them. The format follows
// from the file's suffix. A failed save marks the running test as failed but returns only from
// this helper.
void write_image(const std::filesystem::path& file, int width, int height) {
  std::filesystem::create_directories(file.parent_path());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QVERIFY(image.save(QString::fromStdString(file.string())));
}

// The time is optional in the summary: a 0 passed here is a real time, so a blog without one needs
// a reset afterwards, as fill_blogs does for b3.
BlogSummary summary(const std::string& id, const std::string& title, long long time, long long comments) {
  BlogSummary s;
  s.id = id;
  s.title = title;
  s.time = time;
  s.category = "随笔";
  s.comment_count = comments;
  return s;
}

constexpr long long kMay2024 = 1714536000;  // 2024-05-01 around noon in China
// Falls on 5 March 2023 in UTC, far enough from New Year that the year is 2023 in every time zone.
constexpr long long kMarch2023 = 1678000000;

// Walks the visual children, which is where list delegates hang, and counts the item itself too.
// isVisible is false under a hidden parent, so rows of a hidden page do not count.
int visible_count(QQuickItem* item, const QString& name) {
  int count = item->objectName() == name && item->isVisible() ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += visible_count(child, name);
  return count;
}

// Depth first, the item itself before its children; null when nothing visible has the name. It
// must therefore be tested or awaited before use.
QQuickItem* visible_item(QQuickItem* item, const QString& name) {
  if (item->objectName() == name && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = visible_item(child, name)) return found;
  return nullptr;
}

QQuickItem* blogList(QQuickItem* root) {
  return tessaly::testing::find_item_under(root, QStringLiteral("blog_list"));
}

void click(QQuickView& view, QQuickItem* item) {
  // Presses the item's centre. Scene coordinates are the window's own here, since the view shows
  // the scene from its origin.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}  // namespace

class BlogsViewTest : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;
  StatusLog log;

 private slots:
  // The order matters: the picture bytes must exist before the server can answer with them, and
  // the server must have started before fill_blogs, which writes its origin into a blog's body.
  void initTestCase() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    png_ = buffer.data().toStdString();
    // Answers every path with the same picture, so a fetch by mistake would succeed quietly and
    // show only in paths_. The handler runs on a server thread, hence the lock.
    server_.server().Get(R"(.*)", [this](const httplib::Request& request, httplib::Response& res) {
      std::lock_guard lock(paths_mutex_);
      paths_.insert(request.path);
      res.set_content(png_, "image/png");
    });
    origin_ = server_.start();
    fill_blogs();
  }

  // Stopped here, while the mutex and the set its handler uses still exist; they are declared
  // after the server and so are destroyed before it.
  void cleanupTestCase() { server_.stop(); }

  // Runs before each test, since the setting lasts for one test function only. The pattern matches
  // any text, so a QML binding error fails the test as well.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

  // Expects b1, b2, b3: 2024, then 2023, then the blog without a time, which goes last under its
  // own heading instead of falling into 1970.
  void cards_come_newest_first_with_their_saved_pictures() {
    const std::vector<BlogCard> blogs = read_blog_cards(dir_.archive());
    QCOMPARE(blogs.size(), std::size_t{3});
    QCOMPARE(blogs[0].title, QStringLiteral("海边一日"));
    QCOMPARE(blogs[0].year, QStringLiteral("2024 年"));
    QCOMPARE(blogs[0].category, QStringLiteral("随笔"));
    QCOMPARE(blogs[0].comment_count, 2);
    QCOMPARE(blogs[0].comments.size(), std::size_t{2});
    QCOMPARE(blogs[0].comments[0].who, QStringLiteral("小红"));
    QCOMPARE(blogs[1].year, QStringLiteral("2023 年"));
    QCOMPARE(blogs[2].year, QStringLiteral("时间未知"));
    // The saved picture counts; one recorded outside blogs/<id>/ does not.
    QCOMPARE(blogs[0].pictures.size(), std::size_t{1});
    // The map is keyed by the picture's address on the web, as the body names it. b1 lists two
    // pictures, but only this one has been given a file.
    QVERIFY(blogs[0].pictures.count("http://img.test/saved.jpg"));
    QVERIFY(blogs[1].pictures.empty());
  }

  // Each case gives a body, the parts its filtered form must contain and the parts it must not. An
  // address is looked up in files: a known one becomes a file address, an unknown web one a note
  // in brackets.
  void a_body_names_only_its_saved_files() {
    // Never written to disk, so there is no size to read, and the first case expects its tag to
    // close right after the file name.
    const std::filesystem::path small = dir_.path() / "blogs" / "b1" / "small.png";
    const std::filesystem::path wide = dir_.path() / "blogs" / "b1" / "wide.png";
    // Twice the expected drawing width: 1440 by 300 comes out as 720 by 150, keeping the
    // proportions, whatever width the body asked for.
    write_image(wide, 1440, 300);
    const std::map<std::string, std::filesystem::path> files = {{"http://img.test/small.jpg", small},
                                                                {"http://img.test/wide.jpg", wide}};
    const struct {
      const char* body;
      QStringList present;
      QStringList absent;
    } cases[] = {
        {"<img src=\"http://img.test/small.jpg\" onerror=\"alert(1)\" alt=\"x\">",
         {"<img src=\"file://", "small.png\">"},
         {"http", "onerror"}},
        {"<img src=\"http://img.test/wide.jpg\" width=\"9999\">",
         {"wide.png\" width=\"720\" height=\"150\">"},
         {"9999"}},
        {"<img src=\"http://img.test/elsewhere.jpg\">", {"[图片]"}, {"<img", "elsewhere"}},
        {"<img src=\"file:///etc/passwd\"><img src=\"tessaly-picture:0\">",
         {},
         {"<img", "passwd", "tessaly-picture"}},
        {"<a href=\"javascript:alert(1)\">点</a><a href=\"https://x.test/\">链</a>",
         {"<a href=\"https://x.test/\""},
         {"javascript"}},
        {"<p style=\"background:url(http://x.test/b.png)\">背景</p><script>fetch('http://x.test/s')</script>",
         {"背景"},
         {"x.test", "url(", "script"}},
        {"<table background=\"http://x.test/t.png\"><tr><td>格</td></tr></table>", {"格"}, {"x.test"}},
    };
    for (const auto& c : cases) {
      // The width is the view model's own, so these cases filter with the same limit as the
      // window.
      const QString html = window_blog_html(c.body, files, BlogsViewModel::kPictureWidth);
      for (const QString& part : c.present)
        QVERIFY2(html.contains(part), qPrintable(c.body + (" -> " + html)));
      for (const QString& part : c.absent)
        QVERIFY2(!html.contains(part), qPrintable(c.body + (" -> " + html)));
    }
  }

  void only_web_links_go_to_the_browser() {
    const struct {
      const char* link;
      bool browser;
    } cases[] = {{"http://x.test/a", true},
                 {"https://x.test/a?b=c", true},
                 {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},
                 {"mailto:a@b.test", false},
                 {"http://", false},
                 {"", false},
                 {"#top", false}};
    for (const auto& c : cases)
      QCOMPARE(BlogsViewModel::is_browser_link(QString::fromUtf8(c.link)), c.browser);
    BlogsViewModel view(jobs, log);
    // Only a refused link is tried through openLink, as an accepted one is meant for the desktop's
    // browser.
    QVERIFY(!view.openLink(QStringLiteral("javascript:alert(1)")));
  }

  void the_view_says_when_there_is_nothing_to_show() {
    // The block below creates the archive and closes it again before any view loads it, leaving a
    // file in which no blog was stored.
    test::ScratchDir empty;
    { Archive archive(empty.archive(), ArchiveAccess::write); }  // the blogs module never ran
    const struct {
      QString file;
      const char* note;
    } cases[] = {
        {QString(), "这次的内容没有保存到存档，日志只能在存档中查看。"},
        {QString::fromStdString(empty.archive().string()), "还没有备份日志。下次获取内容时会一并备份。"},
    };
    // An empty file name means that nothing was archived, which must read differently from an
    // archive without blogs. Both leave the list with no rows.
    for (const auto& c : cases) {
      BlogsViewModel view(jobs, log);
      view.load(c.file);
      // Loading ends in the background, so the note and the rows are compared only once the view
      // is no longer busy.
      QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 10000);
      QCOMPARE(view.note(), QString::fromUtf8(c.note));
      QCOMPARE(view.blogs()->rowCount(), 0);
    }
  }

  // A hostile body drawn in the window sends nothing: the same engine does
  // fetch a remote picture of an unfiltered rich text, which shows the
  // requests would be seen.
  void drawing_a_blog_loads_nothing_from_the_network() {
    // The model and the factory are declared before the view, so they are destroyed after the QML
    // and the engine that use them.
    BlogsViewModel blogs(jobs, log);
    blogs.load(QString::fromStdString(dir_.archive().string()));
    RecordingFactory factory;
    QQuickView view;
    // Must be set before the source is loaded, or the engine could already have made a manager
    // that records nothing.
    view.engine()->setNetworkAccessManagerFactory(&factory);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("blogs"), QVariant::fromValue(&blogs)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/BlogsView.qml")));
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QQuickItem* root = view.rootObject();

    // The rows appear when the background load is done. Three blogs in three different year groups
    // give three headings as well.
    QTRY_COMPARE_WITH_TIMEOUT(visible_count(root, "blog_row"), 3, 10000);
    QCOMPARE(visible_count(root, "blog_year"), 3);
    QQuickItem* entry = nullptr;
    // Delegates are children of the list's content item, not of the list itself. The wanted one is
    // found by its title, so the test does not depend on its place.
    for (QQuickItem* item : blogList(root)->property("contentItem").value<QQuickItem*>()->childItems())
      if (item->property("blogTitle").toString() == QStringLiteral("海边一日")) entry = item;
    QVERIFY(entry);
    click(view, visible_item(entry, "blog_row"));
    QQuickItem* body = nullptr;
    // The body arrives after the click, so the item is looked up again on each try. The file
    // address shows that the saved picture has been put in.
    QTRY_VERIFY_WITH_TIMEOUT((body = visible_item(root, "blog_body")) &&
                                 body->property("text").toString().contains(QStringLiteral("file://")),
                             10000);
    QCOMPARE(visible_item(root, "blog_title")->property("text").toString(), QStringLiteral("海边一日"));
    QVERIFY(visible_item(root, "blog_meta")->property("text").toString().endsWith(QStringLiteral(" · 随笔")));
    QTRY_COMPARE(visible_count(root, "blog_comment"), 2);
    const QString drawn = body->property("text").toString();
    QVERIFY2(
        !drawn.contains(QString::fromStdString(origin_)) && !drawn.contains(QStringLiteral("javascript")),
        qPrintable(drawn));
    QVERIFY(drawn.contains(QStringLiteral("https://example.test/page")));  // a link is kept, not loaded
    tessaly::testing::save_shot(&view, "blog_reader");

    // The control: an unfiltered rich text in the same engine is fetched.
    QQmlComponent control(view.engine());
    control.setData(QByteArray("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"") +
                        QByteArray::fromStdString(origin_) + "/control.png\">' }",
                    QUrl());
    std::unique_ptr<QObject> text(control.create());
    QVERIFY2(text, qPrintable(control.errorString()));
    // Without a parent item the text would belong to no scene and would not be drawn. The
    // unique_ptr still owns it and frees it before the view.
    qobject_cast<QQuickItem*>(text.get())->setParentItem(root);
    QTRY_VERIFY_WITH_TIMEOUT(seen("/control.png"), 10000);
    // The server sees only its own origin, while the factory's list below also covers other hosts,
    // such as img.test. Both must hold the control picture and nothing else.
    QCOMPARE(seen_paths(), std::set<std::string>{"/control.png"});
    QCOMPARE(factory.record.urls(), QStringList{QString::fromStdString(origin_) + "/control.png"});

    // Escape closes the reader: the opened index goes back to -1 and the list shows again.
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_COMPARE(blogs.opened(), -1);
    QTRY_COMPARE(visible_count(root, "blog_row"), 3);
  }

 private:
  // Stores the blogs that the tests count on; the archive closes when this returns, before any
  // test reads it. b1 carries each kind of thing to be filtered, b2 a picture saved in the wrong
  // place, b3 no time.
  void fill_blogs() {
    Archive archive(dir_.archive(), ArchiveAccess::write);
    archive.set_owner("10000", "主人");
    sql::Db& db = archive.database();
    blog_state::prepare(db);
    blog_state::store_summary(db, summary("b1", "海边一日", kMay2024, 2));
    blog_state::store_summary(db, summary("b2", "去年的春天", kMarch2023, 0));
    BlogSummary undated = summary("b3", "没有时间", 0, 0);
    undated.time.reset();
    blog_state::store_summary(db, undated);
    BlogBody body;
    body.html = "<p>正文<img src=\"" + origin_ + "/remote.png\"><a href=\"javascript:alert(1)\">点我</a>" +
                "<span style=\"background:url(" + origin_ + "/style.png)\">背景</span>" +
                "<img src=\"http://img.test/saved.jpg\"><a href=\"https://example.test/page\">链接</a></p>";
    // Lists the addresses of the body's pictures. remote.png never gets a file, so it must not
    // appear among b1's saved pictures.
    blog_state::store_body(db, "b1", body, {origin_ + "/remote.png", "http://img.test/saved.jpg"});
    blog_state::store_body(db, "b2", BlogBody{{}, {}, {}, "<p>春天</p>"}, {"http://img.test/elsewhere.jpg"});
    // The second comment has neither a name nor a time and is still expected as one of the two.
    blog_state::store_comments(
        db, "b1", {{"20001", "小红", "", "真好看", kMay2024 + 60}, {"20002", "", "", "同去", {}}}, 2);
    write_image(dir_.path() / "blogs" / "b1" / "saved.png", 120, 80);
    blog_state::set_picture_file(db, {"b1", "http://img.test/saved.jpg", ""}, "blogs/b1/saved.png");
    // The file really exists, so b2's picture can be left out only because of where it lies.
    write_image(dir_.path() / "pictures" / "evil.png", 10, 10);
    blog_state::set_picture_file(db, {"b2", "http://img.test/elsewhere.jpg", ""}, "pictures/evil.png");
  }

  // Polled from the test thread while the server may be inserting, so it takes the handler's lock.
  bool seen(const std::string& path) {
    std::lock_guard lock(paths_mutex_);
    return paths_.count(path) > 0;
  }
  std::set<std::string> seen_paths() {
    std::lock_guard lock(paths_mutex_);
    return paths_;
  }

  test::ScratchDir dir_;
  tessaly::testing::LocalServer server_;
  std::string origin_;
  std::string png_;
  std::mutex paths_mutex_;
  std::set<std::string> paths_;
};

QTEST_MAIN(BlogsViewTest)
#include "blogs_view_test.moc"
