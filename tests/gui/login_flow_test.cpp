// SPDX-License-Identifier: GPL-3.0-or-later
// From the QR code to the dashboard in the window, against the in-process
// service simulator: polling, the login, the harvest with its progress, the
// dashboard, navigation and logout.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <QScopeGuard>
#include <vector>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "model/cleanup.hpp"
#include "service/harvest.hpp"
#include "service/qr_login.hpp"
#include "sync/archive_harvest.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "views/dashboard_model.hpp"
#include "views/hitokoto.hpp"
#include "views/login_page.hpp"
#include "app/window_pictures.hpp"
#include "export/atomic_file.hpp"
#include "support/fake_module.hpp"
#include "sync/module_registry.hpp"
#include "views/image_actions.hpp"
#include "views/paginated_container.hpp"
#include "views/picture_settings.hpp"
#include "views/picture_wall_model.hpp"
#include "views/card_list_model.hpp"
#include "qml_warnings.hpp"

// Drives the controller and its window through login, harvest, archive and logout while a local
// simulator answers the requests. Most tests build a Rig with make_rig, send routes to the
// controller as a user would, then wait on signals or conditions, because the work runs on worker
// threads. They judge the outcome by the controller's state, the QML items, the recorded log lines
// and the requests the simulator received. Timing is steered from the simulator's side: the scan
// outcome decides when a login succeeds, PageGate keeps a harvest running, and latency keeps a
// picture download running.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using tessaly::testing::find_item;
using tessaly::testing::save_shot;
using namespace std::chrono_literals;

namespace {

// The status of a fresh, unscanned code. Tests compare the page with it to tell a code that was
// just fetched from one that has had an answer.
const QString kWaiting = QStringLiteral("二维码状态：等待扫描");

// Every line the status log shows, from whichever thread.
class LogRecorder {
 public:
  // The sink captures this, so a recorder has to stay where it was built, and the log it refers to
  // has to outlive it.
  explicit LogRecorder(StatusLog& log) : log_(log) {
    id_ = log_.add_sink([this](const LogEntry& e) {
      // Workers may log while the test thread is counting, so writer and readers take the same
      // mutex.
      std::lock_guard lock(mutex_);
      entries_.push_back(e);
    });
  }
  // Runs before the members are destroyed, so the sink is unregistered while the entries and the
  // mutex still exist.
  ~LogRecorder() { log_.remove_sink(id_); }
  // Matches the whole message. An empty type accepts entries of every type, so count("x") adds up
  // the INFO and ERROR lines that read "x".
  int count(const std::string& message, const std::string& type = "") const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : entries_) n += (e.message == message && (type.empty() || e.type == type)) ? 1 : 0;
    return n;
  }
  bool any_starting(const std::string& prefix, const std::string& type) const {
    std::lock_guard lock(mutex_);
    // rfind with position 0 can match only at the start of the message, which makes it a prefix
    // test that does not search the rest of the line.
    for (const auto& e : entries_)
      if (e.message.rfind(prefix, 0) == 0 && e.type == type) return true;
    return false;
  }

 private:
  StatusLog& log_;
  int id_ = 0;
  // Mutable because the const readers lock it too.
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// The order of the members is the teardown order in reverse: the recorder leaves the status log
// first, then the window host goes, then the controller it refers to, and last the simulator, so
// that requests still under way during the shutdown have a server to answer them.
struct Rig {
  std::unique_ptr<sim::ZoneSimulator> sim;
  std::unique_ptr<AppController> app;
  std::unique_ptr<WindowHost> host;
  // Comes from host->load(); the rig does not delete it.
  QQuickWindow* window = nullptr;
  std::unique_ptr<LogRecorder> log;

  // Null when the current view is of another kind. Tests ask again after each route change,
  // because a route can replace the view and leave an older pointer behind.
  LoginPage* page() const { return qobject_cast<LoginPage*>(app->view()); }
  Dashboard* dashboard() const { return qobject_cast<Dashboard*>(app->view()); }
  // Counts what the simulator has recorded, not what the page has handled. Tests take a reading
  // first and compare later readings with it.
  std::size_t polls() const { return sim->requests_to("/ptqrlogin").size(); }
};

