// SPDX-License-Identifier: GPL-3.0-or-later
// The window frame: title, tabs and their states, the status line, the
// announcement from a loopback server, the command line and --screenshot.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "app/app_controller.hpp"
#include "app/application_identity.hpp"
#include "app/command_line.hpp"
#include "app/display_check.hpp"
#include "app/rounded_image_provider.hpp"
#include "app/taskbar_progress.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "tessaly_version.hpp"
#include "qml_warnings.hpp"

// Tests the program at three levels: windows built in-process by open_window(), helper functions
// called directly, and the built executable run as a child process whose exit code and output are
// read. A loopback server, started once for the run, serves a good announcement and a 503 page,
// and origin_ carries its address to the tests. Tests that do not care about the announcement use
// an unreachable origin instead. Each in-process window has its own controller, so tab locks,
// dialogs and status lines do not leak from one test to the next.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using tessaly::testing::find_item;
using tessaly::testing::find_object;

namespace {

// The order matters: the first test pairs these keys by index with the expected labels. The tab
// items are looked up as "tab_" plus the key.
const QStringList kAllKeys = {"GetContent", "User",     "Leave",    "Friends", "Forward",
                              "Other",      "Pictures", "AllItems", "Logout",  "Github"};
// The tabs that stay enabled while the others are locked, both at start and after relockTabs().
const QStringList kAlwaysOn = {"GetContent", "Logout", "Github"};

// Members are destroyed in reverse order, so the host goes before the controller it refers to.
// Keep `app` declared first.
struct Window {
  std::unique_ptr<AppController> app;
  std::unique_ptr<WindowHost> host;
  QQuickWindow* window = nullptr;
};

// Returns with `window` null if loading failed, and in that case does not start the controller, so
// callers check it first. Moving the result only moves the unique_ptrs: the controller stays at
// its address and the host's reference to it remains valid.
Window open_window(const std::string& announcement_url) {
  AppOptions options;
  options.settings.endpoints.announcement_url = announcement_url;
  Window w;
  w.app = std::make_unique<AppController>(options);
  w.host = std::make_unique<WindowHost>(*w.app);
  w.window = w.host->load();
  if (w.window) w.app->start();
  return w;
}

// Reads the text as rendered, without Markdown markers, by calling getText(0, length) on the text
// item through the meta-object. Gives an empty string when the item is missing, so a waiting check
// simply fails at its timeout.
QString announcement_plain_text(QQuickWindow* window) {
  QObject* edit = find_item(window, "announcement");
  if (!edit) return {};
  QString text;
  const int length = edit->property("length").toInt();
  QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0), Q_ARG(int, length));
  return text;
}

