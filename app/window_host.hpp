// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets up the QML side of the window around an AppController: the Material
// style and the font (before the engine exists), the engine (QML reaches the
// controller as the singleton `AppController`), the rounded-image provider, network time limits for
// images QML loads itself, the window icon and the centring. main and the
// window tests both use it.
#include <QQmlApplicationEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <chrono>

namespace tessaly {

class AppController;
class NetworkGate;

// Call once, before any engine is created: the Material style and the
// application font ("Microsoft YaHei", else an installed Simplified Chinese
// font).
void prepare_gui_application();

// The first installed family of "Microsoft YaHei", "Noto Sans CJK SC",
// "WenQuanYi Micro Hei", "Source Han Sans SC", "PingFang SC", "SimHei";
// "Microsoft YaHei" when none is installed.
QString chinese_font_family();

// Fonts that cover the rare ideographs of CJK Extension B and later (Debian's
// fonts-babelstone-han, Hanazono, and the Extension B fonts of Windows);
// appended to the application font's families as fallbacks.
QStringList rare_character_font_families();

// Every network manager the engine makes is a WindowNetworkManager
// (app/window_network.hpp) with this transfer time limit.
class TimeLimitedNetworkFactory : public QQmlNetworkAccessManagerFactory {
 public:
  explicit TimeLimitedNetworkFactory(std::chrono::milliseconds limit, NetworkGate* gate = nullptr)
      : limit_(limit), gate_(gate) {}
  QNetworkAccessManager* create(QObject* parent) override;

 private:
  std::chrono::milliseconds limit_;
  NetworkGate* gate_;
};

class WindowHost {
 public:
  explicit WindowHost(AppController& app);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Loads qrc:/Tessaly/Main.qml, applies the icon and centres the window.
  // Returns the window, or nullptr when loading failed.
  QQuickWindow* load();

  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return engine_; }

 private:
  AppController& app_;
  TimeLimitedNetworkFactory network_factory_;  // outlives the engine
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace tessaly
