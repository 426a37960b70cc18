// SPDX-License-Identifier: GPL-3.0-or-later
// Picture wall driver: opens the wall with 10 000 pictures served by the zone
// simulator, scrolls it from top to bottom one step per frame, and prints
// the time to the first frame beside the time until every tile of the first
// screen shows its picture, frame times, peak memory, how many pictures were
// fetched and how many of them more than once (none should be).
//
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QUICK_BACKEND=rhi
//     build/bin/bench_gui_picture_wall [--pictures N] [--step PX]
//
// Goals: first frame within 300 ms, no picture requested twice, peak memory
// under 400 MB. With WALL_DEBUG set, the first requests and every repeated
// address are listed on stderr.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "app/window_host.hpp"
#include "model/content_state.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "views/background_jobs.hpp"
#include "views/picture_wall_model.hpp"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Peak resident set size in MB (Linux); -1 elsewhere.
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

double current_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

int arg_int(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::stoi(argv[i + 1]);
  return fallback;
}

// Every visible tile of the grid shows its picture; `shown` gets how many
// tiles are in view.
bool shown_pictures_ready(QQuickItem* grid, int& shown_tiles) {
  auto* content = grid->property("contentItem").value<QQuickItem*>();
  const qreal top = grid->property("contentY").toReal();
  const qreal bottom = top + grid->height();
  int ready = 0, shown = 0;
  for (QQuickItem* tile : content->childItems()) {
    if (!tile->property("imageUrl").isValid()) continue;  // not a tile
    if (!tile->isVisible() || tile->y() + tile->height() <= top || tile->y() >= bottom) continue;
    ++shown;
    auto* face = tile->property("contentItem").value<QQuickItem*>();
    if (face && face->property("status").toInt() == 1)
      ++ready;  // Image.Ready
    else if (qEnvironmentVariableIsSet("WALL_DEBUG"))
      std::fprintf(stderr, "not ready: %s at %g,%g %gx%g status %d url %s\n", tile->metaObject()->className(),
                   tile->x(), tile->y(), tile->width(), tile->height(),
                   face ? face->property("status").toInt() : -1,
                   qPrintable(tile->property("imageUrl").toString()));
  }
  if (qEnvironmentVariableIsSet("WALL_DEBUG")) std::fprintf(stderr, "shown %d ready %d\n", shown, ready);
  shown_tiles = shown;
  return shown > 0 && ready == shown;
}

}  // namespace

