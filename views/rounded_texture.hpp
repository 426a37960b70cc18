// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws the picture of an Image item inside a rectangle with round corners
// (a circle for a square item with a radius of half its side), without an
// offscreen layer: the picture's texture is mapped onto a rounded polygon.
//
//   Image { id: pic; source: url; visible: false; asynchronous: true }
//   RoundedTexture { anchors.fill: parent; source: pic; radius: 10; fill_mode: RoundedTexture.FitWidth }
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QSGTextureProvider;

namespace tessaly {

class RoundedTexture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QQuickItem* source READ source WRITE set_source NOTIFY sourceChanged)
  Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radiusChanged)
  Q_PROPERTY(FillMode fillMode READ fill_mode WRITE set_fill_mode NOTIFY fillModeChanged)

 public:
  // Cover: fill the item, cropping what overflows (avatars).
  // FitWidth: the picture's width fills the item's width; what is taller is
  // cropped, what is shorter is centred vertically (feed pictures).
  // Contain: the whole picture, centred.
  enum FillMode { Cover, FitWidth, Contain };
  Q_ENUM(FillMode)

  explicit RoundedTexture(QQuickItem* parent = nullptr);
  ~RoundedTexture() override;

  QQuickItem* source() const { return source_; }
  void set_source(QQuickItem* source);
  qreal radius() const { return radius_; }
  void set_radius(qreal radius);
  FillMode fill_mode() const { return fill_mode_; }
  void set_fill_mode(FillMode mode);

  // The rectangle (in item coordinates) the picture covers for a picture of
  // size `picture` in an item of size `item`, before clipping to the item.
  static QRectF picture_rect(QSizeF item, QSizeF picture, FillMode mode);

 signals:
  void sourceChanged();
  void radiusChanged();
  void fillModeChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

 private:
  QPointer<QQuickItem> source_;
  qreal radius_ = 0;
  FillMode fill_mode_ = Cover;
  QPointer<QSGTextureProvider> provider_;  // render thread only
};

}  // namespace tessaly
