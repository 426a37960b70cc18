// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/taskbar_progress.hpp"

#include <algorithm>

#include "tessaly_version.hpp"

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
// Keeps the progress value and its visibility, and sends both on every change where D-Bus is
// compiled in. Each signal carries the full state, so a receiver needs no earlier one.
#define TESSALY_LAUNCHER_ENTRY 1
#endif

namespace tessaly {

TaskbarProgress::TaskbarProgress()
    : TaskbarProgress(QLatin1String(kApplicationId) + QStringLiteral(".desktop")) {}

TaskbarProgress::TaskbarProgress(const QString& desktop_file)
    : app_uri_(QStringLiteral("application://") + desktop_file) {}

void TaskbarProgress::set_progress(double value) {
  // 1.2 is stored as 1.0 and -0.5 as 0.0.
  value_ = std::clamp(value, 0.0, 1.0);
  visible_ = true;
  send();
}

// value_ is kept and still sent along with the hidden state.
void TaskbarProgress::hide() {
  visible_ = false;
  send();
}

void TaskbarProgress::send() {
  // Cleared first, so an early return or a build without D-Bus leaves it false.
  delivered_ = false;
#ifdef TESSALY_LAUNCHER_ENTRY
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/quorvane/tessaly/launcher"),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  signal << app_uri_
         << QVariantMap{{QStringLiteral("progress"), value_}, {QStringLiteral("progress-visible"), visible_}};
  // True means the message was queued on the bus, not that a dock has drawn it.
  delivered_ = bus.send(signal);
#endif
}

}  // namespace tessaly
