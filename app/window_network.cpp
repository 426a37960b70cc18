// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_network.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "app/picture_memory_cache.hpp"

namespace tessaly {

WindowNetworkManager::WindowNetworkManager(const WindowNetworkLimits& limits, NetworkGate* gate,
                                           QObject* parent)
    : QNetworkAccessManager(parent), answer_bytes_(limits.answer_bytes), gate_(gate) {
  setTransferTimeout(static_cast<int>(limits.transfer_time.count()));
  setCache(new PictureMemoryCache(limits.cache_bytes, this));
}

QNetworkReply* WindowNetworkManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                   QIODevice* outgoing) {
  QNetworkRequest sent(request);
  // Offline: the request goes to an address that fails at once, locally.
  if (gate_ && !gate_->admit(request.url().toString())) sent.setUrl(QUrl(QStringLiteral("offline:refused")));
  sent.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
  // The cache holds only pictures, which do not change under their address:
  // one that is there is taken without asking the server again.
  if (!request.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid())
    sent.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, sent, outgoing);
  const qint64 limit = answer_bytes_;
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
    if (received > limit || total > limit) reply->abort();
  });
  return reply;
}

}  // namespace tessaly
