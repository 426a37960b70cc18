// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Enter (Return or the keypad's Enter) on a focused button presses it, as
// the space bar does: Qt Quick's buttons take only the space bar. Installed
// on the window; every other key and every other item is left alone.
#include <QObject>

namespace tessaly {

class EnterPressesButton : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tessaly
