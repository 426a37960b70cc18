// SPDX-License-Identifier: GPL-3.0-or-later
// How the picture wall loads its pictures: each address is fetched once while
// the wall is scrolled to the end and back, and pictures on disk show without
// any warning from the QML that draws them.
#include <QDir>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "core/status_log.hpp"
#include "lists_fixture.hpp"
#include "views/background_jobs.hpp"
#include "views/picture_wall_model.hpp"
#include "qml_warnings.hpp"

using namespace tessaly;

namespace {

constexpr int kWait = 10000;

// Warnings and errors Qt reports while a test runs (the previous handler
// still prints them).
QStringList g_warnings;
QtMessageHandler g_previous_handler = nullptr;

void record_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg || type == QtCriticalMsg) g_warnings << message;
  if (g_previous_handler) g_previous_handler(type, context, message);
}

// Scrolls one screen at a time to the end and back to the top, waiting at
// each stop until every tile in view shows its picture.
void scroll_to_end_and_back(QQuickItem* grid) {
  QTRY_VERIFY_WITH_TIMEOUT(lists_test::shown_tiles_ready(grid), kWait);
  const qreal end = grid->property("contentHeight").toReal() - grid->height();
  QVERIFY(end > 4 * grid->height());
  const qreal screen = grid->height();
  auto stop_at = [grid](qreal y) {
    grid->setProperty("contentY", y);
    QTRY_VERIFY_WITH_TIMEOUT(lists_test::shown_tiles_ready(grid), kWait);
  };
  for (qreal y = screen; y < end; y += screen) stop_at(y);
  stop_at(end);
  for (qreal y = end - screen; y > 0; y -= screen) stop_at(y);
  stop_at(0);
}

}  // namespace

class PictureWallLoading : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;  // the views' jobs, joined when the test object goes away

  std::unique_ptr<lists_test::PictureServer> server_;

 private slots:
  void initTestCase() {
    QQuickStyle::setStyle("Material");
    server_ = std::make_unique<lists_test::PictureServer>();
    g_previous_handler = qInstallMessageHandler(record_warnings);
  }
  void cleanupTestCase() {
    qInstallMessageHandler(g_previous_handler);
    server_.reset();
  }
  void init() {
    tessaly::testing::fail_on_qml_warnings();
    g_warnings.clear();
  }

  // Reused tiles, the image loader's connections and pictures scrolled out
  // of view and back: none of them fetches an address a second time.
  void each_address_fetched_once_to_the_end_and_back() {
    constexpr int first = 70000, count = 120;
    ContentState state;
    StatusLog log;
    for (int i = 0; i < count; ++i)
      state.all_messages.push_back(lists_test::message(nullptr, 1 + i % 28, "p", server_->url(first + i)));
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    scroll_to_end_and_back(w.item("pictureGrid"));
    if (QTest::currentTestFailed()) return;

    QStringList repeated;
    for (int i = 0; i < count; ++i) {
      const int requests = server_->requests_of(first + i);
      QVERIFY2(requests > 0, qPrintable(QString("picture %1 was never fetched").arg(i)));
      if (requests > 1) repeated << QString("%1 (%2 times)").arg(i).arg(requests);
    }
    QVERIFY2(repeated.isEmpty(), qPrintable("fetched again: " + repeated.join(", ")));
  }

  // Pictures on disk arrive at once once they are in the image cache, as
  // when they scroll back into view.
  void pictures_on_disk_show_without_warnings() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ContentState state;
    StatusLog log;
    for (int i = 0; i < 60; ++i) {
      const std::string address = server_->url(80000 + i);
      const std::string file = QDir(dir.path()).filePath(QString("%1.jpg").arg(i)).toStdString();
      std::ofstream(file, std::ios::binary) << lists_test::jpeg_bytes(i, 400, 300);
      state.all_messages.push_back(lists_test::message(nullptr, 1 + i % 28, "p", address));
      state.local_pictures[address] = file;
    }
    auto* wall = new PictureWallModel(state, log, jobs);
    lists_test::ViewWindow w("PictureWall", "wall", wall);
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    scroll_to_end_and_back(w.item("pictureGrid"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    for (int i = 0; i < 60; ++i) QCOMPARE(server_->requests_of(80000 + i), 0);
  }
};

QTEST_MAIN(PictureWallLoading)
#include "picture_wall_loading.moc"
