// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rounded_image_provider.hpp"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QUrl>
#include <atomic>
#include <exception>
#include <memory>

#include "app/network_gate.hpp"
#include "service/http_client.hpp"

namespace tessaly {

namespace {

// Turns an image id into a rounded picture off the calling thread. requestImageResponse() unpacks
// the radius and address, asks the gate, and starts a task on the pool that loads the picture,
// rounds it and emits done. A queued connection carries the result to the response, which stores
// it and then emits finished() on its own thread. Task and response share the cancel flag through
// a shared pointer, so either may be destroyed first.
class LoadTask : public QObject, public QRunnable {
  Q_OBJECT

 public:
  LoadTask(QString url, QSize size, double radius, RequestLimits limits,
           std::shared_ptr<std::atomic<bool>> cancel)
      : url_(std::move(url)), size_(size), radius_(radius), limits_(limits), cancel_(std::move(cancel)) {
    // The pool deletes the task after run(); a queued done already posted to the response is still
    // delivered.
    setAutoDelete(true);
  }

  void run() override {
    QString error;
    auto image = load_image_url(url_, limits_, cancel_.get(), error);
    if (!image) {
      emit done(QImage(), error.isEmpty() ? QStringLiteral("cannot load the image") : error);
      return;
    }
    QSize size = size_;
    // A size with a missing side, such as 40x0, falls back to the picture's own size.
    if (!size.isValid() || size.isEmpty()) size = image->size();
    emit done(rounded_image(*image, size, radius_), QString());
  }

 signals:
  void done(const QImage& image, const QString& error);

 private:
  QString url_;
  QSize size_;
  double radius_;
  RequestLimits limits_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

class RoundedResponse : public QQuickImageResponse {
  Q_OBJECT

 public:
  RoundedResponse() : cancel_(std::make_shared<std::atomic<bool>>(false)) {}

  std::shared_ptr<std::atomic<bool>> cancel_flag() const { return cancel_; }

  // The fields are set before finished(), since the engine reads them in answer to that signal. A
  // non-empty error string is what marks the image as failed.
  void handle_done(const QImage& image, const QString& error) {
    image_ = image;
    error_ = error;
    emit finished();
  }

  QQuickTextureFactory* textureFactory() const override {
    return QQuickTextureFactory::textureFactoryForImage(image_);
  }
  QString errorString() const override { return error_; }
  // Only raises the flag, which load_image_url() passes on for http(s) addresses. finished() still
  // comes through the task's done.
  void cancel() override { cancel_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;
  QImage image_;
  QString error_;
};

}  // namespace

QString rounded_image_source(const QString& url, double radius) {
  return QStringLiteral("image://rounded/%1/%2")
      .arg(radius)
      .arg(QString::fromLatin1(
          url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}

std::optional<QImage> load_image_url(const QString& url, const RequestLimits& limits,
                                     const std::atomic<bool>* cancel, QString& error) {
  QImage image;
  const QString lower = url.left(8).toLower();
  if (url.startsWith("qrc:") || url.startsWith(":/")) {
    // QImage opens resources by their ":/" path, so "qrc:/a.png" becomes ":/a.png".
    const QString path = url.startsWith("qrc:") ? ":" + QUrl(url).path() : url;
    image.load(path);
  } else if (lower.startsWith("data:")) {
    const qsizetype comma = url.indexOf(',');
    if (comma < 0) {
      error = QStringLiteral("bad data URL");
      return std::nullopt;
    }
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    // The base64 mark has to stand right before the comma; without it the payload is read as
    // percent-encoded text.
    const bool base64 = url.left(comma).endsWith(";base64");
    image.loadFromData(base64 ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload));
  } else if (lower.startsWith("file:")) {
    image.load(QUrl(url).toLocalFile());
  } else if (lower.startsWith("http://") || lower.startsWith("https://")) {
    HttpRequest request;
    request.url = url.toStdString();
    apply_limits(request, limits);
    request.cancel = cancel;
    // A failed request arrives as an exception and is turned into an error text here, because
    // run() has no handler of its own.
    try {
      const HttpResponse response = http_get(request);
      if (response.status != 200) {
        error = QStringLiteral("HTTP status %1").arg(response.status);
        return std::nullopt;
      }
      image.loadFromData(QByteArray::fromStdString(response.body));
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
      return std::nullopt;
    }
  } else {
    error = QStringLiteral("unsupported image address");
    return std::nullopt;
  }
  // One test covers every branch above: a missing file, a broken payload and a body that does not
  // decode all leave the image null.
  if (image.isNull()) {
    error = QStringLiteral("not an image");
    return std::nullopt;
  }
  return image;
}

QImage rounded_image(const QImage& image, QSize size, double radius) {
  const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A radius beyond half the shorter side is cut to it: 999 on a 40x40 picture becomes 20, a
  // circle.
  const double r = std::min({radius, size.width() / 2.0, size.height() / 2.0});
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), r, r);
  painter.setClipPath(clip);
  // The overhang is split evenly. A 200x100 picture for 50x50 is scaled to 100x50 and drawn at x =
  // -25, losing 25 pixels on each side.
  painter.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
                    scaled);
  painter.end();
  return out;
}

RoundedImageProvider::RoundedImageProvider(RequestLimits limits, NetworkGate* gate)
    : limits_(limits), gate_(gate) {
  // At most four pictures load at once; further tasks wait in the pool's queue.
  pool_.setMaxThreadCount(4);
}

RoundedImageProvider::~RoundedImageProvider() {
  // Clearing the queue first means the wait covers just the tasks already running.
  pool_.clear();
  pool_.waitForDone();
}

QQuickImageResponse* RoundedImageProvider::requestImageResponse(const QString& id,
                                                                const QSize& requested_size) {
  // id: "<radius>/<URL as unpadded base64url>"
  const qsizetype slash = id.indexOf('/');
  const double radius = id.left(slash).toDouble();
  const QString url = QString::fromUtf8(QByteArray::fromBase64(
      id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  auto* response = new RoundedResponse;
  // The refusal is queued, because the caller can connect to finished() only after it has received
  // the response.
  if (gate_ && !gate_->admit(url)) {
    QMetaObject::invokeMethod(
        response, [response] { response->handle_done(QImage(), QStringLiteral("offline")); },
        Qt::QueuedConnection);
    return response;
  }
  auto* task = new LoadTask(url, requested_size, radius, limits_, response->cancel_flag());
  // Connected before the start, or a quick task could emit done with nobody listening.
  QObject::connect(task, &LoadTask::done, response, &RoundedResponse::handle_done, Qt::QueuedConnection);
  pool_.start(task);
  return response;
}

}  // namespace tessaly

#include "rounded_image_provider.moc"
