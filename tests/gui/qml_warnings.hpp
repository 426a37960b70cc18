// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes a mistake in the window's QML fail the running test: a misspelt
// role or property, a wrong type, a script error. Call it from init(), as
// the failure is armed for one test function at a time:
//
//   void init() { tessaly::testing::fail_on_qml_warnings(); }
//
// Pictures that cannot be loaded are left out: many tests serve none, and
// the views show a placeholder for them.
#include <QRegularExpression>
#include <QTest>

namespace tessaly::testing {

// What a QML warning looks like: its file and line, then the message (a
// required property no role filled, a name not defined, ...), unless it is
// one of an image's loading errors.
inline QRegularExpression qml_warning_pattern() {
  return QRegularExpression(QStringLiteral(R"(\.qml:\d+(?::\d+)?: (?!QML (?:QQuick)?\w*Image: ))"));
}

inline void fail_on_qml_warnings() {
  QTest::failOnWarning(qml_warning_pattern());
}

}  // namespace tessaly::testing
