// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/terminal.hpp"

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessaly::archive {

// Reports whether a standard stream is a terminal and, on Windows, also prepares the console for
// output. A redirected stream returns false before any console setting is touched. Otherwise
// escape sequence handling is switched on and the output code page becomes UTF-8, a setting shared
// by the whole console.
bool stderr_is_terminal() {
#ifdef _WIN32
  if (!_isatty(_fileno(stderr))) return false;
  // Let the console interpret the colour escapes of the QR drawing.
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  SetConsoleOutputCP(CP_UTF8);
  return true;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

bool stdout_is_terminal() {
#ifdef _WIN32
  if (!_isatty(_fileno(stdout))) return false;
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // OR-ing the flag in keeps the mode bits already set.
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  SetConsoleOutputCP(CP_UTF8);
  return true;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace tessaly::archive
