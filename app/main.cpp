// SPDX-License-Identifier: GPL-3.0-or-later
// tessaly: the window.
//   tessaly [--endpoints FILE] [--demo] [--account UIN]
//           [--screenshot FILE.png [--route KEY] [--query TEXT]] [--help] [--version]
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/allocator.hpp"
#include "app/app_controller.hpp"
#include "app/application_identity.hpp"
#include "app/command_line.hpp"
#include "app/demo_mode.hpp"
#include "app/display_check.hpp"
#include "app/screenshot.hpp"
#include "app/window_host.hpp"
#include "core/diagnostics.hpp"
#include "tessaly_version.hpp"

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

int main(int argc, char* argv[]) {
  using namespace tessaly;
  merge_freed_blocks_at_once();
#ifdef SIGXFSZ
  // Over a file size limit (ulimit -f) a write fails and is reported instead.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // --help and --version need no display: answered before Qt starts.
  if (const auto early = early_answer(argc, argv)) {
    std::fputs(early->c_str(), stdout);
    return 0;
  }
  // Checked before QGuiApplication exists: without a display Qt would abort.
  const std::string no_display =
      missing_display_message(argc, argv, [](const char* name) { return std::getenv(name); });
  if (!no_display.empty()) {
    std::fprintf(stderr, "%s\n", no_display.c_str());
    return kNoDisplayExitStatus;
  }
  QGuiApplication application(argc, argv);
  set_application_identity();

  CommandLine command_line;
  AppOptions options;
  std::unique_ptr<DemoService> demo;
  try {
    command_line = parse_command_line(QGuiApplication::arguments());
    if (command_line.help) {
      std::fputs(usage_text().toUtf8().constData(), stdout);
      return 0;
    }
    if (command_line.version) {
      std::printf("tessaly %s\n", kVersion);
      return 0;
    }
    if (!command_line.endpoints_file.isEmpty()) {
      options.settings.endpoints =
          load_endpoints_file(command_line.endpoints_file.toStdString(), options.settings.endpoints);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaly: %s\n%s", e.what(), usage_text().toUtf8().constData());
    return 2;
  }
  if (command_line.demo) {
    try {
      demo = start_demo_service(options.settings.endpoints);
      options.settings.endpoints = demo->endpoints();
      // The pace is for the real service; the demo's own answers at once.
      options.timeouts.module_pace = std::chrono::milliseconds(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tessaly: cannot start the demo service: %s\n", e.what());
      return 1;
    }
  }

  // The library's diagnostics (error traces) go to standard output.
  const ScopedDiagnosticSink diagnostics(write_diagnostic_to_stdout);
  prepare_gui_application();
  AppController app(options);
  // An archive opened from the command line: nothing is fetched from the start.
  if (!command_line.account.isEmpty()) app.set_offline(true);
  WindowHost host(app);
  QQuickWindow* window = host.load();
  if (!window) {
    std::fputs("tessaly: the window could not be loaded\n", stderr);
    return 1;
  }
  // The window is built hidden and placed first; it is shown only now, so it
  // never appears at a wrong spot. A shown window also keeps rendering frames,
  // which the views need to lay out (a grid builds its later rows on a frame)
  // and which the screenshot mode waits on.
  window->show();
  if (!command_line.account.isEmpty()) app.openArchive(command_line.account);
  app.start();

  std::unique_ptr<ScreenshotRun> screenshot;
  if (!command_line.screenshot_file.isEmpty()) {
    screenshot = std::make_unique<ScreenshotRun>(app, *window, command_line.screenshot_file,
                                                 command_line.route, command_line.demo, command_line.query);
    screenshot->begin();
  }
  return QGuiApplication::exec();
}
