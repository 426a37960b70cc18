// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard's data from the collections, and the quotation request.
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "lists_fixture.hpp"
#include "model/content_state.hpp"
#include "views/dashboard_model.hpp"
#include "views/hitokoto.hpp"
#include "qml_warnings.hpp"

// Builds the dashboard model from a hand-made content state and compares its texts, ranking and
// avatar addresses, once also as laid out in a real window. The quotation tests send the request
// to a local server that answers well, badly, late or not at all, and compare the text that
// results. Apart from the window test, the model is read directly, without QML. The plugin import
// links in the module that the window loads its view from.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Only the author, text and time are set; the other fields keep their defaults.
MessagePtr message(const UserPtr& user, const std::string& content, DateTime time) {
  auto m = std::make_shared<Message>();
  m->user = user;
  m->content = content;
  m->time = time;
  return m;
}

QString value_of(const Dashboard& d, int line) {
  return d.interaction_lines().at(line - 2).toMap().value("value").toString();
}

}  // namespace

class DashboardTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  // Runs once, before the first init, although it stands below it.
  void initTestCase() { prepare_gui_application(); }

  // A long name is cut short in the ranking while its count stays whole, and
  // the avatars line up whether the position has one digit or two.
  void ranking_rows_keep_the_count_and_line_up() {
    ContentState state;
    Endpoints endpoints = default_endpoints();
    // The avatars get addresses that cannot be reached, so drawing the page asks no real host for
    // them.
    endpoints.avatar_host = tessaly::testing::unreachable_origin();
    state.now_login_user = make_user(endpoints, "10001", "阿青");
    // Counts fall from 100 to 91, so position p must show 101 - p: position 1 shows 100, position
    // 10 shows 91. Index 2 gets the long name and is therefore position 3.
    for (int i = 0; i < 10; ++i) {
      const std::string name = i == 2 ? "一个名字特别特别特别特别特别特别特别特别特别特别长的好友"
                                      : "好友" + std::to_string(i + 1);
      state.most_interactive_user.push_back({name, std::to_string(20000 + i), std::size_t(100 - i)});
    }
    auto* dashboard = new Dashboard(state, endpoints);
    // The controller the view asks for rounded pictures, which the test's
    // engine cannot draw: nothing is fetched.
    QTemporaryDir dir;
    AppOptions options;
    options.client_store_file = dir.filePath("client.ini");
    AppController app(options);
    lists_test::ViewWindow w("DashboardView", "dashboard", dashboard);
    QVERIFY(w.ok());
    w.window()->resize(1200, 1100);  // room for all ten rows
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    QQuickItem* card = w.item("ranking_card");
    QVERIFY(card);
    // An item can exist before it has been laid out; a height above zero on the last row shows
    // that it can be measured.
    QTRY_VERIFY_WITH_TIMEOUT(w.item("ranking_row_10") && w.item("ranking_row_10")->height() > 0, 10000);
    tessaly::testing::save_shot(w.window(), "dashboard_ranking");

    // Stands for "not measured yet". The first row sets it, and the others must match, among them
    // row 10 with its two digits.
    qreal avatar_x = -1;
    for (int position = 1; position <= 10; ++position) {
      QQuickItem* row = w.item("ranking_row_" + QString::number(position));
      QVERIFY(row);
      QQuickItem* name = lists_test::find_item(row, "ranking_name");
      QQuickItem* count = lists_test::find_item(row, "ranking_count");
      QQuickItem* avatar = lists_test::find_item(row, "ranking_avatar");
      QVERIFY(name && count && avatar);
      QCOMPARE(count->property("text").toString(), QStringLiteral(" 交互%1次").arg(101 - position));
      // Only the long name may be cut. A short name cut as well would mean that the rows give
      // names too little room.
      QCOMPARE(name->property("truncated").toBool(), position == 3);
      // The count is shown whole, inside the card.
      QVERIFY(count->width() >= count->implicitWidth());
      // Maps the count's right edge into the card's coordinates, as each row has its own.
      QVERIFY(count->mapToItem(card, QPointF(count->width(), 0)).x() <= card->width());
      const qreal x = avatar->mapToItem(card, QPointF(0, 0)).x();
      if (avatar_x < 0) avatar_x = x;
      QCOMPARE(x, avatar_x);
    }
  }

  // A user is logged in but every list is empty: counts read 0, texts read 无, and the name line
  // keeps its @ sign. The spaces around the values are part of them.
  void empty_lists_show_none() {
    ContentState state;
    const Endpoints endpoints = default_endpoints();
    state.now_login_user = make_user(endpoints, "10001", "阿青");
    Dashboard d(state, endpoints);
    QCOMPARE(d.username(), QStringLiteral("阿青"));
    QCOMPARE(d.avatar_url(), QString::fromStdString(state.now_login_user->avatar_url));
    QCOMPARE(value_of(d, 2), QStringLiteral(" 0 "));
    QCOMPARE(value_of(d, 3), QStringLiteral(" 0 "));
    QCOMPARE(value_of(d, 4), QStringLiteral(" 0 "));
    QCOMPARE(value_of(d, 5), QStringLiteral(" 无 "));
    QCOMPARE(value_of(d, 6), QStringLiteral(" @无 "));
    QCOMPARE(d.first_post_time(), QStringLiteral("无"));
    QCOMPARE(d.first_post_content(), QStringLiteral("无"));
    QVERIFY(d.ranking().empty());
    QCOMPARE(d.ranking_model()->rowCount(), 0);
    // No quotation has been set yet, and the model must say so.
    QVERIFY(!d.quotation_done());
  }

  void lines_ranking_and_first_post() {
    ContentState state;
    const Endpoints endpoints = default_endpoints();
    auto me = make_user(endpoints, "10001", "阿青");
    auto friend_a = make_user(endpoints, "20002", "<小满>");
    state.now_login_user = me;
    // Newest first: the earliest own post is the last entry.
    state.user_says = {message(me, "最近的一条", make_datetime(2024, 5, 1, 8, 0, 0)),
                       message(me, "第一条说说", make_datetime(2012, 3, 4, 5, 6, 7, 250000))};
    state.leaves = {message(friend_a, "留言", make_datetime(2020, 1, 1))};
    state.friends = {me, friend_a};
    state.most_interactive_user = {{"<小满>", "20002", 7}, {"阿青", "10001", 3}};
    Dashboard d(state, endpoints);

    // Five lines, each a map with the text before the value, the value, the text after it and a
    // styled form.
    const QVariantList lines = d.interaction_lines();
    QCOMPARE(lines.size(), 5);
    const QVariantMap line2 = lines[0].toMap();
    QCOMPARE(line2["lead"].toString(), QStringLiteral("你发布了"));
    QCOMPARE(line2["value"].toString(), QStringLiteral(" 2 "));
    QCOMPARE(line2["tail"].toString(), QStringLiteral("条说说"));
    QCOMPARE(lines[1].toMap()["tail"].toString(), QStringLiteral("条留言"));
    QCOMPARE(value_of(d, 4), QStringLiteral(" 2 "));
    QCOMPARE(lines[2].toMap()["tail"].toString(), QStringLiteral("个人与你空间有过交互"));
    QCOMPARE(value_of(d, 5), QStringLiteral(" 2012-03-04 05:06:07.250000 "));
    QCOMPARE(lines[3].toMap()["tail"].toString(), QStringLiteral("，那个时候的你有这么多烦恼嘛"));
    QCOMPARE(value_of(d, 6), QStringLiteral(" @<小满> "));
    QCOMPARE(lines[4].toMap()["tail"].toString(), QStringLiteral("现在的她/他怎么样了呢"));
    // Names are escaped in the styled text.
    QVERIFY(lines[4].toMap()["html"].toString().contains("@&lt;小满&gt;"));

    QCOMPARE(d.first_post_time(), QStringLiteral("2012-03-04 05:06:07.250000"));
    QCOMPARE(d.first_post_content(), QStringLiteral("第一条说说"));

    QCOMPARE(d.ranking().size(), std::size_t(2));
    QCOMPARE(d.ranking_count(), 2);
    QCOMPARE(d.ranking_model()->rowCount(), 2);
    const RankingEntryData& top = d.ranking()[0];
    QCOMPARE(top.position, 1);
    QCOMPARE(top.text, QStringLiteral("@<小满> 交互7次"));
    // The name and count are also given apart, so the view can cut the name and leave the count
    // whole. Joined, they make the full text above.
    QCOMPARE(top.name_text, QStringLiteral("@<小满>"));
    QCOMPARE(top.count_text, QStringLiteral(" 交互7次"));
    // The ranking stores no avatar address, so it is worked out from the user's number.
    QCOMPARE(top.avatar_url, QString::fromStdString(avatar_url_for(endpoints, "20002")));
    QCOMPARE(d.ranking()[1].position, 2);

    // Connected before the change, so that the one signal it sends is counted.
    QSignalSpy spy(&d, &Dashboard::quotationChanged);
    d.set_quotation({"句子", "某书"});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(d.quotation(), QStringLiteral("一言: 句子\n出自: 某书"));
  }

  // Saved avatars (the owner's, the ranking's) are drawn from their files.
  void saved_avatars_are_drawn_from_disk() {
    // local_pictures maps an avatar's web address to its saved file. The owner and the first in
    // the ranking have an entry; the second has none and must keep the web address.
    ContentState state;
    const Endpoints endpoints = default_endpoints();
    state.now_login_user = make_user(endpoints, "10001", "阿青");
    state.most_interactive_user = {{"小满", "20002", 7}, {"阿木", "30003", 3}};
    // Nothing here creates these files: the address is built from the recorded path alone.
    state.local_pictures[state.now_login_user->avatar_url] = "/archive/avatars/10001.png";
    state.local_pictures[avatar_url_for(endpoints, "20002")] = "/archive/avatars/20002.jpg";
    Dashboard d(state, endpoints);
    QCOMPARE(d.avatar_url(), QStringLiteral("file:///archive/avatars/10001.png"));
    QCOMPARE(d.ranking()[0].avatar_url, QStringLiteral("file:///archive/avatars/20002.jpg"));
    QCOMPARE(d.ranking()[1].avatar_url, QString::fromStdString(avatar_url_for(endpoints, "30003")));
  }

  // With no user set, the name falls back to 无 and the avatar address is empty, and neither may
  // reach through the missing user.
  void no_logged_in_user() {
    ContentState state;
    Dashboard d(state, default_endpoints());
    QCOMPARE(d.username(), QStringLiteral("无"));
    QVERIFY(d.avatar_url().isEmpty());
  }

  void quotation_answers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // One fixed quotation stands in for every kind of failure, so the caller needs no error case.
    const QString fallback = QStringLiteral("一言: 故地重游就像是刻舟求剑，但只有那年胜过年年\n出自: 互联网");
    QTest::newRow("ok") << "/ok"
                        << "一言: 海上生明月\n出自: 望月怀远";
    QTest::newRow("status 500") << "/error" << fallback;
    QTest::newRow("not JSON") << "/html" << fallback;
    QTest::newRow("key missing") << "/missing" << fallback;
    QTest::newRow("not a string") << "/number" << fallback;
    QTest::newRow("too slow") << "/slow" << fallback;
    // Has no leading slash: it is not a path on the server but a mark that the test swaps for an
    // address where nothing answers.
    QTest::newRow("unreachable") << "unreachable" << fallback;
  }

  void quotation_answers() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Guards both authority and released, which the server's threads share with the test.
    std::mutex mutex;
    std::condition_variable release_wait;
    bool released = false;
    std::string authority;
    // Declared after what its handlers use, so it stops first.
    tessaly::testing::LocalServer server;
    auto& s = server.server();
    s.Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // Kept for the check at the end; the header is seen only here, on the server's side.
      authority = req.get_header_value("authority");
      res.set_content(R"({"id":1,"hitokoto":"海上生明月","from":"望月怀远"})", "application/json");
    });
    // The body would be a good answer, so only the status can lead to the fallback.
    s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(R"({"hitokoto":"x","from":"y"})", "application/json");
    });
    s.Get("/html",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
    // The source is missing. A quotation must have both parts, and the one that did arrive is not
    // shown alone.
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"hitokoto":"x"})", "application/json");
    });
    // Good JSON with a number in place of the text: it must be refused, not turned into "1".
    s.Get("/number", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"hitokoto":1,"from":"y"})", "application/json");
    });
    // Answers only once the test lets it (after the client has given up).
    s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      // Waits on the flag, so a stray wake-up does not end it. The 20 seconds let the handler
      // finish even if a failed check leaves the test before the release.
      release_wait.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      res.set_content(R"({"hitokoto":"x","from":"y"})", "application/json");
    });
    const std::string origin = server.start();
    Endpoints endpoints = default_endpoints();
    endpoints.quote_url =
        path == "unreachable" ? tessaly::testing::unreachable_origin() + "/" : origin + path.toStdString();
    // Starts from the real limits and shortens only the total, so the slow case ends after half a
    // second.
    RequestLimits limits = quotation_limits();
    limits.total = std::chrono::milliseconds(500);
    QElapsedTimer clock;
    clock.start();
    const Quotation q = get_hitokoto(endpoints, limits);
    QCOMPARE(QString::fromStdString(quotation_text(q)), expected);
    // Far below the 20 seconds the slow handler may hold its answer, so passing shows that the
    // client gave up by itself.
    QVERIFY(clock.elapsed() < 5000);
    {
      std::lock_guard lock(mutex);
      released = true;
      // The header must carry the host of the profile address, not that of the server asked. It is
      // read under the lock because the handler wrote it on another thread.
      if (path == "/ok") QCOMPARE(authority, host_of(endpoints.profile_host));
    }
    // Wakes the slow handler once the lock is free, so the server can stop at the end of the test
    // without waiting out the 20 seconds.
    release_wait.notify_all();
  }

  // Checks the limits the program really uses, as the cases above run with a shorter total.
  // Connecting is part of the total, so its own limit may not be longer.
  void quotation_limit_is_three_seconds() {
    const RequestLimits limits = quotation_limits();
    QCOMPARE(limits.total, std::chrono::milliseconds(3000));
    QVERIFY(limits.connect <= limits.total);
  }
};

QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
