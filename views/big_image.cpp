// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/big_image.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDebug>

namespace tessaly {

// Opens one dialog per call from a single component, which is loaded on the first call and reused.
// Each dialog is created in two steps so that its properties are set in between, then deletes
// itself once closed, and open_ counts it until it is destroyed.
BigImage::BigImage(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) {}

BigImage* BigImage::create(QQmlEngine* engine, QJSEngine*) {
  return new BigImage(engine);
}

QObject* BigImage::getBigImgDlg(QQuickItem* anchor, const QString& url) {
  if (!engine_ || !anchor || !anchor->window()) return nullptr;
  if (!component_) {
    // The dialog's file sits beside the QML file of whoever asks.
    QQmlContext* context = qmlContext(anchor);
    const QUrl base = context ? context->baseUrl() : QUrl();
    component_ = new QQmlComponent(engine_, base.resolved(QUrl(QStringLiteral("BigImageDialog.qml"))),
                                   QQmlComponent::PreferSynchronous, this);
  }
  if (!component_->isReady()) {
    qWarning() << component_->errorString();
    return nullptr;
  }
  // Made in the engine's root context, which lives as long as the window.
  QQuickItem* host = anchor->window()->contentItem();
  QObject* dialog = component_->beginCreate(engine_->rootContext());
  if (!dialog) return nullptr;
  dialog->setParent(host);
  // The QObject parent set above decides how long the dialog lives; this QML property decides
  // where it is shown.
  QQmlProperty(dialog, QStringLiteral("parent")).write(QVariant::fromValue(host));
  QQmlProperty(dialog, QStringLiteral("source")).write(url);
  component_->completeCreate();
  ++open_;
  connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
  // Counted down on destruction, so a dialog that goes away with its window without being closed
  // is counted out as well.
  connect(dialog, &QObject::destroyed, this, [this] { --open_; });
  QMetaObject::invokeMethod(dialog, "open");
  return dialog;
}

}  // namespace tessaly
