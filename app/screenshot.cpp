// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screenshot.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <cstdio>

#include "app/app_controller.hpp"

namespace tessaly {

namespace {
// Takes the screenshot by polling: begin() starts the timer, and each tick tests the current stage
// and moves on at most one. The stages run from start-up through the harvest (demo only) and the
// view to the images, after which shoot() saves the window and ends the application. A stage that
// opens a view returns at once, so the event loop runs before the next test. One clock limits the
// whole run, a second one the wait for images.
constexpr int kTickMs = 100;
constexpr qint64 kGiveUpMs = 120000;
constexpr qint64 kImageWaitMs = 20000;
}  // namespace

bool images_loading(QQuickItem* item) {
  if (!item) return false;
  // QQuickImageBase::Loading and QQuickLoader::Loading are both 2. An image
  // counts while its parent is shown: some views draw a hidden Image's
  // texture through another item.
  if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader")) &&
      item->property("status").toInt() == 2)
    return true;
  const auto children = item->childItems();
  for (QQuickItem* child : children) {
    // Other hidden children are skipped with all that lies below them, so a loader in a hidden
    // view does not hold up the run.
    if ((child->isVisible() || child->inherits("QQuickImageBase")) && images_loading(child)) return true;
  }
  return false;
}

ScreenshotRun::ScreenshotRun(AppController& app, QQuickWindow& window, QString file, QString route, bool demo,
                             QString query)
    : app_(app),
      window_(window),
      file_(std::move(file)),
      route_(std::move(route)),
      demo_(demo),
      query_(std::move(query)) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &ScreenshotRun::tick);
}

void ScreenshotRun::begin() {
  // The pointer out of the way, so that nothing shows a hover state.
  QCursor::setPos(window_.mapToGlobal(QPoint(window_.width() - 1, window_.height() - 1)));
  clock_.start();
  timer_.start();
}

void ScreenshotRun::tick() {
  if (clock_.elapsed() > kGiveUpMs) {
    std::fprintf(stderr, "tessaly: start-up did not settle within two minutes; saving the window as it is\n");
    shoot(false);
    return;
  }
  switch (stage_) {
    case Stage::waiting_for_start:
      if (!app_.settled()) return;
      if (demo_) {
        app_.changeRoute(QStringLiteral("GetContent"));
        stage_ = Stage::waiting_for_harvest;
        return;
      }
      show_route();
      stage_ = Stage::waiting_for_view;
      return;
    case Stage::waiting_for_harvest:
      // The count must have left zero too, so this stage cannot pass before a harvest has
      // finished.
      if (app_.harvests_finished() == 0 || !app_.settled()) return;
      // GetContent was already opened at the start of the demo and is not triggered a second time.
      if (route_ != QStringLiteral("GetContent")) show_route();
      stage_ = Stage::waiting_for_view;
      return;
    case Stage::waiting_for_view:
      if (!app_.settled()) return;
      stage_ = Stage::waiting_for_images;
      // Started here so that slow start-up does not use up the time allowed for images.
      images_clock_.start();
      return;
    case Stage::waiting_for_images:
      // Three quiet ticks in a row, or give up on slow images.
      quiet_ticks_ = images_loading(window_.contentItem()) ? 0 : quiet_ticks_ + 1;
      // One loading image resets the count to 0. Running out of image time still counts as
      // settled, so the exit code can be 0.
      if (quiet_ticks_ >= 3 || images_clock_.elapsed() > kImageWaitMs) shoot(true);
      return;
  }
}

void ScreenshotRun::show_route() {
  // These views have their own open calls; other keys go to changeRoute(), and an empty route
  // leaves the window as it is.
  if (route_ == QStringLiteral("Search"))
    app_.openSearch(query_);
  else if (route_ == QStringLiteral("Timeline"))
    app_.openTimeline();
  else if (route_ == QStringLiteral("AllPictures"))
    app_.openAllPictures();
  else if (AppController::is_module_view_key(route_))
    app_.openModuleView(route_);
  else if (!route_.isEmpty())
    app_.changeRoute(route_);
}

void ScreenshotRun::shoot(bool settled) {
  // Stopped first, so that no later tick can shoot again before the application quits.
  timer_.stop();
  const QImage image = window_.grabWindow();
  const bool ok = !image.isNull() && image.save(file_, "PNG");
  if (!ok) std::fprintf(stderr, "tessaly: cannot write %s\n", file_.toLocal8Bit().constData());
  QGuiApplication::exit(ok && settled ? 0 : 1);
}

}  // namespace tessaly
