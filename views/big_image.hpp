// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens the large-image dialog (`getBigImgDlg`): a new non-modal dialog
// titled "查看大图" for every call, showing the picture 500 high. The dialog
// belongs to the window, not to the tile that asked for it, so it stays
// usable when that tile goes away (a grid drops tiles that scroll out of
// view, a list page drops its cards on the next page); it is deleted once it
// has been closed.
//
//   BigImage.getBigImgDlg(someItemInTheWindow, url)
#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

namespace tessaly {

class BigImage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit BigImage(QQmlEngine* engine, QObject* parent = nullptr);
  static BigImage* create(QQmlEngine* engine, QJSEngine*);

  // Builds and opens a dialog in the window of `anchor`; returns it (or null
  // when `anchor` is not in a window).
  Q_INVOKABLE QObject* getBigImgDlg(QQuickItem* anchor, const QString& url);

  // Dialogs opened and not yet closed.
  Q_INVOKABLE int openDialogs() const { return open_; }

 private:
  QQmlEngine* engine_;
  QQmlComponent* component_ = nullptr;
  int open_ = 0;
};

}  // namespace tessaly
