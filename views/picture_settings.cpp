// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/picture_settings.hpp"

#include <algorithm>

namespace tessaly {

namespace {

// Reads and writes the settings straight through the QSettings store without a cached copy, so an
// absent key yields its default.
const char* const kCaptureDateKey = "pictures/write_capture_date";
const char* const kConnectionsKey = "pictures/connections";

}  // namespace

PictureSettings::PictureSettings(QSettings& store, QObject* parent) : QObject(parent), store_(store) {}

bool PictureSettings::write_capture_date() const {
  return store_.value(kCaptureDateKey, true).toBool();
}

void PictureSettings::set_write_capture_date(bool write) {
  // Compares with the effective value: setting true while the key is absent stores and emits
  // nothing.
  if (write == write_capture_date()) return;
  store_.setValue(kCaptureDateKey, write);
  emit changed();
}

int PictureSettings::connections() const {
  bool ok = false;
  const int n = store_.value(kConnectionsKey, max_connections).toInt(&ok);
  // A stored 9 gives 4, 0 gives 1, and text that is not a number gives 4.
  return ok ? std::clamp(n, 1, max_connections) : max_connections;
}

}  // namespace tessaly
