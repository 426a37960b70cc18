// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/local_server.hpp"

#include <chrono>
#include <stdexcept>

namespace tessaly::test {

LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) {}

LocalServer::~LocalServer() {
  stop();
}

void LocalServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LocalServer: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() needs the accept loop to be running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

void LocalServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LocalServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int unused_port() {
  // Listen, then stop: stopping closes the listening socket and frees the port.
  LocalServer probe;
  probe.start();
  const int port = probe.port();
  probe.stop();
  return port;
}

}  // namespace tessaly::test
