// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who the window is to the desktop: the names Qt files settings under, the
// desktop entry it belongs to, and the icon it shows.
#include <QIcon>
#include <QString>
#include <QStringList>

namespace tessaly {

// Application name, organisation domain, version and desktop file name, all
// from the generated version header. Call once, before any QSettings exists.
void set_application_identity();

// The hicolor PNG icons installed beside the program
// (<program dir>/../share/icons/hicolor/<N>x<N>/apps/<application id>.png),
// smallest first; empty when the program runs from a build tree.
QStringList installed_icon_files(const QString& program_dir);

// The window icon: "assets/icon.ico" in the working directory when present,
// else the installed icons, else the copy bundled in the program.
QIcon window_icon(const QString& program_dir);

}  // namespace tessaly
