// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture_memory_cache.hpp"

#include <QBuffer>
#include <QNetworkRequest>

namespace tessaly {

namespace {

// Keeps image answers in memory through the two-step store of QAbstractNetworkCache: prepare()
// hands out a buffer to fill and notes it in pending_, and insert() turns the filled buffer into
// an entry. entries_, uses_ and bytes_ must change together: an entry holds the iterator of its
// own address in uses_, and bytes_ is the sum of the entries' sizes. Reading through data() moves
// an address to the front of uses_, and eviction takes from the back. Pending buffers are not
// counted in bytes_.
QByteArray header_value(const QNetworkCacheMetaData& meta_data, const QByteArray& name) {
  for (const auto& [key, value] : meta_data.rawHeaders())
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

}  // namespace

PictureMemoryCache::PictureMemoryCache(qint64 limit_bytes, QObject* parent)
    : QAbstractNetworkCache(parent), limit_(limit_bytes) {}

PictureMemoryCache::~PictureMemoryCache() {
  // The buffers have no parent, so until insert() or drop_pending() takes them they are freed
  // through pending_ alone.
  for (const Pending& pending : std::as_const(pending_)) delete pending.buffer;
}

bool PictureMemoryCache::keepable(const QNetworkCacheMetaData& meta_data) {
  if (!meta_data.isValid() || !meta_data.saveToDisk()) return false;
  // A missing status attribute converts to 0 and is refused as well.
  if (meta_data.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return false;
  return header_value(meta_data, "Content-Type").trimmed().toLower().startsWith("image/");
}

QNetworkCacheMetaData PictureMemoryCache::metaData(const QUrl& url) {
  const auto found = entries_.find(url);
  return found == entries_.end() ? QNetworkCacheMetaData() : found->meta_data;
}

void PictureMemoryCache::updateMetaData(const QNetworkCacheMetaData& meta_data) {
  const auto found = entries_.find(meta_data.url());
  if (found == entries_.end()) return;
  if (keepable(meta_data))
    found->meta_data = meta_data;
  else
    remove(meta_data.url());
}

QIODevice* PictureMemoryCache::data(const QUrl& url) {
  const auto found = entries_.find(url);
  if (found == entries_.end()) return nullptr;
  touch(*found);
  auto* buffer = new QBuffer;  // the caller deletes it
  // QByteArray shares its data, so the reader keeps the bytes even if the entry is evicted
  // meanwhile.
  buffer->setData(found->bytes);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

bool PictureMemoryCache::remove(const QUrl& url) {
  // Both steps must run: an address can have a stored entry and a new download pending at once.
  const bool dropped = drop_pending(url);
  return erase_entry(url) || dropped;
}

bool PictureMemoryCache::erase_entry(const QUrl& url) {
  const auto found = entries_.find(url);
  if (found == entries_.end()) return false;
  bytes_ -= found->bytes.size();
  // The list node goes first, because its iterator is stored in the entry erased next.
  uses_.erase(found->use);
  entries_.erase(found);
  return true;
}

QIODevice* PictureMemoryCache::prepare(const QNetworkCacheMetaData& meta_data) {
  if (!keepable(meta_data)) return nullptr;
  // A picture larger than a sixteenth of the cache would push out many others.
  if (header_value(meta_data, "Content-Length").toLongLong() > limit_ / 16) return nullptr;
  auto* buffer = new QBuffer;
  buffer->open(QIODevice::ReadWrite);
  pending_.insert(buffer, Pending{meta_data, buffer});
  return buffer;
}

void PictureMemoryCache::insert(QIODevice* device) {
  const auto found = pending_.find(device);
  if (found == pending_.end()) return;
  const Pending pending = *found;
  pending_.erase(found);
  const QByteArray bytes = pending.buffer->data();
  const QUrl url = pending.meta_data.url();
  delete pending.buffer;
  // An absent Content-Length reads as 0 and passes prepare(), so the real size is tested here.
  if (bytes.size() > limit_ / 16) return;
  erase_entry(url);
  // The entry being replaced is already subtracted. With a limit of 1600, 1550 bytes held and 80
  // coming in, the oldest go until at most 1520 remain.
  evict_down_to(limit_ - bytes.size());
  uses_.push_front(url);
  entries_.insert(url, Entry{pending.meta_data, bytes, uses_.begin()});
  bytes_ += bytes.size();
}

void PictureMemoryCache::clear() {
  for (const Pending& pending : std::as_const(pending_)) delete pending.buffer;
  pending_.clear();
  entries_.clear();
  uses_.clear();
  bytes_ = 0;
}

void PictureMemoryCache::touch(Entry& entry) {
  // splice() relinks the node without invalidating entry.use.
  uses_.splice(uses_.begin(), uses_, entry.use);
}

void PictureMemoryCache::evict_down_to(qint64 limit) {
  while (bytes_ > limit && !uses_.empty()) {
    const QUrl oldest = uses_.back();
    erase_entry(oldest);
  }
}

// The network manager calls remove() for a download that failed or was
// cancelled, and stops writing to its buffer; it is deleted once control is
// back in the event loop.
bool PictureMemoryCache::drop_pending(const QUrl& url) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->meta_data.url() == url) {
      it->buffer->deleteLater();
      pending_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace tessaly
