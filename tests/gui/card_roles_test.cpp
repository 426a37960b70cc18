// SPDX-License-Identifier: GPL-3.0-or-later
// The typed cards: every property of a card is a role of its model, the card
// components read them as required properties, and a name that does not
// match is a warning the window tests fail on.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTest>
#include <memory>

#include "qml_warnings.hpp"
#include "views/card_list_model.hpp"

using namespace tessaly;
using tessaly::testing::qml_warning_pattern;

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_warnings;

// Keeps warnings and critical messages and drops the rest. Nothing is passed on to the earlier
// handler, so the list is the only trace of them.
void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg || type == QtCriticalMsg) g_warnings << message;
}

// The name set here is what the message card must show at the end of misspelt_names_are_caught.
MessageCardData a_message() {
  MessageCardData card;
  card.username = QStringLiteral("作者");
  card.avatar_url = QStringLiteral("qrc:/assets/avatar.png");
  card.time = QStringLiteral("2024-03-02 01:02:03");
  card.content = QStringLiteral("文字");
  card.has_comment = true;
  card.comment = QStringLiteral("评论");
  card.same_content = 2;
  return card;
}

// Filled by position: name, uin, avatar address, link. Reordering the fields would mix them up
// without an error, as all four are strings.
UserCardData a_user() {
  return UserCardData{QStringLiteral("好友"), QStringLiteral("20001"),
                      QStringLiteral("qrc:/assets/avatar.png"),
                      QStringLiteral("https://profile.invalid/20001")};
}

}  // namespace

// Goes from the models to the components: first the role names and values, then the split into
// rows, and last real delegates created over a model, with the warnings this causes compared
// against the pattern the window tests use.
class CardRolesTest : public QObject {
  Q_OBJECT

 private slots:
  // The style must be chosen before the first QML that uses the controls is loaded.
  void initTestCase() { QQuickStyle::setStyle("Material"); }

  void roles_are_the_card_properties() {
    // Checks that each listed name is a role. A role added later passes unnoticed until it is
    // listed here too.
    const auto roles = CardListModel<MessageCardData>::role_names().values();
    for (const char* name : {"username",     "avatar_url",   "time",    "content",       "has_image",
                             "image",        "image_source", "gone",    "has_comment",   "comment",
                             "same_content", "same_text",    "marked",  "username_html", "content_html",
                             "comment_html", "kind_title",   "item_id", "source",        "source_title"})
      QVERIFY2(roles.contains(name), name);
    QVERIFY(!roles.contains("index"));  // the delegate's own

    CardListModel<UserCardData> users({a_user()});
    QCOMPARE(users.rowCount(), 1);
    // Role numbers are looked up by name, so the test holds whatever numbers the model gives them.
    const QHash<int, QByteArray> names = users.roleNames();
    QCOMPARE(users.data(users.index(0), names.key("uin")).toString(), QStringLiteral("20001"));
    QCOMPARE(users.data(users.index(0), names.key("link")).toString(),
             QStringLiteral("https://profile.invalid/20001"));
    // A role the model does not name gives an invalid value, not an empty string.
    QVERIFY(!users.data(users.index(0), Qt::DisplayRole).isValid());
  }

  void rows_hold_two_cards_at_most() {
    QObject owner;
    // Five cards make rows of 2, 2 and 1: the last row is short, not filled up.
    const QVariantList rows = rows_of_two(std::vector<UserCardData>(5, a_user()), &owner);
    QCOMPARE(rows.size(), 3);
    QList<int> sizes;
    for (const QVariant& row : rows) sizes << static_cast<int>(cards_in_row<UserCardData>(row)->size());
    QCOMPARE(sizes, (QList<int>{2, 2, 1}));
    // Asking a row for the wrong card type gives null, so the caller can tell the two kinds apart.
    QVERIFY(!cards_in_row<MessageCardData>(rows[0]));  // a row of the other card
    QVERIFY(rows_of_two(std::vector<UserCardData>{}, &owner).isEmpty());
  }

  // A card whose names match its model's roles is made without a warning;
  // a misspelt or missing name warns as the window tests fail on.
  void misspelt_names_are_caught_data() {
    // Chooses the model: user cards when true, message cards when false. The delegate is pasted
    // into the page, and caught says whether a warning must follow.
    QTest::addColumn<bool>("users");
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<bool>("caught");
    QTest::newRow("message card") << false << "MessageCard {}" << false;
    QTest::newRow("user card") << true << "UserCard {}" << false;
    // A required property that no role fills is reported when the delegate is made.
    QTest::newRow("misspelt role") << false << "Item { required property string usernam }" << true;
    // Here the role is right, but a binding reads an unknown name, which is reported when the
    // binding runs.
    QTest::newRow("misspelt read")
        << false << "Item { required property string username; property string shown: usrname }" << true;
    // UserCard is a good component over the wrong model: uin and link are not among the message
    // roles listed above.
    QTest::newRow("role of another card") << false << "UserCard {}" << true;
  }
  void misspelt_names_are_caught() {
    QFETCH(bool, users);
    QFETCH(QString, delegate);
    QFETCH(bool, caught);
    QQmlEngine engine;
    // Lets the import of Tessaly find the module in the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The Repeater starts without a model, so creating the page makes no delegate yet. The alias
    // lets the test reach it from the root object.
    component.setData(QStringLiteral("import QtQuick\nimport Tessaly\n"
                                     "Item { width: 800; height: 600\n"
                                     "  property alias cards: repeater\n"
                                     "  Repeater { id: repeater; delegate: %1 } }")
                          .arg(delegate)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/card_roles_test.qml")));
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* repeater = root->property("cards").value<QQuickItem*>();
    QVERIFY(repeater);
    // Declared after the root and so destroyed before it, which is why the repeater's model is
    // cleared at the end.
    std::unique_ptr<QAbstractItemModel> model;
    if (users)
      model = std::make_unique<CardListModel<UserCardData>>(std::vector<UserCardData>{a_user()});
    else
      model = std::make_unique<CardListModel<MessageCardData>>(std::vector<MessageCardData>{a_message()});

    g_warnings.clear();
    // Recording covers this one assignment, in which the Repeater makes its delegates at once. The
    // old handler is back before any check can return from the test.
    const QtMessageHandler previous = qInstallMessageHandler(record);
    repeater->setProperty("model", QVariant::fromValue<QObject*>(model.get()));
    qInstallMessageHandler(previous);

    bool matched = false;
    // One matching warning is enough. A good card must cause none that match, and other messages
    // are only printed on failure.
    for (const QString& warning : g_warnings)
      matched = matched || qml_warning_pattern().match(warning).hasMatch();
    QVERIFY2(matched == caught, qPrintable(g_warnings.join('\n')));
    if (!caught) {
      // The card is made and shows its model's name.
      QCOMPARE(repeater->property("count").toInt(), 1);
      QQuickItem* card = nullptr;
      // The Repeater's C++ class is not public, so itemAt is called by name.
      QVERIFY(QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, 0)));
      QVERIFY(card);
      QQuickItem* name = card->findChild<QQuickItem*>(QStringLiteral("username"));
      QVERIFY(name);
      QCOMPARE(name->property("text").toString(), users ? QStringLiteral("好友") : QStringLiteral("作者"));
    }
    // Takes the model away while it still exists, so the repeater lets go of its delegates first.
    repeater->setProperty("model", QVariant());
  }
};

QTEST_MAIN(CardRolesTest)
#include "card_roles_test.moc"
