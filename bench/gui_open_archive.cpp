// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a large archive in the window: builds an archive of 100 000 items
// in a scratch output directory, starts the whole window (Main.qml) and opens
// the archive offline as the login page's button does, then prints the time
// until the dashboard is shown and the window's memory with it open.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QUICK_BACKEND=rhi
//     build/bin/bench_gui_open_archive [--items N]
//
// Then opens 全部动态 (every archived item) and scrolls it through a few
// thousand rows a frame at a time, printing the time until its first page
// is there and the longest frame while scrolling.
//
// Goals: the dashboard within 1.5 s, 全部动态's first page within 300 ms,
// no frame over 50 ms while scrolling, memory at most 300 MB.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "export/output_dir.hpp"
#include "store/archive.hpp"
#include "views/all_items_model.hpp"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

double rss_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return -1;
}

// CPU seconds of the whole process and of the calling (GUI) thread: on a
// shared machine the wall time says little on its own.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Items made by a Loader or a delegate are found along the visual tree only.
QQuickItem* item_named(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = item_named(child, name)) return found;
  return nullptr;
}

int arg_int(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::stoi(argv[i + 1]);
  return fallback;
}

// Items like a feed's: a few lines of text, up to three pictures, a comment
// on every third, 300 authors.
void build_archive(const fs::path& file, const Endpoints& e, int items) {
  Archive archive(file, ArchiveAccess::write);
  archive.set_owner("20240601", "小岛日记");
  const std::int64_t run = archive.begin_harvest(HarvestMode::first);
  const DateTime top = make_datetime(2024, 6, 1, 12, 0);
  for (int offset = 0; offset < items; offset += 100) {
    StoredPage page;
    page.offset = offset;
    for (int n = offset; n < std::min(items, offset + 100); ++n) {
      auto m = std::make_shared<Message>();
      m->user = make_user(e, std::to_string(100000 + n % 300), "好友" + std::to_string(n % 300));
      m->type = "来自手机";
      m->time = top - std::chrono::minutes(17 * n);
      const std::string text = "今天天气很好，我们去公园散步\n看了电影，心情不错 #" + std::to_string(n);
      m->content = "今天天气很好，我们去公园散步 看了电影，心情不错 #" + std::to_string(n);
      FeedItem item;
      for (int p = 0; p < n % 4; ++p)
        item.pictures.push_back("http://127.0.0.1:9/psc/" + std::to_string(n) + "_" + std::to_string(p));
      if (!item.pictures.empty()) m->images = item.pictures.front();
      if (n % 3 == 0) m->comment = std::make_shared<Comment>(Comment{m->user, m->time, "好友1 ：赞"});
      item.message = m;
      item.time_text = format_datetime_seconds(*m->time);
      item.text = text;
      page.people.push_back(m->user);
      page.items.push_back(std::move(item));
    }
    page.reaches_end = offset + 100 >= items;
    archive.store_page(run, page);
  }
  archive.complete_cycle(run);
  archive.end_harvest(run, RunOutcome::complete, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int items = arg_int(argc, argv, "--items", 100000);
  const fs::path dir = fs::temp_directory_path() / ("tessaly-bench-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);

  AppOptions options;
  // Nothing leaves the machine: the announcement and the quotation fail at once.
  options.settings.endpoints.announcement_url = "http://127.0.0.1:9/announcement.md";
  options.settings.endpoints.quote_url = "http://127.0.0.1:9/hitokoto/";
  options.client_store_file = QString::fromStdString((dir / "client.ini").string());
  build_archive(Archive::file_in(base_directory() / "20240601"), options.settings.endpoints, items);
  std::printf("archive of %d items: %.1f MB\n", items,
              double(fs::file_size(Archive::file_in(base_directory() / "20240601"))) / 1e6);

  QQuickStyle::setStyle(QStringLiteral("Material"));
  QGuiApplication gui(argc, argv);
  AppController app(options);
  WindowHost host(app);
  QQuickWindow* window = host.load();
  if (!window) return 1;
  window->show();
  const double before = rss_mb("VmRSS:");

  QElapsedTimer clock;
  double opened_ms = -1;
  double cpu_at_click = 0, gui_cpu_at_click = 0, cpu_ms = 0, gui_cpu_ms = 0;
  // 全部动态: the first page, then a scroll of 60 px a frame for 400 frames.
  double first_page_ms = -1;
  double first_page_cpu_ms = 0;
  double all_cpu_start = 0;
  int rows_reached = 0;
  double longest_frame_ms = 0;
  int frames = 0;
  QElapsedTimer frame_clock;
  QElapsedTimer all_clock;
  const auto finish = [&] {
    std::printf(
        "全部动态: first page after %.0f ms (goal 300; %.0f ms CPU in all); %d frames scrolled to row %d, "
        "longest %.1f ms (goal 50)\n",
        first_page_ms, first_page_cpu_ms, frames, rows_reached, longest_frame_ms);
    std::printf("memory with 全部动态 scrolled: %.0f MB, peak %.0f MB (goal 300)\n", rss_mb("VmRSS:"),
                rss_mb("VmHWM:"));
    const bool ok =
        opened_ms <= 1500 && first_page_ms <= 300 && longest_frame_ms <= 50 && rss_mb("VmRSS:") <= 300;
    gui.exit(ok ? 0 : 1);
  };
  const std::function<void()> scroll_step = [&] {
    QQuickItem* list = item_named(window->contentItem(), QStringLiteral("all_items_list"));
    if (!list || frames >= 400) return finish();
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10.0),
                              Q_ARG(qreal, list->property("contentY").toReal() + 10.0));
    rows_reached = std::max(rows_reached, row);
    if (frames > 0) longest_frame_ms = std::max(longest_frame_ms, double(frame_clock.nsecsElapsed()) / 1e6);
    frame_clock.start();
    ++frames;
    list->setProperty("contentY", list->property("contentY").toReal() + 60);
    QObject::connect(window, &QQuickWindow::frameSwapped, &gui, scroll_step, Qt::SingleShotConnection);
  };
  const auto open_all_items = [&] {
    all_clock.start();
    all_cpu_start = process_cpu_ms();
    app.changeRoute(QStringLiteral("AllItems"));
    auto* model = qobject_cast<AllItemsModel*>(app.view());
    if (!model) return gui.exit(3);
    QObject::connect(model, &AllItemsModel::pageLoaded, &gui, [&](int page) {
      if (page != 0 || first_page_ms >= 0) return;
      first_page_ms = double(all_clock.nsecsElapsed()) / 1e6;
      first_page_cpu_ms = process_cpu_ms() - all_cpu_start;
      QTimer::singleShot(500, &gui, scroll_step);
    });
  };
  QObject::connect(&app, &AppController::viewChanged, [&] {
    if (opened_ms < 0 && app.view_kind() == AppController::ViewKind::Dashboard) {
      opened_ms = double(clock.nsecsElapsed()) / 1e6;
      cpu_ms = process_cpu_ms() - cpu_at_click;
      gui_cpu_ms = thread_cpu_ms() - gui_cpu_at_click;
      // Let the dashboard draw a few frames before measuring.
      QTimer::singleShot(1000, &gui, [&] {
        std::printf("dashboard of the %d-item archive shown after %.0f ms (goal 1500)\n", items, opened_ms);
        std::printf("CPU until then: %.0f ms in all, %.0f ms of it on the GUI thread\n", cpu_ms, gui_cpu_ms);
        std::printf("memory: %.0f MB before opening, %.0f MB with it open, peak %.0f MB (goal 300)\n", before,
                    rss_mb("VmRSS:"), rss_mb("VmHWM:"));
        open_all_items();
      });
    }
  });
  QTimer::singleShot(200, &gui, [&] {
    cpu_at_click = process_cpu_ms();
    gui_cpu_at_click = thread_cpu_ms();
    clock.start();
    app.openArchive(QStringLiteral("20240601"));
  });
  QTimer::singleShot(60000, &gui, [&] { gui.exit(2); });
  const int status = QGuiApplication::exec();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return status;
}