// Stands in for the system browser: records the addresses it is asked to open.
class BrowserStandIn : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // Has to be a slot with this very name: QDesktopServices invokes the handler by the name given
  // to setUrlHandler().
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and every data row, but after initTestCase(),
  // whatever their order in the class.
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    prepare_gui_application();
    server_.server().Get("/announcement.md", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("# 公告标题\n\n欢迎使用 **Tessaly**，[项目主页](https://example.org/)。\n",
                      "text/markdown; charset=utf-8");
    });
    // An error status that still carries a body, to tell "the server answered with an error" from
    // "no server answered".
    server_.server().Get("/broken.md", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("# 服务暂不可用\n\n请稍后再试。\n", "text/markdown; charset=utf-8");
    });
    // The handlers are registered before the server starts. The origin has no trailing slash, so
    // the tests append "/announcement.md" and the like.
    origin_ = server_.start();
  }

  void cleanupTestCase() { server_.stop(); }

  void title_tabs_and_start_line() {
    auto w = open_window(origin_ + "/announcement.md");
    QVERIFY(w.window);
    QCOMPARE(w.window->title(),
             QStringLiteral("Tessaly v%1 Powered by Quorvane").arg(QLatin1String(kVersion)));
    QCOMPARE(w.window->minimumHeight(), 700);
    QCOMPARE(w.window->minimumWidth(), 1200);

    // The nine tabs and 全部动态, in order, with their labels.
    const QStringList labels = {"获取内容",         "说说列表",           "留言列表", "好友列表",
                                "转发列表",         "其他列表",           "照片墙",   "全部动态",
                                "退出当前账号登录", "Powered by Quorvane"};
    // Index i ties a key to its label, so a tab added to kAllKeys needs a label at the same
    // position. Only the Github entry is expected to be flat.
    for (int i = 0; i < kAllKeys.size(); ++i) {
      QQuickItem* tab = find_item(w.window, "tab_" + kAllKeys[i]);
      QVERIFY2(tab, qPrintable(kAllKeys[i]));
      QCOMPARE(tab->property("text").toString(), labels[i]);
      QCOMPARE(tab->isEnabled(), kAlwaysOn.contains(kAllKeys[i]));
      QCOMPARE(tab->property("flat").toBool(), kAllKeys[i] == "Github");
    }

    // The badge at start.
    QCOMPARE(find_item(w.window, "badge_name")->property("text").toString(), QStringLiteral("Quorvane"));
    QCOMPARE(w.app->badge_image(), QString::fromStdString(w.app->endpoints().logo_url));

    // The start-up line, green.
    QQuickItem* log_list = find_item(w.window, "log_list");
    QVERIFY(log_list);
    // The entry reaches the window through the event loop, so this waits. The colour checks below
    // are valid only once the text is there.
    QTRY_VERIFY_WITH_TIMEOUT(log_list->property("text").toString().endsWith("] - [SUCCESS] 开始运行..."),
                             5000);
    // The controller gives a colour name while the item draws a shade of its own: "green" becomes
    // #4caf50.
    QCOMPARE(w.app->status_color(), QStringLiteral("green"));
    QCOMPARE(log_list->property("color").value<QColor>(), QColor("#4caf50"));
    QCOMPARE(log_list->property("font").value<QFont>().pixelSize(), 12);
    // Anchored at both ends, so the line must hold this one entry with its full date and time and
    // nothing before it.
    QVERIFY(QRegularExpression(
                "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] - \\[SUCCESS\\] 开始运行\\.\\.\\.$")
                .match(log_list->property("text").toString())
                .hasMatch());

    // A plain entry afterwards turns the line blue again, even from another thread.
    std::thread([&] { w.app->status_log().log("线程里的消息"); }).join();
    // The thread has been joined, but its message still has to travel to the GUI thread, which
    // happens while this check spins the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(log_list->property("text").toString().endsWith("[INFO] 线程里的消息"), 5000);
    QCOMPARE(log_list->property("color").value<QColor>(), QColor("#2196f3"));
  }

  void status_line_colours() {
    auto w = open_window(tessaly::testing::unreachable_origin() + "/a.md");
    QVERIFY(w.window);
    QQuickItem* log_list = find_item(w.window, "log_list");
    // The last row is a type the status line does not know; it falls back to the colour of INFO.
    const struct {
      const char* type;
      const char* colour;
    } cases[] = {{"SUCCESS", "#4caf50"},
                 {"ERROR", "#f44336"},
                 {"DEBUG", "#f9a825"},
                 {"INFO", "#2196f3"},
                 {"WHATEVER", "#2196f3"}};
    int n = 0;
    for (const auto& c : cases) {
      // The running number makes each awaited tail unique, such as "[ERROR] 第2条". INFO and
      // WHATEVER share a colour, so only the text proves that the new entry has arrived.
      const QString message = QStringLiteral("第%1条").arg(++n);
      const QString tail = QStringLiteral("[%1] %2").arg(QString::fromLatin1(c.type), message);
      w.app->status_log().log(message.toStdString(), c.type);
      QTRY_VERIFY_WITH_TIMEOUT(log_list->property("text").toString().endsWith(tail), 5000);
      QCOMPARE(log_list->property("color").value<QColor>(), QColor(c.colour));
    }
  }

  void unlock_and_relock() {
    auto w = open_window(tessaly::testing::unreachable_origin() + "/a.md");
    QVERIFY(w.window);
    // Created before the call so that it catches the signal; unlocking must announce itself
    // exactly once.
    QSignalSpy spy(w.app.get(), &AppController::tabsChanged);
    w.app->unlockTabs();
    QCOMPARE(spy.count(), 1);
    for (const QString& key : kAllKeys)
      QVERIFY2(find_item(w.window, "tab_" + key)->isEnabled(), qPrintable(key));
    // Relocking must bring back the state at start, with only the kAlwaysOn tabs enabled.
    w.app->relockTabs();
    for (const QString& key : kAllKeys)
      QCOMPARE(find_item(w.window, "tab_" + key)->isEnabled(), kAlwaysOn.contains(key));
  }

  void announcement_body_is_shown_as_markdown() {
    auto w = open_window(origin_ + "/announcement.md");
    QVERIFY(w.window);
    // The frame is there before the fetch has ended; the text fills in.
    QVERIFY(find_item(w.window, "tabs"));
    QTRY_VERIFY_WITH_TIMEOUT(w.app->announcement_done(), 10000);
    // The controller keeps the Markdown source unchanged; turning it into formatted text is left
    // to the text item.
    QCOMPARE(w.app->announcement(),
             QStringLiteral("# 公告标题\n\n欢迎使用 **Tessaly**，[项目主页](https://example.org/)。\n"));
    QObject* edit = find_item(w.window, "announcement");
    QVERIFY(edit);
    QCOMPARE(edit->property("textFormat").toInt(), 3);  // TextEdit.MarkdownText
    QVERIFY(edit->property("selectByMouse").toBool());
    QVERIFY(edit->property("readOnly").toBool());
    // Rendered: the heading and the emphasis markers are gone, the words stay.
    QTRY_VERIFY_WITH_TIMEOUT(announcement_plain_text(w.window).contains("公告标题"), 5000);
    const QString plain = announcement_plain_text(w.window);
    // A text item showing the raw source would still contain both markers.
    QVERIFY2(!plain.contains("**") && !plain.contains("# "), qPrintable(plain));
    QVERIFY(plain.contains("项目主页"));
  }

  void error_page_body_is_shown() {
    auto w = open_window(origin_ + "/broken.md");
    QVERIFY(w.window);
    QTRY_VERIFY_WITH_TIMEOUT(w.app->announcement_done(), 10000);
    // The body of a 503 answer is shown as it is. The fallback text is for the case where no
    // answer comes at all.
    QCOMPARE(w.app->announcement(), QStringLiteral("# 服务暂不可用\n\n请稍后再试。\n"));
    QTRY_VERIFY_WITH_TIMEOUT(announcement_plain_text(w.window).contains("服务暂不可用"), 5000);
  }

  void unreachable_announcement_gives_the_fallback() {
    // Nothing answers at this origin, so there is no body to show and the fixed fallback text
    // takes its place.
    auto w = open_window(tessaly::testing::unreachable_origin() + "/announcement.md");
    QVERIFY(w.window);
    QTRY_VERIFY_WITH_TIMEOUT(w.app->announcement_done(), 10000);
    QCOMPARE(w.app->announcement(), QStringLiteral("获取公告失败，直接点击右侧获取内容即可正常获取"));
    QTRY_VERIFY_WITH_TIMEOUT(announcement_plain_text(w.window).contains("获取公告失败"), 5000);
    // Start-up went on.
    QTRY_VERIFY_WITH_TIMEOUT(w.app->status_text().endsWith("开始运行..."), 5000);
  }

  void logout_dialog_no_changes_nothing() {
    auto w = open_window(tessaly::testing::unreachable_origin() + "/a.md");
    QVERIFY(w.window);
    // The dialog is a QML popup and therefore a QObject but no QQuickItem, which is why
    // find_object() is used here instead of find_item().
    QObject* dialog = find_object(w.window, "dlg_modal");
    QVERIFY(dialog);
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("TIPS"));
    QVERIFY(!dialog->property("visible").toBool());
    w.app->changeRoute("Logout");
    // `opened` turns true only after the opening transition has ended, later than `visible`, so
    // the screenshot shows the finished dialog.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
    tessaly::testing::save_shot(w.window, "logout_dialog");
    QCOMPARE(find_object(w.window, "dlg_yes")->property("text").toString(), QStringLiteral("Yes"));
    QCOMPARE(find_object(w.window, "dlg_no")->property("text").toString(), QStringLiteral("No"));
    // Unlocked on purpose before answering: if "No" logged out after all, the locked tabs or a
    // changed view would give it away below.
    w.app->unlockTabs();
    const AppController::ViewKind view_before = w.app->view_kind();
    // Emits the button's signal directly, so the test does not depend on where the dialog is
    // placed.
    QMetaObject::invokeMethod(find_object(w.window, "dlg_no"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);
    QVERIFY(w.app->tabs_unlocked());
    QCOMPARE(w.app->view_kind(), view_before);
    // It opens again the next time.
    w.app->changeRoute("Logout");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
    // The answer can also come straight from the controller, without a button; the dialog must
    // close in that case too.
    w.app->handleClose(AppController::DialogAnswer::No);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);
  }

  void command_line() {
    // Puts the program name in front, as in the argument list of a running program, so the cases
    // list only the options.
    const auto parse = [](QStringList args) {
      args.prepend("tessaly");
      return parse_command_line(args);
    };
    auto c = parse({"--endpoints", "e.json", "--demo", "--screenshot", "x.png", "--route", "Pictures"});
    QCOMPARE(c.endpoints_file, QStringLiteral("e.json"));
    QVERIFY(c.demo);
    QCOMPARE(c.screenshot_file, QStringLiteral("x.png"));
    QCOMPARE(c.route, QStringLiteral("Pictures"));
    QVERIFY(parse({"--version"}).version);
    // A flag that was not given stays false.
    QVERIFY(!c.version);
    const auto search =
        parse({"--account", "10000", "--screenshot", "x.png", "--route", "Search", "--query", "雨"});
    QCOMPARE(search.route, QStringLiteral("Search"));
    QCOMPARE(search.query, QStringLiteral("雨"));
    QCOMPARE(parse({"--screenshot", "x.png", "--route", "Timeline"}).route, QStringLiteral("Timeline"));
    // In order: an option without its value, an unknown option, an unknown route, a route without
    // --screenshot, a route that cannot be captured, and a query with a route other than Search.
    const QList<QStringList> bad = {{"--endpoints"},
                                    {"--bogus"},
                                    {"--screenshot", "x.png", "--route", "Nowhere"},
                                    {"--route", "User"},
                                    {"--screenshot", "x.png", "--route", "Logout"},
                                    {"--screenshot", "x.png", "--route", "User", "--query", "雨"}};
    for (const auto& args : bad) QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parse(args));
  }

  void endpoints_file_errors_stop_the_program() {
    QTemporaryDir dir;
    // Unknown keys are an error even beside a valid one, so a misspelt key is reported instead of
    // being ignored.
    const struct {
      const char* name;
      const char* content;
      const char* message;
    } cases[] = {
        {"unknown.json", "{\"login_host\": \"http://127.0.0.1:1\", \"nope\": \"x\"}", "unknown key \"nope\""},
        {"bad.json", "{\"login_host\": ", "not valid JSON"},
        {"missing.json", nullptr, "cannot read the endpoints file"},
    };
    for (const auto& c : cases) {
      const QString file = dir.filePath(c.name);
      // A null `content` leaves the file uncreated, which is the "missing" case. The temporary
      // stream is closed at the end of the statement, so the child process finds the complete
      // file.
      if (c.content) std::ofstream(file.toStdString()) << c.content;
      QProcess process;
      process.start(TESSALY_APP_PATH, {"--endpoints", file});
      QVERIFY(process.waitForFinished(30000));
      // Status 2 is the answer to all three kinds of bad file; the message on standard error tells
      // them apart.
      QCOMPARE(process.exitCode(), 2);
      const QString err = QString::fromUtf8(process.readAllStandardError());
      QVERIFY2(err.contains(c.message), qPrintable(err));
    }
  }

  void missing_display_is_recognised_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=value
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing") << QStringList{} << QStringList{} << true;
    // A variable set to an empty value counts as not set.
    QTest::newRow("empty values") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList{"--demo"}
                                  << true;
    QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << QStringList{} << false;
    QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{} << false;
    // Naming a Qt platform, by variable or by argument, means no display is needed, so no message
    // is due.
    QTest::newRow("platform variable") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << false;
    QTest::newRow("platform argument") << QStringList{} << QStringList{"-platform", "offscreen"} << false;
    // These options print and exit, so they are let through without a display.
    QTest::newRow("help") << QStringList{} << QStringList{"--help"} << false;
    QTest::newRow("version") << QStringList{} << QStringList{"--version"} << false;
  }
  void missing_display_is_recognised() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, missing);
    // A made-up environment handed over through the lookup below, so the result does not depend on
    // the variables of the machine running the test.
    std::map<std::string, std::string> values;
    for (const QString& entry : environment)
      values[entry.section('=', 0, 0).toStdString()] = entry.section('=', 1).toStdString();
    std::vector<std::string> args{"tessaly"};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    // Holds pointers into the strings of `args`, which must therefore not grow or change from here
    // on.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const std::string message = missing_display_message(
        static_cast<int>(argv.size()), argv.data(), [&](const char* name) -> const char* {
          const auto it = values.find(name);
          // Like getenv(): null for a variable that is not set, a pointer to "" for one set to
          // nothing. The pointers stay valid because `values` outlives the call.
          return it == values.end() ? nullptr : it->second.c_str();
        });
