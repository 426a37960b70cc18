// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/enter_presses_button.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tessaly {

namespace {

// Turns Enter into the space bar for a focused button. eventFilter takes the window's key events,
// and when focused_button finds an enabled button and is_enter accepts the key, it sends the
// button a space and swallows the original.
bool is_enter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Buttons, check boxes, tabs and menu items are all abstract buttons.
QQuickItem* focused_button(QObject* watched) {
  auto* window = qobject_cast<QQuickWindow*>(watched);
  QQuickItem* item = window ? window->activeFocusItem() : nullptr;
  return item && item->inherits("QQuickAbstractButton") && item->isEnabled() ? item : nullptr;
}

}  // namespace

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QObject::eventFilter(watched, event);
  const auto& key = static_cast<const QKeyEvent&>(*event);
  QQuickItem* button = focused_button(watched);
  if (!button || !is_enter(key) || key.isAutoRepeat()) return QObject::eventFilter(watched, event);
  // The type is kept, so Enter's press and release become a space press and release. It goes to
  // the button, not through the window again.
  QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(button, &space);
  return true;
}

}  // namespace tessaly
