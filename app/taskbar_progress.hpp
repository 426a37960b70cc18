// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's progress on the taskbar / dock. On Linux it is the
// freedesktop launcher-entry protocol: a com.canonical.Unity.LauncherEntry
// "Update" signal on the session bus for "application://<application id>.desktop",
// which docks and panels that implement it (KDE Plasma, Dash to Dock,
// Plank, ...) draw on the launcher. Without a session bus, and on other
// systems, it only remembers the value.
#include <QString>

namespace tessaly {

class TaskbarProgress {
 public:
  // For the installed desktop entry, "<application id>.desktop".
  TaskbarProgress();
  explicit TaskbarProgress(const QString& desktop_file);

  // A value in [0, 1] (clamped); shows the progress.
  void set_progress(double value);
  // Hides the progress.
  void hide();

  double value() const { return value_; }
  bool visible() const { return visible_; }
  // True when the last update went out on the session bus.
  bool delivered() const { return delivered_; }
  // The launcher the updates are addressed to.
  const QString& app_uri() const { return app_uri_; }

 private:
  void send();

  QString app_uri_;
  double value_ = 0;
  bool visible_ = false;
  bool delivered_ = false;
};

}  // namespace tessaly