#if defined(_WIN32) || defined(__APPLE__)
    // These systems have no such display variables, so no message is expected in any row.
    missing = false;
#endif
    QCOMPARE(!message.empty(), missing);
  }

#if !defined(_WIN32) && !defined(__APPLE__)
  // Without a display the program says in one line what is missing and what
  // to use instead, and ends with its own status rather than Qt's abort.
  void without_a_display_the_program_says_so() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Works on a copy of the environment, so the test process keeps its own display settings.
    // QT_QPA_PLATFORM has to go too, since a platform such as offscreen would let the program
    // start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(TESSALY_APP_PATH, {"--demo"});
    QVERIFY(process.waitForFinished(30000));
    // An abort inside Qt would be reported as CrashExit; the exit code means something only after
    // a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), kNoDisplayExitStatus);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // One newline is one line: the message must end its line and must not be joined by Qt's own
    // output.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("DISPLAY") && err.contains("tessaly-archive") && err.contains("xvfb-run"),
             qPrintable(err));
  }

  // --help and --version print and succeed without a display (Qt is not
  // started for them).
  void help_and_version_need_no_display() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    for (const QString& option : {QString("--help"), QString("-h"), QString("--version")}) {
      QProcess process;
      process.setProcessEnvironment(environment);
      process.start(TESSALY_APP_PATH, {option});
      QVERIFY(process.waitForFinished(30000));
      QCOMPARE(process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(process.exitCode(), 0);
      const QString out = QString::fromUtf8(process.readAllStandardOutput());
      // "--version" starts with the program name and a space; "--help" and its short form "-h"
      // both start with the usage line.
      QVERIFY2(out.startsWith(option == "--version" ? "tessaly " : "Usage: tessaly"), qPrintable(out));
    }
  }
