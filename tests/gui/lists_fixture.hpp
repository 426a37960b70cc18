// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared helpers of the list view and picture wall tests: a loopback picture
// server, records, and a window that hosts one view.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/window_host.hpp"
#include "core/settings.hpp"
#include "model/content_state.hpp"
#include "core/datetime.hpp"
#include "model/records.hpp"

namespace lists_test {

// A JPEG of the given size, filled with a colour derived from `seed`, so that
// every picture's bytes differ.
inline std::string jpeg_bytes(int seed, int width = 64, int height = 48) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((seed * 37) % 360, 180, 200));
  QPainter painter(&image);
  painter.setPen(Qt::white);
  painter.drawText(4, 20, QString::number(seed));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

// Serves /img/<n>.jpg (distinct bytes per n), /big/<n>.jpg (1200 x 900) and
// /g (avatars) on 127.0.0.1.
class PictureServer {
 public:
  PictureServer() {
    server_.Get(R"(/img/(\d+)\.jpg)", [this](const httplib::Request& request, httplib::Response& response) {
      ++picture_requests_;
      const int n = std::stoi(request.matches[1]);
      {
        std::lock_guard lock(mutex_);
        ++requests_of_[n];
      }
      response.set_content(picture(n), "image/jpeg");
    });
    server_.Get(R"(/big/(\d+)\.jpg)", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(jpeg_bytes(std::stoi(request.matches[1]), 1200, 900), "image/jpeg");
    });
    server_.Get("/g", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(jpeg_bytes(999, 100, 100), "image/jpeg");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind on; connections wait in its backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PictureServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(int n) const { return base() + "/img/" + std::to_string(n) + ".jpg"; }
  // A 1200 x 900 picture.
  std::string big_url(int n) const { return base() + "/big/" + std::to_string(n) + ".jpg"; }
  std::string picture(int n) {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(n);
    if (it == cache_.end()) it = cache_.emplace(n, jpeg_bytes(n)).first;
    return it->second;
  }
  int picture_requests() const { return picture_requests_; }
  // How often /img/<n>.jpg was asked for.
  int requests_of(int n) {
    std::lock_guard lock(mutex_);
    const auto it = requests_of_.find(n);
    return it == requests_of_.end() ? 0 : it->second;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<int, std::string> cache_;
  std::map<int, int> requests_of_;
  std::atomic<int> picture_requests_{0};
};

// Endpoints whose avatar host is the loopback server: no test reaches out.
inline tessaly::Endpoints local_endpoints(const PictureServer& server) {
  tessaly::Endpoints endpoints = tessaly::default_endpoints();
  endpoints.avatar_host = server.base();
  endpoints.profile_host = "https://profile.invalid";
  return endpoints;
}

inline tessaly::MessagePtr message(tessaly::UserPtr author, int day, std::string content,
                                   std::optional<std::string> images = std::nullopt,
                                   std::optional<std::string> comment = std::nullopt) {
  auto m = std::make_shared<tessaly::Message>();
  m->user = std::move(author);
  m->time = tessaly::make_datetime(2024, 3, static_cast<unsigned>(day), 10, 20, 30);
  m->content = std::move(content);
  m->images = std::move(images);
  if (comment) {
    m->comment = std::make_shared<tessaly::Comment>();
    m->comment->content = std::move(comment);
  }
  return m;
}

// Every item below `root` whose objectName is `name`, in tree order.
inline QList<QQuickItem*> find_items(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  if (!root) return found;
  if (root->objectName() == name) found.append(root);
  for (QQuickItem* child : root->childItems()) found.append(find_items(child, name));
  return found;
}

inline QList<QQuickItem*> find_visible_items(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  for (QQuickItem* item : find_items(root, name))
    if (item->isVisible()) found.append(item);
  return found;
}

inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
  const auto found = find_items(root, name);
  return found.isEmpty() ? nullptr : found.front();
}

// The tiles the grid has built and shows, by position.
inline QList<QQuickItem*> built_tiles(QQuickItem* grid) {
  QList<QQuickItem*> tiles;
  auto* content = grid->property("contentItem").value<QQuickItem*>();
  for (QQuickItem* child : content->childItems())
    if (child->isVisible() && child->property("imageUrl").isValid()) tiles << child;
  std::sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  return tiles;
}

// Every tile in the grid's view shows its picture.
inline bool shown_tiles_ready(QQuickItem* grid) {
  const qreal top = grid->property("contentY").toReal();
  int shown = 0;
  for (QQuickItem* tile : built_tiles(grid)) {
    if (tile->y() + tile->height() <= top || tile->y() >= top + grid->height()) continue;
    ++shown;
    if (tile->property("contentItem").value<QQuickItem*>()->property("status").toInt() != 1) return false;
  }
  return shown > 0;
}

// A window (1200 x 700, the window's minimum) holding one view:
// "ListPage" with `container`, "PictureWall" with `wall` or "DashboardView"
// with `dashboard`. Views that call the application controller reach the
// newest AppController the test made. Pictures load through the window's own
// network setup.
class ViewWindow {
 public:
  ViewWindow(const QString& type, const char* property, QObject* view) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->setNetworkAccessManagerFactory(&network_);
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Tessaly\n"
                                     "ApplicationWindow { width: 1200; height: 700; visible: true\n"
                                     "  property alias view: content\n"
                                     "  %1 { id: content; objectName: \"view\"; anchors.fill: parent;"
                                     " anchors.margins: 20 } }")
                          .arg(type)
                          .toUtf8(),
                      QUrl());
    root_ = component.create();
    if (!root_) qWarning() << component.errorString();
    window_ = qobject_cast<QQuickWindow*>(root_);
    if (view_item()) view_item()->setProperty(property, QVariant::fromValue(view));
  }
  ~ViewWindow() {
    delete root_;
    engine_.reset();
  }

  bool ok() const { return window_ != nullptr; }
  QQuickWindow* window() const { return window_; }
  QQuickItem* view_item() const { return root_ ? root_->property("view").value<QQuickItem*>() : nullptr; }
  QQuickItem* item(const QString& name) const { return find_item(window_->contentItem(), name); }
  QQmlEngine* engine() const { return engine_.get(); }

  // A left click at the centre of `item`.
  void click(QQuickItem* item) const {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  void click_at(QPoint point) const { QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, point); }

 private:
  tessaly::TimeLimitedNetworkFactory network_{std::chrono::seconds(30)};  // outlives the engine
  std::unique_ptr<QQmlEngine> engine_;
  QObject* root_ = nullptr;
  QQuickWindow* window_ = nullptr;
};

}  // namespace lists_test
