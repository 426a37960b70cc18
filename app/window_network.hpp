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
#include <QNetworkAccessManager>
#include <chrono>

namespace tessaly {

struct WindowNetworkLimits {
  std::chrono::milliseconds transfer_time{30000};  // without a byte arriving
  qint64 answer_bytes = 64LL << 20;                // a larger answer is abandoned
  qint64 cache_bytes = 48LL << 20;                 // pictures kept in memory
};

class WindowNetworkManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  explicit WindowNetworkManager(const WindowNetworkLimits& limits, QObject* parent = nullptr);

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* outgoing) override;

 private:
  qint64 answer_bytes_;
};

}  // namespace tessaly