#endif

  // The credit link opens the maker page and also puts its address on the
  // status line, for when no browser shows up.
  void credit_link_shows_the_address() {
    // Declared before the window so that it outlives it: the handler holds a plain pointer to this
    // object.
    BrowserStandIn browser;
    // Takes over https addresses within this process, so no real browser is started.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    auto w = open_window(tessaly::testing::unreachable_origin() + "/a.md");
    QVERIFY(w.window);
    // Waits for the start-up entry first. Arriving later, it would replace the address on the
    // status line and the last check would fail.
    QTRY_VERIFY_WITH_TIMEOUT(w.app->status_text().endsWith("开始运行..."), 5000);
    QMetaObject::invokeMethod(find_item(w.window, "tab_Github"), "clicked");
    // Removed before any further check, because a failing QCOMPARE returns at once and would leave
    // the handler pointing at a destroyed object. The click has been handled by then, since the
    // signal is emitted directly.
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(w.app->maker_url())});
    QTRY_VERIFY_WITH_TIMEOUT(w.app->status_text().contains(w.app->maker_url()), 5000);
  }

  // Rare characters (here U+20000, CJK Extension B) reach a font that has
  // them once the install script's fonts are there.
  void rare_characters_have_a_font() {
    const QStringList installed = QFontDatabase::families();
    bool have_one = false;
    for (const QString& family : rare_character_font_families())
      have_one = have_one || installed.contains(family, Qt::CaseInsensitive);
    // Fonts depend on the machine, so a missing one skips the test instead of failing it.
    if (!have_one) QSKIP("no font for CJK Extension B is installed (scripts/install-deps.sh brings one)");
    // Asks the application's default font, not one of the listed families: the character has to be
    // reachable from the font the window uses.
    QVERIFY(QFontMetrics(QGuiApplication::font()).inFontUcs4(0x20000));
  }

  void screenshot_saves_the_window() {
    QTemporaryDir dir;
    const QString endpoints = dir.filePath("endpoints.json");
    // The stream is closed at the end of this statement, before the child process reads the file.
    // The child fetches its announcement from the server in this test process.
    std::ofstream(endpoints.toStdString()) << "{\"announcement_url\": \"" << origin_ << "/announcement.md\"}";
    const QString png = dir.filePath("shot.png");
    QProcess process;
    process.start(TESSALY_APP_PATH, {"--endpoints", endpoints, "--screenshot", png});
    // Longer than for the other child processes, as this one has to load, fetch and draw before it
    // saves.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QImage image(png);
    QVERIFY(!image.isNull());
    // The window's minimum size is the lower bound; a larger window or a scaled display gives a
    // larger image.
    QVERIFY(image.width() >= 1200);
    QVERIFY(image.height() >= 700);
  }

  void bundled_images_load() {
    for (const char* name :
         {":/assets/logo.png", ":/assets/avatar.png", ":/assets/loading.gif", ":/assets/icon.ico"})
      QVERIFY2(!QImage(name).isNull(), name);
    // QImage reads a single frame, so the animation has to be checked with a reader.
    QImageReader gif(":/assets/loading.gif");
    QVERIFY(gif.supportsAnimation());
    QVERIFY(gif.imageCount() > 1);
  }

  void taskbar_progress_values() {
    TaskbarProgress taskbar;
    QCOMPARE(taskbar.app_uri(), QStringLiteral("application://io.github.tessaly.Tessaly.desktop"));
    QVERIFY(!taskbar.visible());
    // Setting a value also makes the progress visible; hide() is what removes it.
    taskbar.set_progress(0.25);
    QCOMPARE(taskbar.value(), 0.25);
    QVERIFY(taskbar.visible());
    // Values outside 0 to 1 are clamped: 1.5 becomes 1.0 and -1 becomes 0.0.
    taskbar.set_progress(1.5);
    QCOMPARE(taskbar.value(), 1.0);
    taskbar.set_progress(-1);
    QCOMPARE(taskbar.value(), 0.0);
    taskbar.hide();
    QVERIFY(!taskbar.visible());
  }

  void window_icon_from_the_installed_files() {
    QTemporaryDir root;
    // Rebuilds an installed layout under a temporary root. The icons are looked for relative to
    // the program's directory: from usr/bin to usr/share/icons/hicolor.
    const QString program_dir = root.filePath("usr/bin");
    QVERIFY(QDir().mkpath(program_dir));
    // With no icon installed yet the list is empty, which is not an error.
    QVERIFY(installed_icon_files(program_dir).isEmpty());

    QStringList expected;
    for (const int size : {16, 256}) {
      // arg() replaces both %1, so 16 gives ".../16x16/apps".
      const QString dir = root.filePath(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps").arg(size));
      QVERIFY(QDir().mkpath(dir));
      const QString file = dir + "/io.github.tessaly.Tessaly.png";
      QImage image(size, size, QImage::Format_ARGB32);
      image.fill(Qt::blue);
      QVERIFY(image.save(file));
      expected.append(file);
    }
    // Compares the order as well: the smaller size comes first.
    QCOMPARE(installed_icon_files(program_dir), expected);

    // The tests run in the build tree, which holds no assets/icon.ico.
    QVERIFY(!QFile::exists("assets/icon.ico"));
    const QList<QSize> sizes = window_icon(program_dir).availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(256, 256)));
    // A directory without installed icons still gives a usable icon from another source.
    QVERIFY(!window_icon(root.filePath("elsewhere")).availableSizes().isEmpty());
  }

  void rounded_image_cuts_the_corners() {
    QImage square(40, 40, QImage::Format_ARGB32);
    square.fill(Qt::red);
    // The corner pixel must become fully transparent while the centre stays opaque; the size does
    // not change.
    const QImage round = rounded_image(square, QSize(40, 40), 100);
    QCOMPARE(round.size(), QSize(40, 40));
    QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(round.pixel(20, 20)), 255);
    // A data: URL round-trips through the loader.
    QByteArray png;
    QBuffer buffer(&png);
    square.save(&buffer, "PNG");
    QString error;
    const auto loaded =
        load_image_url("data:image/png;base64," + QString::fromLatin1(png.toBase64()), {}, nullptr, error);
    QVERIFY2(loaded.has_value(), qPrintable(error));
    QCOMPARE(loaded->size(), QSize(40, 40));
    // A failed load gives an empty result and does not throw; `error` is there to receive the
    // reason.
    QVERIFY(!load_image_url(QString::fromStdString(tessaly::testing::unreachable_origin()) + "/x.png", {},
                            nullptr, error));
  }

 private:
  tessaly::testing::LocalServer server_;
  // Scheme, host and port of server_; empty until initTestCase() has started it.
  std::string origin_;
};

// Two classes here use Q_OBJECT, BrowserStandIn and the test itself; the moc file included below
// holds the code for both.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
