// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `--screenshot FILE.png [--route KEY] [--query TEXT]`: waits until start-up
// has settled (the announcement fetched; in demo mode also the login and the
// harvest), shows the route's view if one was asked for (Search and Timeline:
// over the open archive, the search for TEXT), lets its images load, saves a
// PNG of the window and quits the application with 0 (1 when the picture
// could not be written or nothing settled within two minutes).
#include <QElapsedTimer>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

namespace tessaly {

class AppController;

// True while some Image or Loader under `item` is still loading.
bool images_loading(QQuickItem* item);

class ScreenshotRun : public QObject {
  Q_OBJECT

 public:
  // With `demo`, the run first clicks GetContent and waits for the login and
  // the harvest to finish.
  ScreenshotRun(AppController& app, QQuickWindow& window, QString file, QString route, bool demo = false,
                QString query = {});
  void begin();

 private:
  void tick();
  void show_route();
  // Saves the window and quits: 0 when it was saved after settling.
  void shoot(bool settled);

  AppController& app_;
  QQuickWindow& window_;
  QString file_;
  QString route_;
  bool demo_;
  QString query_;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer images_clock_;
  enum class Stage {
    waiting_for_start,
    waiting_for_harvest,
    waiting_for_view,
    waiting_for_images
  } stage_ = Stage::waiting_for_start;
  int quiet_ticks_ = 0;
};

}  // namespace tessaly
