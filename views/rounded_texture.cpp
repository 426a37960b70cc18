// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/rounded_texture.hpp"

#include <QSGGeometryNode>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTextureProvider>
#include <QtMath>
#include <algorithm>
#include <vector>

namespace tessaly {

// Draws another item's texture on a triangle mesh with rounded corners. The setters and size
// changes only store state and call update(); the work happens in updatePaintNode, which takes the
// texture from the source's provider, places it with picture_rect, clips it to the item, rounds
// what is left and fills the vertices. The scene graph calls updatePaintNode on the render thread
// while the GUI thread waits, which is why it can read the members without a lock.
RoundedTexture::RoundedTexture(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

RoundedTexture::~RoundedTexture() = default;

void RoundedTexture::set_source(QQuickItem* source) {
  if (source_ == source) return;
  // Without this the previous source would go on triggering repaints of this item.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) {
    // A new picture (or a new size of it) changes the mapping.
    connect(source_, &QQuickItem::implicitWidthChanged, this, &QQuickItem::update);
    connect(source_, &QQuickItem::implicitHeightChanged, this, &QQuickItem::update);
  }
  emit sourceChanged();
  update();
}

void RoundedTexture::set_radius(qreal radius) {
  if (qFuzzyCompare(radius_, radius)) return;
  radius_ = radius;
  emit radiusChanged();
  update();
}

void RoundedTexture::set_fill_mode(FillMode mode) {
  if (fill_mode_ == mode) return;
  fill_mode_ = mode;
  emit fillModeChanged();
  update();
}

void RoundedTexture::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickItem::geometryChange(new_geometry, old_geometry);
  // The vertices are in item coordinates, so a mere move needs no new mesh.
  if (new_geometry.size() != old_geometry.size()) update();
}

// For a 100x100 item and a 200x100 picture, sx is 0.5 and sy is 1. Cover takes 1 and gives 200x100
// at x = -50; FitWidth and Contain take 0.5 and give 100x50 at y = 25. An empty size returns an
// empty rectangle before the division.
QRectF RoundedTexture::picture_rect(QSizeF item, QSizeF picture, FillMode mode) {
  if (picture.isEmpty() || item.isEmpty()) return {};
  const qreal sx = item.width() / picture.width();
  const qreal sy = item.height() / picture.height();
  qreal scale = sx;  // FitWidth
  switch (mode) {
    case Cover:
      scale = std::max(sx, sy);
      break;
    case FitWidth:
      break;
    case Contain:
      scale = std::min(sx, sy);
      break;
  }
  const QSizeF shown = picture * scale;
  return {(item.width() - shown.width()) / 2, (item.height() - shown.height()) / 2, shown.width(),
          shown.height()};
}

namespace {

// Outline of a rounded rectangle, clockwise, as a convex polygon.
std::vector<QPointF> rounded_outline(const QRectF& r, qreal radius) {
  // At most half the shorter side, so that opposite corners cannot overlap: a radius of 30 on a
  // 40x20 rectangle becomes 10. The rectangle must not be empty; the caller has checked that.
  radius = std::clamp<qreal>(radius, 0, std::min(r.width(), r.height()) / 2);
  std::vector<QPointF> points;
  if (radius <= 0.5) {
    points = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    return points;
  }
  // Enough segments that the edge looks round at this size.
  const int segments = std::clamp(static_cast<int>(radius / 2), 4, 32);
  // The order is top right, bottom right, bottom left, top left. As y grows downwards, an arc
  // starting at -90 degrees begins at the top and runs clockwise. A radius of 10 gives 5 segments,
  // so 6 points a corner and 24 in all.
  const QPointF centres[4] = {{r.right() - radius, r.top() + radius},
                              {r.right() - radius, r.bottom() - radius},
                              {r.left() + radius, r.bottom() - radius},
                              {r.left() + radius, r.top() + radius}};
  for (int corner = 0; corner < 4; ++corner) {
    const qreal start = -M_PI_2 + corner * M_PI_2;
    for (int i = 0; i <= segments; ++i) {
      const qreal a = start + (M_PI_2 * i) / segments;
      points.emplace_back(centres[corner].x() + radius * std::cos(a),
                          centres[corner].y() + radius * std::sin(a));
    }
  }
  return points;
}

}  // namespace

