// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_host.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QQmlContext>
#include <QQuickStyle>
#include <QScreen>

#include "app/app_controller.hpp"
#include "app/application_identity.hpp"
#include "app/enter_presses_button.hpp"
#include "app/rounded_image_provider.hpp"
#include "app/window_network.hpp"

namespace tessaly {

// Sets the application-wide look in one go. The font is a copy of Qt's default with only its
// family list replaced, so the size and weight stay as the platform gives them.
void prepare_gui_application() {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QFont font = QGuiApplication::font();
  // chinese_font_family() may itself return one of the two names after it; that name is then in
  // the list twice, and the second entry changes nothing.
  QStringList families{chinese_font_family(), QStringLiteral("Noto Sans CJK SC"),
                       QStringLiteral("WenQuanYi Micro Hei")};
  // Fallbacks for the rare characters (CJK Extension B and later) that the
  // common Chinese fonts lack, tried in this order before the system's own.
  families << rare_character_font_families();
  font.setFamilies(families);
  QGuiApplication::setFont(font);
}

QString chinese_font_family() {
  const QStringList wanted = {"Microsoft YaHei",    "Noto Sans CJK SC", "WenQuanYi Micro Hei",
                              "Source Han Sans SC", "PingFang SC",      "SimHei"};
  const QStringList installed = QFontDatabase::families();
  // The order of `wanted` decides, not the order of the installed fonts. The spelling returned is
  // the one from `wanted`, even when the installed family differs in case.
  for (const QString& family : wanted) {
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  }
  return wanted.front();
}

QStringList rare_character_font_families() {
  return {QStringLiteral("BabelStone Han"), QStringLiteral("HanaMinB"), QStringLiteral("SimSun-ExtB"),
          QStringLiteral("MingLiU-ExtB")};
}

QNetworkAccessManager* TimeLimitedNetworkFactory::create(QObject* parent) {
  WindowNetworkLimits limits;
  limits.transfer_time = limit_;
  return new WindowNetworkManager(limits, gate_, parent);
}

WindowHost::WindowHost(AppController& app)
    : app_(app),
      network_factory_(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(30)),
                       &app.network_gate()) {
  // The engine does not take ownership of the factory, hence the member declared before engine_.
  // It has to be set before load(), since the engine asks it for managers while loading.
  engine_.setNetworkAccessManagerFactory(&network_factory_);
  // The engine owns the provider from here on and deletes it.
  engine_.addImageProvider(QStringLiteral("rounded"),
                           new RoundedImageProvider(default_timeouts().image, &app.network_gate()));
}

WindowHost::~WindowHost() = default;

QQuickWindow* WindowHost::load() {
  engine_.load(QUrl(QStringLiteral("qrc:/Tessaly/Main.qml")));
  const auto roots = engine_.rootObjects();
  // load() returns nothing; a QML error shows only as an empty list of root objects.
  if (roots.isEmpty()) return nullptr;
  window_ = qobject_cast<QQuickWindow*>(roots.front());
  if (!window_) return nullptr;

  // The window is the filter's parent and deletes it.
  window_->installEventFilter(new EnterPressesButton(window_));

  const QIcon icon = window_icon(QCoreApplication::applicationDirPath());
  window_->setIcon(icon);
  QGuiApplication::setWindowIcon(icon);

  if (QScreen* screen = window_->screen()) {
    const QRect area = screen->availableGeometry();
    // For a free area of 1920x1040 at (0, 0) the centre is (959, 519), so a window of 1000x700
    // goes to (459, 169).
    window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  return window_;
}

}  // namespace tessaly