// With the defaults the phone confirms on the second status poll. A scan_after of 1 gives the
// outcome on the first poll, which suits tests that only need to get past the login.
sim::SimulatorOptions sim_options(std::size_t feed_size, int scan_after = 2,
                                  sim::ScanOutcome scan = sim::ScanOutcome::confirm) {
  sim::SimulatorOptions o;
  o.feed.size = feed_size;
  o.feed.flavour = sim::FeedFlavour::demo;
  o.scan = scan;
  o.scan_after_polls = scan_after;
  o.pictures.distinct_images = 4;  // the pictures are downloaded after each harvest
  return o;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray file_bytes(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Builds the whole application against a new simulator and returns it started. The tests differ in
// the simulator options, in the settings file and in the optional tweak.
std::unique_ptr<Rig> make_rig(const sim::SimulatorOptions& options, const QString& store_file,
                              const std::function<void(AppOptions&)>& tweak = {}) {
  auto rig = std::make_unique<Rig>();
  rig->sim = std::make_unique<sim::ZoneSimulator>(options);
  // Started before its endpoints are read into the application options below.
  rig->sim->start();
  AppOptions app_options;
  app_options.settings.endpoints = rig->sim->endpoints();
  // Short intervals keep the tests quick: polls come 50 ms apart, a failed request is retried
  // after 10 ms, and modules do not pause between requests.
  app_options.timeouts.poll_interval = 50ms;
  app_options.timeouts.retry_backoff = {10ms};
  app_options.timeouts.module_pace = 0ms;
  app_options.client_store_file = store_file;
  // Applied after the defaults and before the controller is built from the options, so a test can
  // replace any value set above, such as the single 10 ms backoff with three of 300 ms.
  if (tweak) tweak(app_options);
  rig->app = std::make_unique<AppController>(app_options);
  // Attached before the window is loaded and the controller started, so lines logged during either
  // are recorded as well.
  rig->log = std::make_unique<LogRecorder>(rig->app->status_log());
  rig->host = std::make_unique<WindowHost>(*rig->app);
  rig->window = rig->host->load();
  rig->app->start();
  return rig;
}

// What a headless harvest of the same feed gives, after cleanup.
ContentState headless_harvest(const sim::ZoneSimulator& sim, const UserPtr& user) {
  // The cookies come straight from the simulator, so this harvest needs no QR code and adds no
  // status polls.
  LoginSession session;
  session.set_user_cookies({{"p_skey", sim.p_skey()}, {"uin", sim.uin_cookie()}});
  ServiceOptions options;
  options.endpoints = sim.endpoints();
  options.timeouts.retry_backoff = {10ms};
  options.timeouts.module_pace = 0ms;
  StatusLog log;
  // Gathers only the raw messages and the friends. The sorted lists and the ranking that
  // whole_road compares are filled in by clean_content afterwards.
  struct Collector : HarvestObserver {
    ContentState state;
    void on_batch(HarvestBatch batch) override {
      state.all_messages.insert(state.all_messages.end(), batch.messages.begin(), batch.messages.end());
      state.friends.insert(state.friends.end(), batch.friends.begin(), batch.friends.end());
    }
  } collector;
  // clean_content receives nothing but the state and the log, so the account has to be in the
  // state before it runs.
  collector.state.now_login_user = user;
  run_harvest(options, session, log, collector);
  clean_content(collector.state, log);
  return collector.state;
}

// Holds the feed pages from offset 200 on until opened, so a test can act
// while the harvest is certainly still running.
class PageGate {
 public:
  // The flag changes under the mutex, so a handler that has just tested it cannot miss the
  // wake-up. Once open, the gate stays open, and later pages pass without waiting.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  // Blocks the simulator's handler, so the harvest waits for its answer as it would on a slow
  // service. Only requests with a count of 100 are held, and a missing offset is read as 0. With
  // offset 200, the pages at 0 and 100 pass and the one at 200 waits. The handler captures this,
  // so the gate must outlive the simulator's use of it.
  void hold_pages_from(sim::ZoneSimulator& sim, long long offset) {
    sim.on_feeds_request([this, offset](const sim::RecordedRequest& request) {
      if (request.query_value("count").value_or("") != "100") return;
      if (std::stoll(request.query_value("offset").value_or("0")) < offset) return;
      std::unique_lock lock(mutex_);
      // The predicate covers both spurious wake-ups and a gate that is already open. The 60 second
      // limit lets the handler return even if nobody opens the gate.
      wake_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

// An item that does not exist counts as not visible, so a true result also proves that the item
// was found.
bool item_visible(QQuickWindow* window, const char* name) {
  QQuickItem* item = find_item(window, name);
  return item && item->isVisible();
}

}  // namespace

// Stands in for the system's file opener: records what would be opened.
class LocalFileOpener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // Has to be a slot, since QDesktopServices calls its URL handler by method name.
  void open(const QUrl& url) { opened << url; }
};

// Qt Test runs the private slots in order, with init before each test and before each data row.
class LoginFlowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    prepare_gui_application();
    // The output directory lands in the working directory.
    QVERIFY(work_.isValid());
    QVERIFY(QDir::setCurrent(work_.path()));
  }

  // Each test starts without an archive: an output directory of its own.
  void init() {
    tessaly::testing::fail_on_qml_warnings();
    // run_ goes up before each test or data row, giving run1, run2 and so on, so no run finds the
    // archive of an earlier one. The settings files are named through work_ instead and do not
    // depend on the current directory.
    const QString dir = work_.filePath(QStringLiteral("run%1").arg(++run_));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir::setCurrent(dir));
  }

  // Follows one session from the first QR code to the page shown after logout. Later steps build
  // on the state left by earlier ones, so their order matters.
  void whole_road() {
    // The phone confirms only once the test watches the page.
    auto r = make_rig(sim_options(250, 1, sim::ScanOutcome::no_marker), work_.filePath("road.ini"));
    QVERIFY(r->window);
    r->app->changeRoute("GetContent");
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Login);
    LoginPage* page = r->page();
    QVERIFY(page);

    // The QR code and its status, drawn.
    QTRY_VERIFY_WITH_TIMEOUT(page->qr_image().startsWith("data:image/png;base64,"), 10000);
    QQuickItem* qr = find_item(r->window, "qr_image");
    QVERIFY(qr);
    QTRY_COMPARE_WITH_TIMEOUT(qr->property("status").toInt(), 1, 10000);  // Image.Ready
    QCOMPARE(qr->width(), 200.0);
    QCOMPARE(find_item(r->window, "qr_status")->property("text").toString(), page->qr_status());

    // Watch the page while it changes.
    bool indeterminate_at_start = false;
    bool qr_hidden_during_harvest = false;
    std::vector<double> progress;
    // The flag is read inside the signal, because the bar leaves its indeterminate state as soon
    // as the first page gives a fraction.
    connect(page, &LoginPage::loginContentChanged, this, [&] {
      indeterminate_at_start = find_item(r->window, "login_progress")->property("indeterminate").toBool();
    });
    connect(page, &LoginPage::progressChanged, this, [&] {
      // A negative value stands for an indeterminate bar, so only real fractions are collected for
      // the order check below.
      if (page->progress_value() >= 0) progress.push_back(page->progress_value());
      if (progress.size() == 1) save_shot(r->window, "harvest_progress");
      // Overwritten on each report, so the check after the harvest sees the page as it was at the
      // last one.
      qr_hidden_during_harvest =
          !item_visible(r->window, "qr_image") && !item_visible(r->window, "update_status") &&
          item_visible(r->window, "login_progress") && item_visible(r->window, "login_text") &&
          item_visible(r->window, "login_pic");
    });
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    // Counted from the polls already made, because the loop has been running since the route
    // change. With 4 polls so far the target is 7, which leaves room for a poll that is under way
    // right now. The spy above exists before the login can succeed, so the signal cannot slip past
    // it.
    r->sim->set_scan(sim::ScanOutcome::confirm, static_cast<int>(r->polls()) + 3);
    QVERIFY(finished.wait(60000));

    // The polling loop logged the status before its checks, then the login.
    QVERIFY(r->log->count("二维码状态：等待扫描", "INFO") >= 1);
    // Either text will do: which of the two a poll reports before the login is left open, so the
    // counts are added.
    QVERIFY(r->log->count("二维码状态：未失效", "INFO") + r->log->count("二维码状态：认证中", "INFO") >= 1);
    QCOMPARE(r->log->count(welcome_line(r->sim->uin_cookie()), "SUCCESS"), 1);
    QVERIFY(r->log->any_starting("当前进度：", "INFO"));

    // Progress: indeterminate until the first page, then up to 100 %.
    QVERIFY(indeterminate_at_start);
    QVERIFY(qr_hidden_during_harvest);
    QVERIFY(!progress.empty());
    // The bar may pause but must not go back, and the last fraction has to be exactly 1.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.back(), 1.0);
    QCOMPARE(r->app->taskbar().value(), 1.0);

    // The login reached the badge, the state and the client storage.
    const auto& state = r->app->content();
    QVERIFY(state.now_login_user);
    QCOMPARE(state.now_login_user->uin, r->sim->options().uin);
    QCOMPARE(r->app->badge_name(), QString::fromStdString(r->sim->options().nick));
    QCOMPARE(r->app->badge_image(), QString::fromStdString(state.now_login_user->avatar_url));
    // Opened separately from the controller's own store, so the value is read back from the file.
    QSettings store(work_.filePath("road.ini"), QSettings::IniFormat);
    QCOMPARE(store.value(QString::fromStdString(r->sim->options().uin) + "_message_count").toLongLong(), 249);
    QVERIFY(QDir(QString::fromStdString(state.save_path)).exists());

    // Every record arrived once, and cleanup ran.
    const ContentState expected = headless_harvest(*r->sim, state.now_login_user);
    QCOMPARE(state.all_messages.size(), expected.all_messages.size());
    QCOMPARE(state.user_says.size(), expected.user_says.size());
    QCOMPARE(state.leaves.size(), expected.leaves.size());
    QCOMPARE(state.forward.size(), expected.forward.size());
    QCOMPARE(state.other.size(), expected.other.size());
    QCOMPARE(state.friends.size(), expected.friends.size());
    QCOMPARE(state.most_interactive_user.size(), expected.most_interactive_user.size());
    QVERIFY(!state.user_says.empty());
    QVERIFY(!state.most_interactive_user.empty());

    // The dashboard, built from the lists after cleanup.
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Dashboard);
    QVERIFY(r->app->tabs_unlocked());
    // harvestFinished can arrive shortly before the worker has wound down, so the flag gets up to
    // 5 seconds to clear.
    QVERIFY(!r->app->harvest_running() || QTest::qWaitFor([&] { return !r->app->harvest_running(); }, 5000));
    Dashboard* dashboard = r->dashboard();
    QVERIFY(dashboard);
    QCOMPARE(dashboard->says_count(), static_cast<int>(state.user_says.size()));
    QCOMPARE(dashboard->leaves_count(), static_cast<int>(state.leaves.size()));
    QCOMPARE(dashboard->friends_count(), static_cast<int>(state.friends.size()));
    QCOMPARE(dashboard->ranking().size(), state.most_interactive_user.size());
    // Positions count from 1 while the list counts from 0, so the first entry has position 1.
    const RankingEntryData& first = dashboard->ranking().front();
    QCOMPARE(first.username, QString::fromStdString(state.most_interactive_user[0].username));
    QCOMPARE(first.position, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->quotation_done(), 10000);
    QVERIFY(dashboard->quotation().startsWith("一言: "));
    QQuickItem* line2 = find_item(r->window, "interaction_line_2");
    QVERIFY(line2);
    QVERIFY(line2->property("text").toString().contains(QString::number(state.user_says.size())));
    QVERIFY(find_item(r->window, "ranking_row_1"));

    // "No" in the confirmation changes nothing.
    r->app->changeRoute("Logout");
    QVERIFY(r->app->dialog_open());
    r->app->handleClose(AppController::DialogAnswer::No);
    QVERIFY(!r->app->dialog_open());
    QVERIFY(r->app->session().has_user_cookies());
    QVERIFY(r->app->tabs_unlocked());
    QVERIFY(!r->app->content().all_messages.empty());
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Dashboard);

    // "Yes" logs out: empty lists, the badge reset, relocked, a fresh QR page.
    r->sim->set_scan(sim::ScanOutcome::no_marker, 1);
    // Copied, since state is a live reference and comparing it with itself after the logout would
    // prove nothing. The path is the one value here that a logout keeps.
    const std::string save_path = state.save_path;
    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    r->app->changeRoute("Logout");
    r->app->handleClose(AppController::DialogAnswer::Yes);
    // The signal may already have been emitted inside handleClose. wait() looks only for a further
    // emission and would then run into its timeout, so the count is tested first.
    QVERIFY(out.count() == 1 || out.wait(10000));
    QVERIFY(!r->app->session().has_user_cookies());
    QVERIFY(!state.now_login_user);
    QVERIFY(state.all_messages.empty() && state.user_says.empty() && state.friends.empty() &&
            state.most_interactive_user.empty());
    QCOMPARE(state.save_path, save_path);
    QCOMPARE(r->app->badge_name(), QStringLiteral("Quorvane"));
    QCOMPARE(r->app->badge_image(), r->app->logo_url());
    QVERIFY(!r->app->tabs_unlocked());
    QVERIFY(!find_item(r->window, "tab_User")->isEnabled());
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Login);
    QTRY_VERIFY_WITH_TIMEOUT(r->page()->qr_image().startsWith("data:image/png"), 10000);
    QCOMPARE(r->page()->qr_status(), kWaiting);
  }

  // While a failed page waits for its retry, the progress text and the
  // status line say what failed and how long it waits; the next progress
  // report brings the progress text back.
  void retry_wait_is_shown() {
    auto options = sim_options(250, 1);
    // The page fails twice and then succeeds. With three retries allowed, the harvest reports
    // attempts 1/3 and 2/3 and still completes.
    options.faults[100] = {sim::FaultKind::server_error, 2, 100};
    auto r = make_rig(options, work_.filePath("retry.ini"), [](AppOptions& o) {
      o.timeouts.retry_backoff = {300ms, 300ms, 300ms};
      o.timeouts.module_pace = 0ms;
    });
    QVERIFY(r->window);
    r->app->changeRoute("GetContent");
    LoginPage* page = r->page();
    QVERIFY(page);
    QStringList texts;
    QStringList status_lines;
    connect(page, &LoginPage::progressChanged, this, [&] {
      // Repeated reports with the same text are stored once, so the list holds the changes of text
      // and its last entry is the final one.
      if (texts.isEmpty() || texts.back() != page->progress_text()) texts.push_back(page->progress_text());
    });
    connect(r->app.get(), &AppController::statusChanged, this,
            [&] { status_lines.push_back(r->app->status_text()); });
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    QVERIFY(finished.wait(60000));
    // The wait is shown in whole seconds, rounded up: the 300 ms backoff appears as 1 second, not
    // 0.
    const QString waiting = QStringLiteral("第 1 页获取失败，1 秒后重试（第 1/3 次）");
    QVERIFY2(texts.contains(waiting), qPrintable(texts.join(" | ")));
    QVERIFY(texts.contains(QStringLiteral("第 1 页获取失败，1 秒后重试（第 2/3 次）")));
    QCOMPARE(texts.back(), QStringLiteral("获取空间消息列表中..."));
    bool status_said_it = false;
    // The status line is overwritten by later messages, so the text is looked for among all the
    // lines collected during the run.
    for (const QString& line : status_lines) status_said_it = status_said_it || line.contains(waiting);
    QVERIFY(status_said_it);
    QVERIFY(r->log->any_starting(waiting.toStdString(), "WARNING"));
    QCOMPARE(r->log->count("获取成功！", "SUCCESS"), 1);
  }

  void final_status_stops_the_loop_data() {
    QTest::addColumn<int>("scan");
    // The outcome travels as an int and is cast back to the enum in the test, which spares
    // registering the enum with Qt's type system.
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << static_cast<int>(sim::ScanOutcome::refuse) << "二维码状态：已拒绝";
    QTest::newRow("expired") << static_cast<int>(sim::ScanOutcome::expire) << "二维码状态：已失效";
  }

  // A refused or expired code ends the polling. The outcome comes on the second poll, so exactly
  // two are recorded.
  void final_status_stops_the_loop() {
    QFETCH(int, scan);
    QFETCH(QString, text);
    auto r = make_rig(sim_options(10, 2, static_cast<sim::ScanOutcome>(scan)), work_.filePath("final.ini"));
    r->app->changeRoute("GetContent");
    LoginPage* page = r->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->qr_status(), text, 10000);
    // Polling and busy are separate flags. The poll count is read only after both have cleared,
    // when no check is left under way.
    QTRY_VERIFY_WITH_TIMEOUT(!page->polling(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 10000);
    const std::size_t polls = r->polls();
    QCOMPARE(polls, std::size_t{2});
    QVERIFY(!r->app->session().has_user_cookies());

    // "更新状态" checks once more and shows the answer.
    page->updateQrCodeStatus();
    // The request reaches the simulator before the page has handled the answer, so the text is
    // checked only after busy clears as well.
    QVERIFY(r->sim->wait_for_requests(polls + 1, 10s, "/ptqrlogin"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 10000);
    QCOMPARE(r->polls(), polls + 1);
    QCOMPARE(page->qr_status(), text);

    // "刷新二维码" brings a new code and the waiting text, but no new loop.
    const QString old_image = page->qr_image();
    page->refreshQrCode();
    QTRY_VERIFY_WITH_TIMEOUT(page->qr_status() == kWaiting && page->qr_image() != old_image, 10000);
    QVERIFY(!page->polling());
    // Still the same count: fetching a new code made no status check of its own.
    QCOMPARE(r->polls(), polls + 1);
  }

  // An answer without a known marker neither changes the text nor ends the loop. Three polls and
  // three logged lines show that the loop keeps going.
  void status_without_marker_changes_nothing() {
    auto r = make_rig(sim_options(10, 1, sim::ScanOutcome::no_marker), work_.filePath("none.ini"));
    r->app->changeRoute("GetContent");
    LoginPage* page = r->page();
    QVERIFY(r->sim->wait_for_requests(3, 10s, "/ptqrlogin"));
    QTRY_VERIFY_WITH_TIMEOUT(r->log->count("二维码状态：等待扫描", "INFO") >= 3, 10000);
    QCOMPARE(page->qr_status(), kWaiting);
    QVERIFY(page->polling());
    QVERIFY(!r->app->session().has_user_cookies());
  }

  void logout_before_any_login() {
    auto r = make_rig(sim_options(10, 1, sim::ScanOutcome::no_marker), work_.filePath("early.ini"));
    // Unlocked by hand, as no login did it, so that the check for locked tabs below really tests
    // the logout.
    r->app->unlockTabs();
    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    r->app->changeRoute("Logout");
    r->app->handleClose(AppController::DialogAnswer::Yes);
    QVERIFY(out.count() == 1 || out.wait(10000));
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Login);
    QVERIFY(!r->app->tabs_unlocked());
    QCOMPARE(r->app->badge_name(), QStringLiteral("Quorvane"));
    // Its own loop: the waiting text logged before the first check.
    QVERIFY(r->page()->worker_running());
    QTRY_VERIFY_WITH_TIMEOUT(r->page()->qr_image().startsWith("data:image/png"), 10000);
    QVERIFY(r->sim->wait_for_requests(1, 10s, "/ptqrlogin"));
    QVERIFY(r->log->count("二维码状态：等待扫描", "INFO") >= 1);
  }

  void new_page_stops_the_old_loop() {
    auto r = make_rig(sim_options(10, 1, sim::ScanOutcome::no_marker), work_.filePath("two.ini"));
    r->app->changeRoute("GetContent");
    // A QPointer, because the page may be deleted once it is replaced. It then turns null, and the
    // wait below accepts that as well as a stopped worker.
    QPointer<LoginPage> first = r->page();
    QVERIFY(r->sim->wait_for_requests(2, 10s, "/ptqrlogin"));
    r->app->changeRoute("GetContent");
    LoginPage* second = r->page();
    QVERIFY(second != first);
    // The old worker ends; the new one polls.
    QTRY_VERIFY_WITH_TIMEOUT(!first || !first->worker_running(), 10000);
    QVERIFY(second->worker_running());
    // Read after the old worker has ended, so the two further polls can come only from the second
    // page.
    const std::size_t polls = r->polls();
    QVERIFY(r->sim->wait_for_requests(polls + 2, 10s, "/ptqrlogin"));
  }

  void logout_during_harvest() {
    // Declared before the rig so that it is destroyed after it, since the simulator's handler
    // points into the gate.
    auto gate = std::make_shared<PageGate>();
    auto r = make_rig(sim_options(1000), work_.filePath("during.ini"));
    gate->hold_pages_from(*r->sim, 200);
    // Declared after the rig, so it runs first when the test ends, also after a failed check.
    // Without it the rig would be torn down while a handler is still held for up to 60 seconds.
    const auto opener = qScopeGuard([gate] { gate->open(); });
    r->app->changeRoute("GetContent");
    // The pages at 0 and 100 get through and the one at 200 is held, so there are messages in the
    // lists while the harvest cannot finish.
    QTRY_VERIFY_WITH_TIMEOUT(r->app->content().all_messages.size() >= 100, 60000);
    QVERIFY(r->app->harvest_running());
    r->sim->set_scan(sim::ScanOutcome::no_marker, 1);

    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("Logout");
    r->app->handleClose(AppController::DialogAnswer::Yes);
    // The gate is still closed here: the logout has to complete without the answer to the held
    // page.
    QVERIFY(out.count() == 1 || out.wait(20000));
    QVERIFY(!r->app->harvest_running());
    // Taken right after the logout and compared once the fresh page has polled. An unchanged count
    // shows that the old harvest asked for nothing more.
    const std::size_t feeds_after = r->sim->feeds_request_count();
    const auto& state = r->app->content();
    QVERIFY(state.all_messages.empty() && state.friends.empty() && !state.now_login_user);
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Login);
    QVERIFY(!r->app->tabs_unlocked());

    // The fresh page fetches its code; nothing of the old harvest comes in.
    QTRY_VERIFY_WITH_TIMEOUT(r->page()->qr_image().startsWith("data:image/png"), 10000);
    QVERIFY(r->sim->wait_for_requests(r->polls() + 1, 10s, "/ptqrlogin"));
    QVERIFY(state.all_messages.empty() && state.friends.empty());
    QCOMPARE(r->sim->feeds_request_count(), feeds_after);
    // A harvest ended by a logout does not report itself as finished, so no dashboard replaces the
    // new login page.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Login);
  }

  void get_content_during_and_after_harvest() {
    auto gate = std::make_shared<PageGate>();
    auto r = make_rig(sim_options(1000), work_.filePath("get.ini"));
    gate->hold_pages_from(*r->sim, 200);
    const auto opener = qScopeGuard([gate] { gate->open(); });
    r->app->changeRoute("GetContent");
    QTRY_VERIFY_WITH_TIMEOUT(!r->app->content().all_messages.empty(), 60000);
    QVERIFY(r->app->harvest_running());

    // No status check starts while the harvest runs.
    const std::size_t polls = r->polls();
    r->page()->updateQrCodeStatus();
    QVERIFY(!r->page()->busy());

    // During: the dashboard of the lists as they stand.
    r->app->changeRoute("GetContent");
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Dashboard);
    // Zero although messages have arrived: they are sorted into their lists only when the harvest
    // ends.
    QCOMPARE(r->dashboard()->says_count(), 0);
    QVERIFY(r->dashboard()->ranking().empty());
    QVERIFY(r->app->harvest_running());

    // The harvest goes on and ends on its final dashboard.
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    gate->open();
    QVERIFY(finished.wait(60000));
    QCOMPARE(r->app->view_kind(), AppController::ViewKind::Dashboard);
    QVERIFY(r->dashboard()->says_count() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!r->app->harvest_running(), 10000);
    QCOMPARE(r->polls(), polls);

    // After (and after the pictures): no request to the service but the quotation.
    QTRY_VERIFY_WITH_TIMEOUT(!r->app->picture_download().running(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(r->dashboard()->quotation_done(), 10000);
    r->sim->clear_requests();
    r->app->changeRoute("GetContent");
    // Asks for the dashboard again, because the route has built a new one that fetches its own
    // quotation.
    QTRY_VERIFY_WITH_TIMEOUT(r->dashboard()->quotation_done(), 10000);
    // (Avatars come from the avatar host, which is not the zone service.)
    const auto quotes = r->sim->requests_to("/hitokoto/");
    QCOMPARE(quotes.size(), std::size_t{1});
    QVERIFY(quotes[0].has_header("authority"));
    for (const auto& request : r->sim->requests()) {
      const QString path = QString::fromStdString(request.path);
      QVERIFY2(path == "/hitokoto/" || path == "/g", qPrintable(path));
    }
  }

  // The second login of the same account reads only what is new into the
  // archive; after a logout the archive opens from the login page without
  // any request.
  void second_login_updates_and_the_archive_opens_offline() {
    auto options = sim_options(250, 1, sim::ScanOutcome::confirm);
    // The feed gains 30 items after the first login, so the second has 30 new ones to read and the
    // archive ends with 280.
    options.changes.grow = 30;
    options.changes.logins = 1;
    auto r = make_rig(options, work_.filePath("update.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    // The lists hold what the cleanup keeps of the feed's 250 items.
    const std::size_t first_listed = r->app->content().all_messages.size();
    QVERIFY(first_listed > 0);

    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    // Called directly, this skips the confirmation dialog. The scan still confirms, so the fresh
    // page logs in by itself and starts the second harvest.
    r->app->logout();
    QVERIFY(out.count() == 1 || out.wait(20000));
    r->sim->clear_requests();
    bool indeterminate = false;
    LoginPage* page = r->page();
    QVERIFY(page);
    connect(page, &LoginPage::progressChanged, this, [&] {
      // While an update runs, the number of new items is not known beforehand, so the page shows a
      // count with a negative progress value and the bar stays indeterminate.
      if (page->progress_value() < 0 && page->progress_text() == "已获取 30 条新消息")
        indeterminate = find_item(r->window, "login_progress")->property("indeterminate").toBool();
    });
    QVERIFY(finished.wait(60000));
    QCOMPARE(r->log->count("更新存档：只读取新的内容", "INFO"), 1);
    QVERIFY(indeterminate);
    const std::size_t updated_listed = r->app->content().all_messages.size();
    QVERIFY(updated_listed > first_listed);
    // Counts the requests asking for 10 items since the record was cleared. Each comparison adds 0
    // or 1, and an update must make none.
    std::size_t probes = 0;
    for (const auto& request : r->sim->requests_to("/proxy/"))
      probes += request.query_value("count").value_or("") == "10";
    QCOMPARE(probes, std::size_t{0});

    // From here on the login page has to stay, so that its list of archives can be used.
    r->sim->set_scan(sim::ScanOutcome::no_marker, 1);
    r->app->logout();
    // The same spy has already seen the first logout, so the second one brings the count to 2.
    QVERIFY(out.count() == 2 || out.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(r->page() && !r->page()->archives().isEmpty(), 10000);
    const QVariantMap listed = r->page()->archives().front().toMap();
    QCOMPARE(listed.value("uin").toString(), QString::fromStdString(r->sim->options().uin));
    // The 250 items of the first harvest plus the 30 of the update. The dashboard lists fewer, as
    // the cleanup drops some.
    QCOMPARE(listed.value("items").toLongLong(), 280);
    const std::size_t feeds = r->sim->feeds_request_count();
    r->app->openArchive(listed.value("uin").toString());
    QTRY_COMPARE_WITH_TIMEOUT(r->app->view_kind(), AppController::ViewKind::Dashboard, 10000);
    QVERIFY(r->app->tabs_unlocked());
    QCOMPARE(r->app->content().all_messages.size(), updated_listed);
    QCOMPARE(r->sim->feeds_request_count(), feeds);

    // The harvests wrote the offline archive; the dashboard's button opens
    // it in the browser and puts its path on the status line.
    const QString index = QString::fromStdString(r->app->content().save_path) + "/index.html";
    QVERIFY(QFileInfo(index).isFile());
    LocalFileOpener opener;
    // Takes over the file scheme for the whole process, so the button's request reaches the
    // recorder and no browser is started.
    QDesktopServices::setUrlHandler("file", &opener, "open");
    // The handler is a local object. This guard is declared after it and so runs before it is
    // destroyed, also when a check ends the test early.
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
    // Emits the button's signal by name, which needs neither the button's position nor an active
    // window.
    QMetaObject::invokeMethod(find_item(r->window, "open_offline_site"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened, QList<QUrl>{QUrl::fromLocalFile(index)}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(r->app->status_text().contains(index), 5000);
    QCOMPARE(r->sim->feeds_request_count(), feeds);
  }

  // After a harvest into the archive its pictures are downloaded on a worker;
  // the lists and the wall then draw the local copies (also when the archive
  // is opened offline), and saving one copies its file.
  void pictures_are_downloaded_and_shown_from_disk() {
    auto r = make_rig(sim_options(150, 1), work_.filePath("pictures.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    // The download starts after the harvest and outlasts its signal, so it gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!r->app->picture_download().running(), 60000);
    QVERIFY(r->log->any_starting("已保存 ", "SUCCESS"));
    QVERIFY(!find_item(r->window, "picture_bar")->isVisible());
    // Run twice, once after the download and once with the archive opened offline. Both times the
    // views have to draw the same local files.
    const auto check_sources = [&] {
      const ContentState& state = r->app->content();
      QVERIFY(!state.local_pictures.empty());
      r->app->changeRoute("Pictures");
      auto* wall = qobject_cast<PictureWallModel*>(r->app->view());
      QVERIFY(wall && wall->count() > 0);
      int local = 0;
      for (int row = 0; row < wall->count(); ++row) {
        // The map is keyed by the network address, which imageUrl keeps returning. Only
        // imageSource switches to the file.
        const auto found = state.local_pictures.find(wall->imageUrl(row).toStdString());
        QVERIFY(found != state.local_pictures.end());  // every picture of the wall is on disk
        QCOMPARE(wall->imageSource(row),
                 QUrl::fromLocalFile(QString::fromStdString(found->second.string())).toString());
        QVERIFY(std::filesystem::is_regular_file(found->second));
        ++local;
      }
      QVERIFY(local > 0);
      r->app->changeRoute("User");
      auto* list = qobject_cast<PaginatedContainer*>(r->app->view());
      QVERIFY(list);
      bool card_local = false;
      for (const QVariant& row : list->page_rows()) {
        // Gives null when the row does not hold message cards.
        const auto* cards = cards_in_row<MessageCardData>(row);
        QVERIFY(cards);
        for (const MessageCardData& card : *cards) {
          if (card.has_image) {
            // The card carries both forms: the file to draw and the network address for actions on
            // the picture.
            QVERIFY(card.image_source.startsWith("file:"));
            QVERIFY(card.image.startsWith("http"));
            card_local = true;
          }
        }
      }
      // Without this, a page on which no card has a picture would pass with nothing checked.
      QVERIFY(card_local);
    };
    check_sources();

    // Saving from the wall copies the local file; nothing is fetched.
    r->app->changeRoute("Pictures");
    auto* wall = qobject_cast<PictureWallModel*>(r->app->view());
    const std::string address = wall->imageUrl(0).toStdString();
    // A copy of the path, not a reference into the map, so it stays valid if the map changes.
    const auto local_file = r->app->content().local_pictures.at(address);
    r->sim->clear_requests();
    QSignalSpy saved(wall->image_actions(), &ImageActions::saveFinished);
    wall->image_actions()->saveImage(wall->imageUrl(0), QStringLiteral("本地副本"));
    QVERIFY(saved.wait(10000));
    // The name comes from the caller and the extension from the local file. The extension includes
    // its dot, so a .jpg file gives 本地副本.jpg.
    const std::filesystem::path copy =
        std::filesystem::path(r->app->content().save_path) / ("本地副本" + local_file.extension().string());
    QCOMPARE(file_bytes(copy), file_bytes(local_file));
    // Only the picture matters here: an avatar of the page may still be on its way.
    const QUrl picture(QString::fromStdString(address));
    const std::string picture_target =
        picture.path(QUrl::FullyEncoded).toStdString() +
        (picture.hasQuery() ? "?" + picture.query(QUrl::FullyEncoded).toStdString() : "");
    for (const auto& request : r->sim->requests())
      QVERIFY2(request.target != picture_target, request.target.c_str());

    // The setting the wall's tiles offer is kept in the client storage.
    auto* settings = qobject_cast<PictureSettings*>(r->app->picture_settings());
    // On by default, so switching it off below is a real change that has to reach the store.
    QVERIFY(settings->write_capture_date());
    settings->set_write_capture_date(false);
    QVERIFY(!r->app->client_store().value("pictures/write_capture_date").toBool());

    // Offline, the same pictures come from disk.
    r->sim->set_scan(sim::ScanOutcome::no_marker, 1);
    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    r->app->logout();
    QVERIFY(out.count() == 1 || out.wait(20000));
    // Empty after the logout, so the second check_sources can succeed only if opening the archive
    // fills the map again.
    QVERIFY(r->app->content().local_pictures.empty());
    QTRY_VERIFY_WITH_TIMEOUT(r->page() && !r->page()->archives().isEmpty(), 10000);
    r->app->openArchive(QString::fromStdString(r->sim->options().uin));
    QTRY_COMPARE_WITH_TIMEOUT(r->app->view_kind(), AppController::ViewKind::Dashboard, 10000);
    check_sources();
  }

  // Logging out stops the download at once; nothing more is fetched.
  void logout_stops_the_picture_download() {
    auto options = sim_options(150, 1);
    // Each answer is delayed by 30 ms, so the download is still running when the test acts on it.
    options.latency = 30ms;
    auto r = make_rig(options, work_.filePath("pictures_out.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    WindowPictures& pictures = r->app->picture_download();
    // At least one picture is saved and, as the next check shows, others are still to come: the
    // logout has to land in the middle.
    QTRY_VERIFY_WITH_TIMEOUT(pictures.done() > 0, 30000);
    QVERIFY(pictures.running());
    QVERIFY(find_item(r->window, "picture_bar")->isVisible());
    QVERIFY(find_item(r->window, "picture_text")->property("text").toString().startsWith("已保存 "));

    r->sim->set_scan(sim::ScanOutcome::no_marker, 1);
    QSignalSpy out(r->app.get(), &AppController::loggedOut);
    r->app->logout();
    QVERIFY(out.count() == 1 || out.wait(10000));
    QVERIFY(!pictures.running());
    // Shows that the download was cut short and did not simply finish before the logout.
    QVERIFY(pictures.done() < pictures.total());
    // The simulator serves pictures under two paths, so both are added up.
    const auto picture_requests = [&] {
      return r->sim->requests_to("/qzone_pic/").size() + r->sim->requests_to("/psc/").size();
    };
    const std::size_t after = picture_requests();
    // Fetching the new code gives a leftover download time to show itself before the requests are
    // counted again.
    QTRY_VERIFY_WITH_TIMEOUT(r->page() && r->page()->qr_image().startsWith("data:image/png"), 10000);
    QCOMPARE(picture_requests(), after);
    QVERIFY(r->app->content().local_pictures.empty());
  }

  // The cancel button stops the download (an INFO line with what was
  // saved); "继续下载" goes on without a new login and fetches only the rest.
  void cancel_button_stops_the_picture_download() {
    auto options = sim_options(150, 1);
    options.latency = 30ms;
    auto r = make_rig(options, work_.filePath("pictures_cancel.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    WindowPictures& pictures = r->app->picture_download();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.done() > 0, 30000);
    QMetaObject::invokeMethod(find_item(r->window, "picture_cancel"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.running(), 10000);
    QVERIFY(r->log->any_starting("图片下载已取消（已保存 ", "INFO"));
    QVERIFY(!r->log->any_starting("图片下载已取消", "ERROR"));
    // Cancelling ends only the download. The session keeps its cookies, which is why it can be
    // resumed without a login.
    QVERIFY(r->app->session().has_user_cookies());
    QVERIFY(pictures.resumable());
    auto* resume = find_item(r->window, "picture_resume");
    QVERIFY(resume && resume->isVisible());
    // Read before resuming, because the resumed run sets a total of its own.
    const int total_before = pictures.total();
    const std::size_t logins = r->sim->requests_to("/ptqrlogin").size();
    QMetaObject::invokeMethod(resume, "clicked");
    // Checked without waiting: the click itself has to start the download and take back the offer
    // to resume.
    QVERIFY(pictures.running());
    QVERIFY(!pictures.resumable());
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.running(), 60000);
    QCOMPARE(pictures.done(), pictures.total());
    // The new total covers only what was missing. If 10 of 40 pictures had been saved, it would be
    // 30.
    QVERIFY(pictures.total() < total_before);  // what was saved is not fetched again
    QCOMPARE(r->sim->requests_to("/ptqrlogin").size(), logins);
  }

  // "完整重新获取" during the download stops it first, so that the harvest
  // gets the archive.
  void full_harvest_waits_for_the_picture_download() {
    auto options = sim_options(150, 1);
    options.latency = 30ms;
    auto r = make_rig(options, work_.filePath("pictures_full.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    WindowPictures& pictures = r->app->picture_download();
    QTRY_VERIFY_WITH_TIMEOUT(pictures.done() > 0, 30000);
    QVERIFY(pictures.running());
    r->app->fullHarvest();
    // The spy already holds the first harvest, so the full one brings the count to 2, whether it
    // has ended by now or is still to be waited for.
    QVERIFY(finished.count() == 2 || finished.wait(60000));
    QCOMPARE(r->log->count(mode_line(HarvestMode::full), "INFO"), 1);
    // This error would appear if the harvest tried to open the archive while the download still
    // held it.
    QVERIFY(!r->log->any_starting("存档无法使用", "ERROR"));
    // Another picture download may follow the full harvest, so both have to be idle before the rig
    // is taken down.
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.running() && !r->app->harvest_running(), 60000);
  }

  // A second kind of content registered with one line runs in the window's
  // backup too, after the feed, through the same run as the terminal's.
  void registered_module_runs_in_the_window() {
    tessaly::test::FakeNotesServer notes({"窗口里的笔记"});
    // Registered before the rig exists, so the module is there when the harvest collects what to
    // run, and declared first so that it outlives the controller.
    const ModuleRegistration added{notes.factory()};
    auto r = make_rig(sim_options(120, 1), work_.filePath("module.ini"));
    QSignalSpy finished(r->app.get(), &AppController::harvestFinished);
    r->app->changeRoute("GetContent");
    QVERIFY(finished.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!r->app->harvest_running() && !r->app->picture_download().running(), 60000);
    // One request for the whole run: the module ran exactly once beside the feed.
    QCOMPARE(notes.requests(), 1);
    QCOMPARE(tessaly::test::stored_notes(path_from_utf8(r->app->content().save_path)),
             std::vector<std::string>{"窗口里的笔记"});
    QCOMPARE(r->log->count(tessaly::test::notes_stored_line(1), "SUCCESS"), 1);
  }

  // Uses no simulator. The cookies are set by hand, so the route leads to the dashboard although
  // no user was ever loaded and neither address can be reached.
  void session_without_user_and_unreachable_quotation() {
    AppOptions options;
    options.settings.endpoints.announcement_url = tessaly::testing::unreachable_origin() + "/a.md";
    options.settings.endpoints.quote_url = tessaly::testing::unreachable_origin() + "/hitokoto/";
    options.client_store_file = work_.filePath("nouser.ini");
    AppController app(options);
    WindowHost host(app);
    QVERIFY(host.load());
    app.session().set_user_cookies({{"p_skey", "x"}, {"uin", "o0123456"}});
    app.changeRoute("GetContent");
    auto* dashboard = qobject_cast<Dashboard*>(app.view());
    QVERIFY(dashboard);
    QCOMPARE(dashboard->username(), QStringLiteral("无"));
    // A failed fetch counts as done too; the dashboard then shows its built-in quotation.
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->quotation_done(), 10000);
    QCOMPARE(dashboard->quotation(),
             QStringLiteral("一言: 故地重游就像是刻舟求剑，但只有那年胜过年年\n出自: 互联网"));
    // The item takes its text from the model and may follow a moment later, so the comparison
    // waits.
    QTRY_COMPARE_WITH_TIMEOUT(find_item(host.window(), "quotation")->property("text").toString(),
                              dashboard->quotation(), 5000);
    // The avatar falls back to the name.
    QVERIFY(item_visible(host.window(), "avatar_fallback"));
  }

 private:
  // Deleted with everything in it when the test object goes away.
  QTemporaryDir work_;
  int run_ = 0;
};

QTEST_MAIN(LoginFlowTest)
#include "login_flow_test.moc"
