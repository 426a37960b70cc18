// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the content modules' views on a large archive: builds an archive
// of 2 000 说说 (three pictures, five comments with a reply each) and 5 000
// board messages (a reply each) in a scratch output directory, opens it in
// the whole window (Main.qml) and then 说说全文 and 留言板 in turn, printing
// for each the time until its list is there, the GUI thread's CPU time
// meanwhile, and the longest frame while it is scrolled a frame at a time.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QUICK_BACKEND=rhi
//     build/bin/bench_gui_module_views [--posts N] [--messages N]
//
// Goals: each list within 1 s, under 100 ms of it on the GUI thread, no
// frame over 50 ms while scrolling. On a busy machine the wall times say
// little: the GUI thread's CPU time per frame is printed beside them.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "export/output_dir.hpp"
#include "store/archive.hpp"
#include "store/board_state.hpp"
#include "store/posts_state.hpp"
#include "views/module_list_model.hpp"

// Pulls in the statically linked QML plugin, so the engine can find its types. The macro has to
// stand at global scope, outside any namespace.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

// Time of the newest entry, in seconds. Posts step back an hour each and messages ten minutes, so
// post 2 lies at 1779992800 and a higher number is always older.
constexpr long long kTop = 1780000000;

// This clock counts the calling thread alone, so work on other threads and time spent waiting are
// left out. Both readings of a difference must be taken on the same thread, here the GUI thread.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Depth first, through the visual children and not the QObject ones, since an item shown inside
// another needn't be owned by it. Gives null if no item has the name.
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

PostToStore post(int n) {
  PostToStore entry;
  PostRecord& p = entry.post;
  p.tid = "tid" + std::to_string(n);
  p.created_time = kTop - 3600LL * n;
  p.content = "今天天气很好，我们去公园散步\n看了电影，心情不错 #" + std::to_string(n);
  for (int i = 0; i < 3; ++i) {
    PostPicture picture;
    picture.large = "http://127.0.0.1:9/post/" + std::to_string(n) + "_" + std::to_string(i) + ".jpg";
    p.pictures.push_back(picture);
  }
  // Comments come one minute after the post and replies two, computed from created_time, which
  // must be set by then. The comment count set below repeats this loop's bound.
  for (int c = 0; c < 5; ++c)
    p.comments.push_back({std::to_string(c + 1),
                          "10001",
                          "小林",
                          "好看 " + std::to_string(c),
                          *p.created_time + 60,
                          {},
                          {{"r", "20240601", "小岛日记", "谢谢", *p.created_time + 120}}});
  p.comment_count = 5;
  entry.comments_whole = true;
  return entry;
}

// Senders repeat after 300 messages, so numbers 5 and 305 share uin and nickname; numbers 0, 10,
// 20 and so on are secret.
BoardMessage message(int n) {
  BoardMessage m;
  m.id = std::to_string(n);
  m.uin = std::to_string(100000 + n % 300);
  m.nickname = "好友" + std::to_string(n % 300);
  m.text = "第 " + std::to_string(n) + " 条留言\n第二行";
  m.markup = m.text;
  m.time = kTop - 600LL * n;
  m.secret = n % 10 == 0;
  BoardEntry reply;
  reply.uin = "20240601";
  reply.nickname = "小岛日记";
  reply.text = reply.markup = "谢谢";
  reply.time = *m.time + 60;
  m.replies = {reply};
  return m;
}

// Writes pages of up to 100 entries. With 250 posts the pages start at 0, 100 and 200; the last
// holds 50, and only there does offset + 100 reach the total and set the final flag. The archive
// is closed on return, before the window opens it.
void build_archive(const fs::path& file, int posts, int messages) {
  Archive archive(file, ArchiveAccess::write);
  archive.set_owner("20240601", "小岛日记");
  prepare_posts_tables(archive);
  for (int offset = 0; offset < posts; offset += 100) {
    std::vector<PostToStore> page;
    for (int n = offset; n < std::min(posts, offset + 100); ++n) page.push_back(post(n));
    store_posts_page(archive, page, {HarvestMode::first, offset + 100, offset + 100 >= posts});
  }
  board_state::prepare(archive.database());
  for (int offset = 0; offset < messages; offset += 100) {
    std::vector<BoardMessage> page;
    for (int n = offset; n < std::min(messages, offset + 100); ++n) page.push_back(message(n));
    board_state::store_page(archive.database(), page, offset + 100);
  }
}

struct Figures {
  // Stays negative until a frame with the list has been seen, which report counts as a failure.
  double shown_ms = -1;
  double gui_cpu_ms = 0;
  double longest_frame_ms = 0;
  int frames = 0;
  double longest_frame_cpu_ms = 0;  // of the GUI thread
};

}  // namespace

