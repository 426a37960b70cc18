// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the window tests: a loopback HTTP server and finding
// controls of the loaded window by objectName.
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace tessaly::testing {

// An httplib server on 127.0.0.1 at a free port, listening on its own thread
// until destroyed.
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer() { stop(); }

  httplib::Server& server() { return server_; }

  // Binds and starts listening; returns the origin "http://127.0.0.1:<port>".
  std::string start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is only heard once the accept loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return origin();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A loopback address where nothing listens: connections are refused at once.
inline std::string unreachable_origin() {
  return "http://127.0.0.1:1";
}

// Searches the visual tree (items made by a Repeater or a Loader are not
// QObject children of their parent item), then the object tree.
inline QQuickItem* find_item_under(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  const auto children = item->childItems();
  for (QQuickItem* child : children) {
    if (QQuickItem* found = find_item_under(child, name)) return found;
  }
  return nullptr;
}

inline QQuickItem* find_item(QQuickWindow* window, const QString& name) {
  if (!window) return nullptr;
  if (QQuickItem* found = find_item_under(window->contentItem(), name)) return found;
  return window->findChild<QQuickItem*>(name);
}

// With TESSALY_TEST_SHOTS=<dir> set, saves the window as <dir>/<name>.png
// for a look at the views as the tests leave them.
inline void save_shot(QQuickWindow* window, const char* name) {
  const QString dir = qEnvironmentVariable("TESSALY_TEST_SHOTS");
  if (dir.isEmpty() || !window) return;
  window->grabWindow().save(dir + "/" + name + ".png");
}

inline QObject* find_object(QQuickWindow* window, const QString& name) {
  if (!window) return nullptr;
  return window->findChild<QObject*>(name);
}

}  // namespace tessaly::testing
