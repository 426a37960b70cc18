// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network manager behind the pictures QML loads itself (the picture
// wall, the lists, the big-image dialog): every request has a time limit and
// a size limit, is sent without HTTP pipelining, and pictures already fetched
// come from memory.
//
// Qt's picture loader asks for pipelining. A server that does not answer
// pipelined requests (many close the connection after the first) makes the
// manager send them again on a new connection, so the same address was
// fetched two or three times, and one could wait for the server's keep-alive
// time-out before that.
//
// With a gate that says offline, every http(s) request fails at once with
// nothing sent and no host name looked up (network_gate.hpp).
#include <QNetworkAccessManager>
#include <chrono>

#include "app/network_gate.hpp"

namespace tessaly {

struct WindowNetworkLimits {
  std::chrono::milliseconds transfer_time{30000};  // without a byte arriving
  qint64 answer_bytes = 64LL << 20;                // a larger answer is abandoned
  qint64 cache_bytes = 48LL << 20;                 // pictures kept in memory
};

class WindowNetworkManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  // `gate` (optional) must outlive the manager.
  explicit WindowNetworkManager(const WindowNetworkLimits& limits, NetworkGate* gate = nullptr,
                                QObject* parent = nullptr);

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* outgoing) override;

 private:
  qint64 answer_bytes_;
  NetworkGate* gate_;
};

}  // namespace tessaly
