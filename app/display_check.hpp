// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the window has a display to open on, checked before Qt is asked to
// open one: without it Qt's platform plugin aborts the program with a message
// a newcomer cannot act on.
#include <functional>
#include <string>

namespace tessaly {

// The exit status of `tessaly` when there is no display.
constexpr int kNoDisplayExitStatus = 3;

// Reads an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The one line (without newline) to print when the window cannot reach a
// display, or an empty string when it can, or when that is not for us to
// judge: a platform chosen with -platform or QT_QPA_PLATFORM, --help or
// --version, or a system whose window server needs no address (Windows, macOS).
std::string missing_display_message(int argc, const char* const* argv, const EnvironmentLookup& environment);

}  // namespace tessaly
