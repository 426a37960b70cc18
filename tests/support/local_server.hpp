// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTP server on 127.0.0.1 for tests that need answers the zone
// simulator does not give (odd headers, redirects, stalls). Register
// handlers on server() before start(); stop() (or the destructor) ends it.
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace tessaly::test {

class LocalServer {
 public:
  LocalServer();
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds to a free port on 127.0.0.1 and serves in the background.
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 that nobody listens on (bound, then released).
int unused_port();

}  // namespace tessaly::test