QSGNode* RoundedTexture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QSGTextureProvider* provider =
      source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
  if (provider != provider_) {
    if (provider_) disconnect(provider_, nullptr, this, nullptr);
    provider_ = provider;
    if (provider_) {
      // Queued, so that update() runs in this item's own thread even when the texture changes on
      // the render thread.
      connect(provider_, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
              Qt::QueuedConnection);
    }
  }
  QSGTexture* texture = provider ? provider->texture() : nullptr;
  const QSizeF item_size = size();
  if (!texture || item_size.isEmpty() || texture->textureSize().isEmpty()) {
    // The old node is ours to delete when none is returned.
    delete old;
    return nullptr;
  }

  const QRectF shown = picture_rect(item_size, QSizeF(texture->textureSize()), fill_mode_);
  // The corners are rounded on the visible part, not on the whole picture, whose own corners may
  // lie outside the item.
  const QRectF visible = shown.intersected(QRectF(QPointF(0, 0), item_size));
  if (visible.isEmpty()) {
    delete old;
    return nullptr;
  }
  const std::vector<QPointF> outline = rounded_outline(visible, radius_);

  // The cast holds because old is whatever this method returned last time, and it returns no other
  // node type.
  auto* node = static_cast<QSGGeometryNode*>(old);
  if (!node) {
    node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    auto* material = new QSGTextureMaterial;
    node->setMaterial(material);
    node->setFlag(QSGNode::OwnsMaterial);
  }

  auto* material = static_cast<QSGTextureMaterial*>(node->material());
  material->setTexture(texture);
  material->setFiltering(QSGTexture::Linear);
  material->setMipmapFiltering(QSGTexture::None);
  material->setHorizontalWrapMode(QSGTexture::ClampToEdge);
  material->setVerticalWrapMode(QSGTexture::ClampToEdge);

  // A fan of triangles around the centre; the outline is convex.
  const QRectF sub = texture->normalizedTextureSubRect();
  // Maps an item point to texture coordinates, by way of sub because the texture may be just a
  // part of a larger atlas. In the Cover example above, x = 0 gives (0 + 50) / 200 = 0.25 and x =
  // 100 gives 0.75 of the width of sub.
  auto tex = [&](const QPointF& p) {
    return QPointF(sub.x() + (p.x() - shown.x()) / shown.width() * sub.width(),
                   sub.y() + (p.y() - shown.y()) / shown.height() * sub.height());
  };
  QSGGeometry* geometry = node->geometry();
  const int n = static_cast<int>(outline.size());
  // Sized anew each time, since the number of outline points changes with the radius; 24 points
  // need 72 vertices.
  geometry->allocate(n * 3);
  QSGGeometry::TexturedPoint2D* v = geometry->vertexDataAsTexturedPoint2D();
  const QPointF centre = visible.center();
  const QPointF centre_tex = tex(centre);
  for (int i = 0; i < n; ++i) {
    const QPointF& a = outline[static_cast<std::size_t>(i)];
    // The modulo joins the last point to the first and closes the fan.
    const QPointF& b = outline[static_cast<std::size_t>((i + 1) % n)];
    const QPointF ta = tex(a), tb = tex(b);
    v[3 * i].set(float(centre.x()), float(centre.y()), float(centre_tex.x()), float(centre_tex.y()));
    v[3 * i + 1].set(float(a.x()), float(a.y()), float(ta.x()), float(ta.y()));
    v[3 * i + 2].set(float(b.x()), float(b.y()), float(tb.x()), float(tb.y()));
  }
  // The scene graph does not notice vertices or a texture changed in place; it has to be told.
  node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
  return node;
}

}  // namespace tessaly
