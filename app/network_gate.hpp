// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the window may use the network. While an archive is open without
// a login the window is offline and sends nothing at all: the network
// manager QML loads pictures through (window_network.hpp) and the rounded
// image provider refuse every http(s) address before any host name is
// looked up, and the controller fetches neither the announcement nor the
// quotation. Counts what was sent and what was refused (tests read them).
// Safe from any thread.
#include <atomic>
#include <QString>

namespace tessaly {

class NetworkGate {
 public:
  bool offline() const { return offline_.load(); }
  void set_offline(bool offline) { offline_.store(offline); }

  // True when `url` may be fetched now; counts the answer either way.
  // Addresses on the machine (file:, qrc:, data:) always pass.
  bool admit(const QString& url) {
    const bool network = url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                         url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    if (!network) return true;
    if (offline_.load()) {
      ++refused_;
      return false;
    }
    ++sent_;
    return true;
  }
  int sent() const { return sent_.load(); }
  int refused() const { return refused_.load(); }

 private:
  std::atomic<bool> offline_{false};
  std::atomic<int> sent_{0};
  std::atomic<int> refused_{0};
};

}  // namespace tessaly
