// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/display_check.hpp"

#include <string_view>

namespace tessaly {

namespace {

// Decides from the arguments and environment whether to report a missing display.
// missing_display_message tries each reason to stay silent, with has_argument and is_set as its
// tests, and gives the error text when none applies. A variable set to an empty string counts as
// unset.
bool is_set(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

bool has_argument(int argc, const char* const* argv, std::initializer_list<std::string_view> names) {
  // Starts at 1 to skip the program name; a name must match the whole argument.
  for (int i = 1; i < argc; ++i) {
    for (std::string_view name : names)
      if (argv[i] != nullptr && name == argv[i]) return true;
  }
  return false;
}

}  // namespace

std::string missing_display_message(int argc, const char* const* argv, const EnvironmentLookup& environment) {
#if defined(_WIN32) || defined(__APPLE__) || defined(__ANDROID__)
  (void)argc;
  (void)argv;
  (void)environment;
  return {};
#else
  if (has_argument(argc, argv, {"-platform", "--platform", "--help", "-h", "--version"})) return {};
  if (is_set(environment, "QT_QPA_PLATFORM")) return {};
  if (is_set(environment, "DISPLAY") || is_set(environment, "WAYLAND_DISPLAY")) return {};
  return "tessaly: 找不到图形显示（DISPLAY 和 WAYLAND_DISPLAY 均未设置），无法打开窗口；"
         "在终端中备份请用 tessaly-archive，截图请用 xvfb-run 运行 tessaly。";
#endif
}

}  // namespace tessaly
