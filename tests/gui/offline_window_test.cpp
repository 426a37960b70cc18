// SPDX-License-Identifier: GPL-3.0-or-later
// The window opened on an archive is offline: it sends no request at all
// (pictures not on disk show "图片未保存到本地"), and texts from the service
// are drawn as plain text.
#include <QDir>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <atomic>
#include <memory>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "store/store_fixtures.hpp"
#include "qml_warnings.hpp"

// Opens the whole window on an archive while offline and checks that nothing reaches the network.
// The setup stores three feed items in a scratch account, with picture addresses, and later the
// endpoints too, pointing at a local server that counts what arrives. The test then runs the
// controller and window over that account and walks the routes, looking at how names are drawn and
// what the picture wall shows. The server must be started before the items are built, because its
// origin goes into their addresses. At the end, the counts of the controller's network gate are
// checked next to the server's own count.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

const std::string kOwner = "10000";
const QString kMarkupName = QStringLiteral("<b>粗体</b>");

// Walks the visual tree depth first and counts the root itself as a candidate. It follows
// childItems() rather than QObject children, so items made by delegates are found too.
QList<QQuickItem*> items_named(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  if (root->objectName() == name) found.append(root);
  for (QQuickItem* child : root->childItems()) found.append(items_named(child, name));
  return found;
}

}  // namespace

class OfflineWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    prepare_gui_application();
    // Every address the window could ask for points here, and is counted.
    server_.server().Get(R"(.*)", [this](const httplib::Request&, httplib::Response& res) {
      // The server runs its handlers on its own threads while the test thread reads the count,
      // hence the atomic.
      ++requests_;
      res.status = 404;
    });
    origin_ = server_.start();
    previous_dir_ = QDir::currentPath();
    // openArchive() is later given just the owner's number and no path, so the process moves to
    // the directory that holds the account's folder.
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    const auto account = dir_.path() / kOwner;
    std::filesystem::create_directories(account);
    Archive archive(Archive::file_in(account), ArchiveAccess::write);
    archive.set_owner(kOwner, "主人");
    const auto harvest = archive.begin_harvest(HarvestMode::first);
    std::vector<FeedItem> items;
    for (int i = 0; i < 3; ++i) {
      test::ItemSpec spec;
      // Item 0 is the owner's; items 1 and 2 come from 10002, whose name carries the markup that
      // the test looks for. They are dated noon on 1, 2 and 3 May 2024, and each has a picture
      // address of its own.
      spec.uin = i == 0 ? kOwner : "10002";
      spec.name = i == 0 ? "主人" : kMarkupName.toStdString();
      spec.text = "<i>斜体</i> 第 " + std::to_string(i) + " 条";
      spec.time = make_datetime(2024, 5, 1 + i, 12, 0);
      spec.pictures = {origin_ + "/pic/" + std::to_string(i) + "/m/a.jpg"};
      items.push_back(test::make_item(spec, endpoints()));
    }
    archive.store_page(harvest, StoredPage{0, std::move(items), {}, true});
    archive.end_harvest(harvest, RunOutcome::complete, 0);
  }

  void cleanupTestCase() {
    // Leaves the scratch directory while it still exists; dir_ is destroyed later, with the test
    // object.
    QDir::setCurrent(previous_dir_);
    server_.stop();
  }

  // As `tessaly --account`: the archive is opened before start().
  void an_archive_opened_sends_no_request_and_draws_service_text_plain() {
    AppOptions options;
    options.settings.endpoints = endpoints();
    AppController app(options);
    app.set_offline(true);  // as main does for --account, before the window loads
    WindowHost host(app);
    QQuickWindow* window = host.load();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    app.openArchive(QString::fromStdString(kOwner));
    app.start();
    QVERIFY(app.offline());
    QTRY_COMPARE_WITH_TIMEOUT(app.view_kind(), AppController::ViewKind::Dashboard, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app.settled(), 10000);

    // Counts the names actually compared. Without it, the loop would also pass if no route drew a
    // marked-up name.
    int markup_names = 0;
    for (const char* route : {"User", "Leave", "Friends", "Forward", "Other"}) {
      app.changeRoute(QString::fromLatin1(route));
      QTRY_VERIFY_WITH_TIMEOUT(app.settled(), 10000);
      for (QQuickItem* name : items_named(window->contentItem(), "username")) {
        if (name->property("text").toString() != kMarkupName) continue;
        ++markup_names;
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
      }
    }
    QVERIFY(markup_names > 0);

    // The wall's pictures are not on disk: each says so, and none is fetched.
    app.changeRoute(QStringLiteral("Pictures"));
    // Walks the tree again at each poll, since the wall may create its tiles after the route
    // changes. Hidden texts don't count as shown.
    const auto missing = [&] {
      for (QQuickItem* text : items_named(window->contentItem(), "missing_text"))
        if (text->isVisible() && text->property("text").toString() == QStringLiteral("图片未保存到本地"))
          return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(missing(), 10000);
    QVERIFY(app.network_gate().refused() > 0);  // the pictures were asked for, and refused
    // Two independent counts: the gate's own, and what arrived at the server. A request that went
    // round the gate to one of these addresses would show up in the second.
    QCOMPARE(app.network_gate().sent(), 0);
    QCOMPARE(requests_.load(), 0);
  }

 private:
  // Valid once initTestCase() has filled origin_; before that, the addresses would have no host.
  // The paths are arbitrary, as the server's one pattern matches them all.
  Endpoints endpoints() const {
    Endpoints e = default_endpoints();
    e.announcement_url = origin_ + "/announcement.md";
    e.quote_url = origin_ + "/hitokoto/";
    e.avatar_host = origin_;
    e.logo_url = origin_ + "/logo.png";
    e.loading_url = origin_ + "/loading.gif";
    e.placeholder_avatar_url = origin_ + "/placeholder.png";
    return e;
  }

  test::ScratchDir dir_;
  tessaly::testing::LocalServer server_;
  std::string origin_;
  // Written by the handler through the captured this. It is destroyed before server_, being
  // declared later, so cleanupTestCase() stops the server first.
  std::atomic<int> requests_{0};
  QString previous_dir_;
};

QTEST_MAIN(OfflineWindowTest)
#include "offline_window_test.moc"
