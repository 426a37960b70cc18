// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application_identity.hpp"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "tessaly_version.hpp"

namespace tessaly {

// Gives Qt the program's names and version, and picks the window icon from the first of three
// places that has one. The installed icons are looked up by kApplicationId, the same id that names
// the desktop file.
void set_application_identity() {
  QGuiApplication::setApplicationName(QLatin1String(kApplicationName));
  QGuiApplication::setOrganizationDomain(QLatin1String(kOrganizationDomain));
  QGuiApplication::setApplicationVersion(QLatin1String(kVersion));
  QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));
}

QStringList installed_icon_files(const QString& program_dir) {
  const QDir hicolor(program_dir + QStringLiteral("/../share/icons/hicolor"));
  QStringList files;
  // A single arg(size) fills both %1 marks, so 48 looks in 48x48/apps. Sizes that are not
  // installed are skipped.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString file = hicolor.absoluteFilePath(
        QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kApplicationId)));
    if (QFile::exists(file)) files.append(QDir::cleanPath(file));
  }
  return files;
}

QIcon window_icon(const QString& program_dir) {
  const QString beside_working_dir = QStringLiteral("assets/icon.ico");
  if (QFile::exists(beside_working_dir)) return QIcon(beside_working_dir);
  const QStringList installed = installed_icon_files(program_dir);
  if (installed.isEmpty()) return QIcon(QStringLiteral(":/assets/icon.ico"));
  QIcon icon;
  // Every size goes into one QIcon, which lets Qt pick the best match for the size it has to draw.
  for (const QString& file : installed) icon.addFile(file);
  return icon;
}

}  // namespace tessaly
