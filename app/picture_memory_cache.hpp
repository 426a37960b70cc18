// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's network cache: the bytes of the pictures it fetched, kept in
// memory by address, so that a picture scrolled past and back is not fetched
// again. Only successful image answers are kept; the least recently used go
// first once the total passes the limit. Used on its network manager's
// thread only.
#include <QAbstractNetworkCache>
#include <QByteArray>
#include <QHash>
#include <QNetworkCacheMetaData>
#include <QUrl>
#include <list>

class QBuffer;

namespace tessaly {

class PictureMemoryCache : public QAbstractNetworkCache {
  Q_OBJECT

 public:
  explicit PictureMemoryCache(qint64 limit_bytes, QObject* parent = nullptr);
  ~PictureMemoryCache() override;

  QNetworkCacheMetaData metaData(const QUrl& url) override;
  void updateMetaData(const QNetworkCacheMetaData& meta_data) override;
  QIODevice* data(const QUrl& url) override;
  bool remove(const QUrl& url) override;
  qint64 cacheSize() const override { return bytes_; }
  QIODevice* prepare(const QNetworkCacheMetaData& meta_data) override;
  void insert(QIODevice* device) override;

  // Whether an answer with these headers and attributes is worth keeping.
  static bool keepable(const QNetworkCacheMetaData& meta_data);

 public slots:
  void clear() override;

 private:
  struct Entry {
    QNetworkCacheMetaData meta_data;
    QByteArray bytes;
    std::list<QUrl>::iterator use;  // its place in uses_
  };
  struct Pending {
    QNetworkCacheMetaData meta_data;
    QBuffer* buffer;
  };

  void touch(Entry& entry);
  void evict_down_to(qint64 limit);
  bool erase_entry(const QUrl& url);
  bool drop_pending(const QUrl& url);

  qint64 limit_;
  qint64 bytes_ = 0;
  QHash<QUrl, Entry> entries_;
  std::list<QUrl> uses_;  // most recently used first
  QHash<QIODevice*, Pending> pending_;
};

}  // namespace tessaly