int main(int argc, char** argv) {
  const int picture_count = arg_int(argc, argv, "--pictures", 10000);
  const int step = arg_int(argc, argv, "--step", 300);

  QQuickStyle::setStyle(QStringLiteral("Material"));
  QGuiApplication app(argc, argv);

  sim::ZoneSimulator simulator;
  simulator.start();
  const std::string origin = simulator.origin();

  ContentState state;
  StatusLog log;
  BackgroundJobs jobs;
  state.all_messages.reserve(static_cast<std::size_t>(picture_count));
  for (int i = 0; i < picture_count; ++i) {
    auto m = std::make_shared<Message>();
    m->time = make_datetime(2024, 1 + unsigned(i % 12), 1 + unsigned(i % 28), 8, i % 60, 0);
    m->content = "picture " + std::to_string(i);
    m->images = origin + "/qzone_pic/1/" + std::to_string(i) + "/s&ek=1&kp=1";
    state.all_messages.push_back(std::move(m));
  }

  TimeLimitedNetworkFactory network(std::chrono::seconds(30));
  QQmlEngine engine;
  engine.setNetworkAccessManagerFactory(&network);
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent window_component(&engine);
  // Like the program's window, the base window already shows round-cornered
  // panels, text, buttons and a picture before the wall is opened, so the
  // renderer has met those kinds of drawing before the wall's first frame.
  window_component.setData(
      "import QtQuick\nimport QtQuick.Controls\n"
      "ApplicationWindow { width: 1200; height: 700; visible: true\n"
      "  property alias host: host\n"
      "  Rectangle { anchors.fill: parent; anchors.margins: 10; radius: 10; color: \"#fafafa\"\n"
      "    Column { Image { source: \"qrc:/assets/logo.png\"; width: 80; height: 80 }\n"
      "             Label { text: \"照片墙\" } Button { text: \"获取内容\" } } }\n"
      "  Item { id: host; anchors.fill: parent; anchors.margins: 20 } }",
      QUrl());
  std::unique_ptr<QObject> root(window_component.create());
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(window_component.errorString()));
    return 1;
  }
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  auto* host = root->property("host").value<QQuickItem*>();

  // The window is up and has drawn once before the wall is opened, as when
  // the user clicks the tab.
  {
    int swaps = 0;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] { ++swaps; });
    QElapsedTimer wait;
    wait.start();
    // The first frame, then (once the logo has had time to arrive) a second.
    while (swaps < 1 && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (wait.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int seen = swaps;
    window->update();
    while (swaps == seen && wait.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::disconnect(c);
  }
  const double rss_before = current_rss_mb();

  QQmlComponent wall_component(&engine);
  wall_component.setData("import Tessaly\nPictureWall { anchors.fill: parent }", QUrl());

  QElapsedTimer clock;
  clock.start();
  auto* wall = new PictureWallModel(state, log, jobs);
  auto* view = qobject_cast<QQuickItem*>(wall_component.beginCreate(engine.rootContext()));
  if (!view) {
    std::fprintf(stderr, "%s\n", qPrintable(wall_component.errorString()));
    return 1;
  }
  view->setProperty("wall", QVariant::fromValue(wall));
  view->setParentItem(host);
  wall_component.completeCreate();
  const qint64 built_ms = clock.elapsed();
  auto* grid = view->property("grid").value<QQuickItem*>();

  // Where the first frame's time goes: the GUI thread's polish (the grid
  // builds its tiles there), then the render thread's sync and render.
  std::atomic<qint64> first_sync_ms{-1}, first_rendered_ms{-1}, first_swapped_ms{-1};
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [&] {
        qint64 expected = -1;
        first_swapped_ms.compare_exchange_strong(expected, clock.elapsed());
      },
      Qt::DirectConnection);
  QObject::connect(
      window, &QQuickWindow::beforeSynchronizing, window,
      [&] {
        qint64 expected = -1;
        first_sync_ms.compare_exchange_strong(expected, clock.elapsed());
      },
      Qt::DirectConnection);
  QObject::connect(
      window, &QQuickWindow::afterRendering, window,
      [&] {
        qint64 expected = -1;
        first_rendered_ms.compare_exchange_strong(expected, clock.elapsed());
      },
      Qt::DirectConnection);

  qint64 first_frame_ms = -1;
  qint64 pictures_shown_ms = -1;
  int first_screen_tiles = 0;
  std::vector<qint64> frame_times;
  qint64 last_frame = -1;
  bool scrolling = false;
  bool done = false;
  qreal content_end = 0;

  // frameSwapped comes from the render thread; the context object makes the
  // handler run on the GUI thread, where the grid may be touched.
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    const qint64 now = clock.elapsed();
    if (first_frame_ms < 0) first_frame_ms = now;
    if (scrolling && last_frame >= 0) frame_times.push_back(now - last_frame);
    last_frame = now;
    if (pictures_shown_ms < 0) {
      if (shown_pictures_ready(grid, first_screen_tiles)) {
        pictures_shown_ms = now;
        scrolling = true;
        content_end = grid->property("contentHeight").toReal() - grid->height();
      } else {
        window->update();
      }
      return;
    }
    if (!scrolling) return;
    const qreal y = grid->property("contentY").toReal();
    if (y >= content_end) {
      scrolling = false;
      done = true;
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
      return;
    }
    grid->setProperty("contentY", std::min(content_end, y + step));
  });
  // Give up after ten minutes whatever happens.
  QTimer::singleShot(600000, &app, [&] { QCoreApplication::quit(); });
  app.exec();

  const std::size_t frames = frame_times.size();
  const auto slow = std::count_if(frame_times.begin(), frame_times.end(), [](qint64 t) { return t > 50; });
  const qint64 worst = frames ? *std::max_element(frame_times.begin(), frame_times.end()) : 0;
  std::vector<qint64> sorted = frame_times;
  std::sort(sorted.begin(), sorted.end());
  const qint64 median = frames ? sorted[frames / 2] : 0;
  const qint64 p99 = frames ? sorted[std::min(frames - 1, frames * 99 / 100)] : 0;
  const auto picture_requests = simulator.requests_to("/qzone_pic/");
  const std::size_t requests = picture_requests.size();
  std::set<std::string> distinct;
  for (const auto& request : picture_requests) distinct.insert(request.path);
  const std::size_t repeated = requests - distinct.size();

  std::printf("renderer: %s\n", window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                                    ? "software"
                                    : "hardware interface (rhi)");
  std::printf("pictures on the wall: %d (grid count %d), step %d px per frame\n", wall->count(),
              grid->property("count").toInt(), step);
  std::printf("wall built (model + QML) in: %lld ms\n", static_cast<long long>(built_ms));
  std::printf(
      "time to first frame: %lld ms (goal <= 300); first screen of pictures complete (%d tiles): %lld ms\n",
      static_cast<long long>(first_swapped_ms.load()), first_screen_tiles,
      static_cast<long long>(pictures_shown_ms));
  std::printf(
      "first frame: sync began at %lld ms, rendered at %lld ms, swapped at %lld ms, seen by the GUI "
      "thread at %lld ms\n",
      static_cast<long long>(first_sync_ms.load()), static_cast<long long>(first_rendered_ms.load()),
      static_cast<long long>(first_swapped_ms.load()), static_cast<long long>(first_frame_ms));
  std::printf("scrolled to the end: %s\n", done ? "yes" : "NO (gave up)");
  std::printf("frames while scrolling: %zu, median %lld ms, p99 %lld ms, worst %lld ms, over 50 ms: %lld\n",
              frames, static_cast<long long>(median), static_cast<long long>(p99),
              static_cast<long long>(worst), static_cast<long long>(slow));
  std::printf("picture requests: %zu for %zu pictures (of %d on the wall); repeated requests: %zu (goal 0)\n",
              requests, distinct.size(), picture_count, repeated);
  std::printf("memory: before the wall %.1f MB, peak %.1f MB (goal < 400)\n", rss_before, peak_rss_mb());

  if (qEnvironmentVariableIsSet("WALL_DEBUG")) {
    std::map<std::string, std::vector<qint64>> times;
    for (const auto& request : picture_requests)
      times[request.path].push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(request.at - picture_requests.front().at)
              .count());
    for (const auto& [path, at] : times) {
      if (at.size() < 2) continue;
      std::fprintf(stderr, "repeated %s at", path.c_str());
      for (const qint64 ms : at) std::fprintf(stderr, " +%lld ms", static_cast<long long>(ms));
      std::fprintf(stderr, "\n");
    }
    for (std::size_t i = 0; i < picture_requests.size() && i < 40; ++i)
      std::fprintf(stderr, "request %s at +%lld ms\n", picture_requests[i].path.c_str(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              picture_requests[i].at - picture_requests.front().at)
                                              .count()));
  }
  delete view;
  delete wall;
  simulator.stop();
  return done ? 0 : 1;
}