int main(int argc, char** argv) {
  const int posts = arg_int(argc, argv, "--posts", 2000);
  const int messages = arg_int(argc, argv, "--messages", 5000);
  const fs::path dir = fs::temp_directory_path() / ("tessaly-bench-modules-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Comes before the archive is built and the application is created, so relative paths resolve
  // inside the scratch directory.
  fs::current_path(dir);

  AppOptions options;
  // Both addresses point at this machine, so these two requests don't depend on an outside
  // network.
  options.settings.endpoints.announcement_url = "http://127.0.0.1:9/announcement.md";
  options.settings.endpoints.quote_url = "http://127.0.0.1:9/hitokoto/";
  options.client_store_file = QString::fromStdString((dir / "client.ini").string());
  // The folder name is the account number that build_archive sets as owner and that openArchive is
  // given below; the three have to agree.
  build_archive(Archive::file_in(base_directory() / "20240601"), posts, messages);

  QQuickStyle::setStyle(QStringLiteral("Material"));
  QGuiApplication gui(argc, argv);
  AppController app(options);
  WindowHost host(app);
  QQuickWindow* window = host.load();
  if (!window) return 1;
  window->show();

  // Each pair holds the name openModuleView takes and the objectName by which item_named finds the
  // list to scroll.
  const std::vector<std::pair<QString, QString>> views{
      {QStringLiteral("Posts"), QStringLiteral("posts_list")},
      {QStringLiteral("Board"), QStringLiteral("board_list")}};
  std::vector<Figures> figures(views.size());
  // Index of the view being measured, shared by the callbacks below. They capture it and the
  // clocks by reference, which holds because the event loop runs inside main.
  std::size_t at = 0;
  QElapsedTimer clock;
  QElapsedTimer frame_clock;
  double gui_cpu_start = 0;
  double frame_cpu_start = 0;
  // Declared before its body because open_next and scroll_step lead to each other: a view is
  // opened, scrolled, and then the next one is opened.
  std::function<void()> open_next;

  const auto report = [&] {
    bool ok = true;
    for (std::size_t i = 0; i < views.size(); ++i) {
      const Figures& f = figures[i];
      std::printf(
          "%s: list shown after %.0f ms (goal 1000), %.0f ms CPU on the GUI thread (goal 100); "
          "%d frames scrolled, longest %.1f ms (goal 50), at most %.1f ms CPU on the GUI thread a frame\n",
          qPrintable(views[i].first), f.shown_ms, f.gui_cpu_ms, f.frames, f.longest_frame_ms,
          f.longest_frame_cpu_ms);
      // The longest CPU time of a frame is printed but takes no part in the verdict, unlike the
      // wall time of the longest frame.
      ok = ok && f.shown_ms >= 0 && f.shown_ms <= 1000 && f.gui_cpu_ms <= 100 && f.longest_frame_ms <= 50;
    }
    gui.exit(ok ? 0 : 1);
  };
  // Runs once per frame: it closes the measurement of the previous frame, moves the list and waits
  // for the next swap. After 300 steps it moves on to the next view, or to the report after the
  // last one.
  const std::function<void()> scroll_step = [&] {
    Figures& f = figures[at];
    QQuickItem* list = item_named(window->contentItem(), views[at].second);
    if (!list || f.frames >= 300) {
      ++at;
      return at < views.size() ? open_next() : report();
    }
    // The first step has no earlier frame to measure. The call that finds 300 frames returns
    // above, so 300 steps yield 299 measured intervals.
    if (f.frames > 0) {
      f.longest_frame_ms = std::max(f.longest_frame_ms, double(frame_clock.nsecsElapsed()) / 1e6);
      f.longest_frame_cpu_ms = std::max(f.longest_frame_cpu_ms, thread_cpu_ms() - frame_cpu_start);
    }
    frame_clock.start();
    frame_cpu_start = thread_cpu_ms();
    ++f.frames;
    list->setProperty("contentY", list->property("contentY").toReal() + 60);
    // Single shot, as each step connects anew; a lasting connection would pile up and scroll
    // several times a frame. With gui as context the step runs on the GUI thread even if the
    // render thread emits the signal, which thread_cpu_ms relies on.
    QObject::connect(window, &QQuickWindow::frameSwapped, &gui, scroll_step, Qt::SingleShotConnection);
  };
  open_next = [&] {
    // Both clocks start before the view is opened, so the work done inside openModuleView counts
    // towards the figures.
    clock.start();
    gui_cpu_start = thread_cpu_ms();
    app.openModuleView(views[at].first);
    auto* model = qobject_cast<ModuleListModel*>(app.view());
    if (!model) return gui.exit(3);
    // The signal tells that the model has its data, not that anything is drawn, so the time is
    // taken at the next swapped frame.
    QObject::connect(model, &ModuleListModel::read, &gui, [&] {
      // The first frame with the list in it.
      QObject::connect(
          window, &QQuickWindow::frameSwapped, &gui,
          [&] {
            figures[at].shown_ms = double(clock.nsecsElapsed()) / 1e6;
            figures[at].gui_cpu_ms = thread_cpu_ms() - gui_cpu_start;
            // The pause begins after both figures are taken and ends before scroll_step starts its
            // frame clock, so it enters neither.
            QTimer::singleShot(300, &gui, scroll_step);
          },
          Qt::SingleShotConnection);
    });
  };
  // Opening the module views changes the view as well, so the flag lets only the first arrival at
  // the dashboard start the measurements.
  QObject::connect(&app, &AppController::viewChanged, &gui, [&] {
    static bool opened = false;
    if (opened || app.view_kind() != AppController::ViewKind::Dashboard) return;
    opened = true;
    QTimer::singleShot(1000, &gui, open_next);
  });
  QTimer::singleShot(200, &gui, [&] { app.openArchive(QStringLiteral("20240601")); });
  // Limit for the whole run, so a list that never appears can't hang it. Exit status 2 means this
  // limit, 3 a view without a list model, 1 a missed goal or a window that didn't load.
  QTimer::singleShot(120000, &gui, [&] { gui.exit(2); });
  const int status = QGuiApplication::exec();
  // Steps out of the scratch directory first, so the process isn't left in a directory that no
  // longer exists.
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return status;
}
