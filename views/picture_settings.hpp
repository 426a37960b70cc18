// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's settings of the picture download, kept in the client storage:
//   pictures/write_capture_date  write a capture date into JPEGs that lack one (default true)
//   pictures/connections         pictures downloaded at a time, 1 to 4 (default 4)
#include <QObject>
#include <QSettings>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class PictureSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("PictureSettings is made by the application controller")

  Q_PROPERTY(bool writeCaptureDate READ write_capture_date WRITE set_write_capture_date NOTIFY changed)

 public:
  static constexpr int max_connections = 4;

  explicit PictureSettings(QSettings& store, QObject* parent = nullptr);

  bool write_capture_date() const;
  void set_write_capture_date(bool write);
  int connections() const;

 signals:
  void changed();

 private:
  QSettings& store_;
};

}  // namespace tessaly
