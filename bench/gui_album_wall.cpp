// SPDX-License-Identifier: GPL-3.0-or-later
// Album wall driver: an archive with one album of 5 000 saved photos (each
// its own file), read as the 相册 view reads it, opened, and scrolled from
// top to bottom one step per frame. Prints the time to read the album from
// the archive, the time to the wall's first frame, the frame times while
// scrolling and the peak memory.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QUICK_BACKEND=rhi
//     build/bin/bench_gui_album_wall [--photos N] [--step PX]
//
// Goals: the album read within 1 s (on a worker in the window), the first
// frame within 300 ms, frames while scrolling at a median of 17 ms or less,
// peak memory under 400 MB.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "store/album_state.hpp"
#include "store/archive.hpp"
#include "views/albums_view_model.hpp"
#include "views/background_jobs.hpp"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

int arg_int(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::stoi(argv[i + 1]);
  return fallback;
}

// One album of `count` photos, each saved as albums/<folder>/<n>.jpg.
void write_album(const std::filesystem::path& dir, int count) {
  Archive archive(Archive::file_in(dir), ArchiveAccess::write);
  sql::Db& db = archive.database();
  prepare_album_tables(db);
  Album album;
  album.id = "a";
  album.name = "很多照片";
  album.photo_count = count;
  store_album_list(db, {album});
  std::vector<AlbumPhoto> photos;
  for (int i = 0; i < count; ++i) {
    AlbumPhoto p;
    p.key = std::to_string(i);
    p.description = "照片 " + p.key;
    p.uploaded = make_datetime(2024, 1 + unsigned(i % 12), 1 + unsigned(i % 28), 8, i % 60);
    p.url = "http://img.test/" + p.key + ".jpg";
    photos.push_back(std::move(p));
  }
  store_photo_page(db, "a", 0, photos, count, true);
  const std::string folder = stored_albums(db).front().folder;
  std::filesystem::create_directories(dir / "albums" / folder);
  for (int i = 0; i < count; ++i) {
    const std::string local = "albums/" + folder + "/" + std::to_string(i) + ".jpg";
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 37 % 360, 120, 220));
    image.save(QString::fromStdString((dir / local).string()), "JPG", 80);
    record_media_saved(db, "a", std::to_string(i), local);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = arg_int(argc, argv, "--photos", 5000);
  const int step = arg_int(argc, argv, "--step", 200);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QGuiApplication app(argc, argv);

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaly-bench-album-wall";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  write_album(dir, count);

  QElapsedTimer clock;
  clock.start();
  std::vector<AlbumCard> cards = read_album_cards(Archive::file_in(dir));
  const qint64 read_ms = clock.elapsed();

  StatusLog log;
  BackgroundJobs jobs;
  AlbumsViewModel albums(jobs, log);
  albums.set_albums(std::move(cards));

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport QtQuick.Controls\nimport Tessaly\n"
      "ApplicationWindow { width: 1200; height: 700; visible: true\n"
      "  property alias view: view\n"
      "  AlbumsView { id: view; anchors.fill: parent; anchors.margins: 20 } }",
      QUrl());
  std::unique_ptr<QObject> root(component.create());
  if (!root) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  auto* view = root->property("view").value<QQuickItem*>();
  view->setProperty("albums", QVariant::fromValue(&albums));

  // The window has drawn its grid of albums before the album is opened, as
  // when the user clicks a card.
  {
    int swaps = 0;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] { ++swaps; });
    QElapsedTimer wait;
    wait.start();
    while (swaps < 2 && wait.elapsed() < 10000) {
      window->update();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QObject::disconnect(c);
  }

  clock.restart();
  albums.openAlbum(0);
  QQuickItem* grid = view->findChild<QQuickItem*>(QStringLiteral("photo_grid"));
  qint64 first_frame_ms = -1;
  qint64 last_frame = -1;
  std::vector<qint64> frame_times;
  bool done = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
    const qint64 now = clock.elapsed();
    if (first_frame_ms < 0) first_frame_ms = now;
    if (last_frame >= 0) frame_times.push_back(now - last_frame);
    last_frame = now;
    const qreal end = grid->property("contentHeight").toReal() - grid->height();
    const qreal y = grid->property("contentY").toReal();
    if (y >= end) {
      done = true;
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
      return;
    }
    grid->setProperty("contentY", std::min(end, y + step));
  });
  QTimer::singleShot(600000, &app, [&] { QCoreApplication::quit(); });
  app.exec();

  std::vector<qint64> sorted = frame_times;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t frames = sorted.size();
  std::printf("photos: %d, grid count %d, step %d px per frame\n", count, grid->property("count").toInt(),
              step);
  std::printf("album read from the archive in %lld ms (goal <= 1000)\n", static_cast<long long>(read_ms));
  std::printf("first frame of the wall: %lld ms (goal <= 300)\n", static_cast<long long>(first_frame_ms));
  std::printf(
      "scrolled to the end: %s; frames %zu, median %lld ms (goal <= 17), p99 %lld ms, worst %lld ms\n",
      done ? "yes" : "NO (gave up)", frames, static_cast<long long>(frames ? sorted[frames / 2] : 0),
      static_cast<long long>(frames ? sorted[std::min(frames - 1, frames * 99 / 100)] : 0),
      static_cast<long long>(frames ? sorted.back() : 0));
  std::printf("peak memory: %.1f MB (goal < 400)\n", peak_rss_mb());
  root.reset();
  jobs.stop_all_and_join();
  std::filesystem::remove_all(dir);
  return done ? 0 : 1;
}
