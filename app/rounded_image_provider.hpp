// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Images with rounded corners (circles when the radius reaches half the
// side), for avatars and the badge:
//
//   Image { source: AppController.rounded(url, radius) }   // see rounded_image_source
//
// The URL may be http(s) (downloaded off the GUI thread with the image time
// limits), qrc:, file: or a data: URL. The picture is cropped to the
// requested size (centred, filling) and its corners are cut. A download that
// fails or answers with a status other than 200 leaves the Image in its
// Error state, so QML can show its fallback.
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>
#include <optional>

#include "service/timeouts.hpp"

namespace tessaly {

class NetworkGate;

// "image://rounded/<radius>/<URL as unpadded base64url>".
QString rounded_image_source(const QString& url, double radius);

// Loads the picture behind `url` (see above). Returns an empty optional and
// sets `error` on failure. Blocking; for worker threads.
std::optional<QImage> load_image_url(const QString& url, const RequestLimits& limits,
                                     const std::atomic<bool>* cancel, QString& error);

// Crops `image` to `size` (centred, keeping the aspect ratio, filling) and
// makes every pixel outside the rounded rectangle of `radius` transparent.
QImage rounded_image(const QImage& image, QSize size, double radius);

class RoundedImageProvider : public QQuickAsyncImageProvider {
 public:
  // `gate` (optional, outlives the provider): offline, http(s) addresses
  // fail without a request (network_gate.hpp).
  explicit RoundedImageProvider(RequestLimits limits, NetworkGate* gate = nullptr);
  ~RoundedImageProvider() override;
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested_size) override;

 private:
  RequestLimits limits_;
  NetworkGate* gate_;
  QThreadPool pool_;
};

}  // namespace tessaly
