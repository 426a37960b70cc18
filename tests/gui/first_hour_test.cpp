// SPDX-License-Identifier: GPL-3.0-or-later
// What a user meets in the first hour with an archive opened offline: the
// keyboard (Ctrl+Q, the dialog's Esc and Enter, Enter on a focused button),
// the search by several words and its filters from the data, 那年今日
// entries that open their item, the saved avatar in the badge, the message
// for an unknown account, and an archive closed cleanly at the end.
#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

#include "app/app_controller.hpp"
#include "app/window_host.hpp"
#include "gui_fixture.hpp"
#include "store/avatar_state.hpp"
#include "store/search_fixture.hpp"
#include "views/all_items_model.hpp"
#include "views/dashboard_model.hpp"
#include "views/search_results.hpp"
#include "views/timeline_model.hpp"
#include "qml_warnings.hpp"

// Runs the whole application window against an archive written to a scratch directory. The archive
// and its avatar file are made once before the first test; init then builds a new controller and
// window for each test and cleanup drops them, so what passes from one test to the next lies on
// disk. Most tests call open_archive, act by key, click or controller call, and poll the view or
// model until the result shows. The import below is needed because a statically linked QML module
// is not registered unless something refers to its plugin.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using tessaly::testing::find_item;

namespace {

// Takes the place of the clock, so that what 那年今日 shows does not depend on the day the test runs.
// It is a plain function because its address is handed to set_clock.
DateTime feb_28_2025() {
  return make_datetime(2025, 2, 28, 9, 0);
}

// Walks the visual tree depth first, root included, so delegates that have no QObject parent among
// the items are found too. Hidden items count as well, and root must not be null.
QList<QQuickItem*> items_named(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  if (root->objectName() == name) found.append(root);
  for (QQuickItem* child : root->childItems()) found.append(items_named(child, name));
  return found;
}

// The centre is mapped to scene coordinates, which mouseClick takes as window coordinates. An item
// not yet laid out has size zero and would be clicked at its top left corner, so callers wait for
// a size first.
void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The owner's avatar saved as the download would have saved it.
void save_owner_avatar(const std::filesystem::path& account) {
  // Write access, since the results are recorded at the end. The archive is local, so it is closed
  // again before any controller opens the account.
  Archive archive(Archive::file_in(account), ArchiveAccess::write);
  std::vector<AvatarJob> jobs;
  // Jobs of other people are left out, which keeps the owner's the one avatar marked as saved.
  for (const AvatarJob& job : avatars_to_fetch(archive))
    if (job.uin == test::search_owner_uin) jobs.push_back(job);
  std::filesystem::create_directories(account / "avatars");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.save(QString::fromStdString((account / "avatars" / (test::search_owner_uin + ".png")).string()));
  AvatarResult saved;
  saved.status = PictureStatus::saved;
  // The recorded path is relative to the account folder, "avatars/10000.png", while the image
  // above was written under the full path.
  saved.local_path = "avatars/" + test::search_owner_uin + ".png";
  // Results pair with jobs by position, so the one result is repeated to the length of the job
  // list.
  record_avatar_results(archive, jobs, std::vector<AvatarResult>(jobs.size(), saved));
}

}  // namespace

// Qt Test runs the private slots in order of declaration, with init and cleanup around each, so a
// new test belongs above the one that checks the closed files.
class FirstHourTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once. The order matters: the old directory is noted before it is left, the account folder
  // exists before the archive is written into it, and the archive is filled before
  // save_owner_avatar asks it for jobs.
  void initTestCase() {
    prepare_gui_application();
    previous_dir_ = QDir::currentPath();
    // openArchive is given a bare account number, so the scratch directory has to be the current
    // one while the tests run.
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    account_ = dir_.path() / test::search_owner_uin;
    std::filesystem::create_directories(account_);
    test::write_search_fixture(Archive::file_in(account_));
    save_owner_avatar(account_);
  }

  // Steps out of the scratch directory while dir_ still exists; dir_ is destroyed later, with the
  // test object.
  void cleanupTestCase() { QDir::setCurrent(previous_dir_); }

  // The options are complete before the controller is built from them, the host needs the
  // controller, and start() comes last, when the window is already shown and active.
  void init() {
    tessaly::testing::fail_on_qml_warnings();
    AppOptions options;
    Endpoints& endpoints = options.settings.endpoints;
    endpoints.announcement_url = tessaly::testing::unreachable_origin() + "/a.md";
    endpoints.quote_url = tessaly::testing::unreachable_origin() + "/hitokoto/";
    endpoints.avatar_host = tessaly::testing::unreachable_origin();
    // Nothing leaves the machine: a logout shows a login page, whose QR
    // code cannot be fetched here.
    endpoints.login_host = tessaly::testing::unreachable_origin();
    endpoints.check_sig_host = tessaly::testing::unreachable_origin();
    endpoints.login_success_url = tessaly::testing::unreachable_origin() + "/ok";
    endpoints.mobile_proxy_host = tessaly::testing::unreachable_origin();
    endpoints.profile_host = tessaly::testing::unreachable_origin();
    // Kept in the scratch directory, so the run leaves no client settings elsewhere.
    options.client_store_file = QString::fromStdString((dir_.path() / "client.ini").string());
    app_ = std::make_unique<AppController>(options);
    host_ = std::make_unique<WindowHost>(*app_);
    window_ = host_->load();
    QVERIFY(window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    // Key presses and active focus need an active window, not just an exposed one; the keyboard
    // tests rest on this wait.
    window_->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    app_->start();
  }

  // The host was given a reference to the controller, so it goes first. After the last test both
  // pointers are already null and the resets do nothing.
  void cleanup() {
    host_.reset();
    app_.reset();
  }

  // Shared first step of the tests. The view is polled because the dashboard may appear some time
  // after openArchive returns. As a private slot it is also run by Qt Test as a test of its own.
  void open_archive() {
    app_->openArchive(QString::fromStdString(test::search_owner_uin));
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Dashboard, 10000);
  }

  void ctrl_q_closes_the_window_when_nothing_runs() {
    open_archive();
    QVERIFY(window_->isVisible());
    QTest::keyClick(window_, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 5000);
    QObject* ask = tessaly::testing::find_object(window_, "quit_dialog");
    // Makes sure the dialog exists, so that the next check tells of a hidden dialog and not of a
    // missing one.
    QVERIFY(ask);
    QVERIFY(!ask->property("visible").toBool());  // nothing ran: no question
  }

  // Esc answers "No"; Enter the default, "Yes" (the logout).
  void the_dialog_answers_esc_and_enter() {
    open_archive();
    app_->changeRoute("Logout");
    QTRY_VERIFY_WITH_TIMEOUT(find_item(window_, "dlg_yes")->isVisible(), 5000);
    QTest::keyClick(window_, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->dialog_open(), 5000);
    QVERIFY(!app_->archive_file().isEmpty());  // still open: "No"

    // Made after the "No" round, so that it counts the logout of the second round alone.
    QSignalSpy out(app_.get(), &AppController::loggedOut);
    app_->changeRoute("Logout");
    QTRY_VERIFY_WITH_TIMEOUT(find_item(window_, "dlg_yes")->isVisible(), 5000);
    QTest::keyClick(window_, Qt::Key_Return);
    // The signal may already have come while the key was handled, and wait() hears only later
    // ones, so the count is looked at first.
    QVERIFY(out.count() == 1 || out.wait(10000));
    QVERIFY(app_->archive_file().isEmpty());

    // The login page now shown cannot fetch its QR code: the cause in one
    // line with a retry, and no "等待扫描" under a missing code.
    QQuickItem* error = find_item(window_, "qr_error");
    QVERIFY(error);
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
    QVERIFY(error->property("text").toString().startsWith(QStringLiteral("二维码获取失败：")));
    // The prefix is 8 characters long, the full-width colon included, so anything longer carries a
    // cause after it.
    QVERIFY(error->property("text").toString().length() > 8);
    QVERIFY(find_item(window_, "qr_retry")->isVisible());
    QVERIFY(!find_item(window_, "qr_status")->isVisible());
    QVERIFY(!find_item(window_, "qr_image")->isVisible());
  }

  // Focus is given with the Tab reason, as keyboard navigation would, and checked before the key
  // is sent; otherwise a press that went elsewhere would look like a dead button.
  void enter_presses_the_focused_button() {
    open_archive();
    QQuickItem* button = find_item(window_, "timeline_button");
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 5000);
    button->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(button->hasActiveFocus());
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Timeline, 5000);
  }

  void search_words_are_all_of_and_filters_come_from_the_data() {
    open_archive();
    app_->openSearch(QStringLiteral("雨 伞"));
    auto* results = qobject_cast<SearchResults*>(app_->view());
    QVERIFY(results);
    // "雨" alone finds 3 items in this archive, as the last test shows. With both words required 1
    // is left; a search for either word would give at least 3.
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 1, 10000);
    // Its card has no picture and one line of text: no gap under the text.
    QQuickItem* content = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((content = find_item(window_, "content")) && content->height() > 0, 5000);
    // The limit is three lines at 1.6 times the font size: with a 14 px font, 3 * 14 * 1.6 = 67.2.
    // An empty picture area under the text would go past it.
    QVERIFY2(content->height() < 3 * content->property("font").value<QFont>().pixelSize() * 1.6,
             qPrintable(QString::number(content->height())));
    // Newest first, and without 2021: the list holds years that have items, not a range from first
    // to last.
    QTRY_COMPARE_WITH_TIMEOUT(results->years(), (QVariantList{2024, 2023, 2022, 2020, 2019}), 10000);
    QQuickItem* years = find_item(window_, "year_filter");
    QTRY_COMPARE_WITH_TIMEOUT(years->property("count").toInt(), 6, 5000);  // with "全部年份"

    results->set_year(2023);
    // Compared at once, since the model must know the months as soon as the year is set. The
    // drop-down is polled and has 3 entries: two months and "全部月份".
    QCOMPARE(results->months(), (QVariantList{2, 6}));
    QTRY_COMPARE_WITH_TIMEOUT(find_item(window_, "month_filter")->property("count").toInt(), 3, 5000);
    results->set_month(6);
    QTRY_COMPARE_WITH_TIMEOUT(find_item(window_, "month_filter")->property("currentText").toString(),
                              QStringLiteral("6月"), 5000);
    // Resetting the year leaves no month of it behind.
    results->set_year(0);
    // 0 stands for no filter. Had month 6 stayed, the search would still be narrowed with no year
    // chosen.
    QCOMPARE(results->month(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(find_item(window_, "month_filter")->property("currentText").toString(),
                              QStringLiteral("全部月份"), 5000);
  }

  void an_on_this_day_entry_opens_its_item() {
    open_archive();
    auto* dashboard = qobject_cast<Dashboard*>(app_->view());
    QVERIFY(dashboard && dashboard->memories());
    // Set on the open dashboard, before the card is looked at, so the entries awaited below belong
    // to 28 February.
    dashboard->memories()->set_clock(&feb_28_2025);
    QQuickItem* card = find_item(window_, "on_this_day_card");
    QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!items_named(card, "on_this_day_item").isEmpty(), 5000);
    QQuickItem* entry = items_named(card, "on_this_day_item").front();
    QTRY_VERIFY_WITH_TIMEOUT(entry->height() > 0, 5000);
    click(window_, entry);
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Search, 5000);
    auto* results = qobject_cast<SearchResults*>(app_->view());
    // The search is bound to one item by its id, which is why the total below is 1 whatever its
    // text is.
    QVERIFY(results->item_id() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 1, 10000);
  }

  // A list card standing for several items of one text links to them.
  void a_merged_card_opens_its_items_in_all_items() {
    // A second account beside the first, so the counts of the shared archive stay as the other
    // tests expect. Its three items have different authors and days but the same text.
    const std::filesystem::path account = dir_.path() / "30000";
    std::filesystem::create_directories(account);
    {
      // The inner scope closes this writer before the application opens the same archive.
      Archive archive(Archive::file_in(account), ArchiveAccess::write);
      archive.set_owner("30000", "阿泽");
      const std::int64_t run = archive.begin_harvest(HarvestMode::first);
      StoredPage page;
      for (int day = 1; day <= 3; ++day) {
        // Day 1 gives the account "20001", day 2 "20002" and day 3 "20003"; the id stays five
        // digits long because the day has one digit.
        page.items.push_back(
            make_item(test::spec_of("2000" + std::to_string(day), "朋友" + std::to_string(day), "生日快乐",
                                    make_datetime(2024, 5, day, 8, 0))));
        page.people.push_back(page.items.back().message->user);
      }
      page.reaches_end = true;
      archive.store_page(run, page);
      archive.end_harvest(run, RunOutcome::complete, 0);
    }
    app_->openArchive(QStringLiteral("30000"));
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Dashboard, 10000);
    app_->changeRoute(QStringLiteral("Other"));
    QQuickItem* link = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (link = find_item(window_, "same_content")) && link->isVisible() && link->width() > 0, 10000);
    // The card itself stands for one of the three items, so 2 others are announced, while the page
    // it opens counts all 3.
    QCOMPARE(link->property("text").toString().contains(QStringLiteral("另有 2 条相同内容")), true);
    click(window_, link);
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::AllItems, 5000);
    auto* items = qobject_cast<AllItemsModel*>(app_->view());
    QVERIFY(items);
    QCOMPARE(items->same_text(), QStringLiteral("生日快乐"));
    QTRY_COMPARE_WITH_TIMEOUT(items->total(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(items->summary(), QStringLiteral("相同内容共 3 条"), 10000);
  }

  void an_offline_archive_says_so_and_offers_a_login() {
    open_archive();
    QQuickItem* note = find_item(window_, "offline_note");
    QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
    app_->changeRoute("GetContent");  // no harvest offline: the dashboard again, with the note
    QCOMPARE(app_->view_kind(), AppController::ViewKind::Dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(find_item(window_, "offline_note")->isVisible(), 5000);
    // Emits the button's signal directly, so the step does not depend on where the button lies in
    // the window.
    QMetaObject::invokeMethod(find_item(window_, "login_to_update"), "clicked");
    QTRY_COMPARE_WITH_TIMEOUT(app_->view_kind(), AppController::ViewKind::Login, 10000);
    QVERIFY(!app_->offline());
    // The archives on disk stay listed on the login page, each a card.
    QTRY_VERIFY_WITH_TIMEOUT(
        find_item(window_, "open_archive_10000") && find_item(window_, "open_archive_10000")->isVisible(),
        10000);
    QVERIFY(find_item(window_, "archives_title")->isVisible());
  }

  // The badge must be a file URL ending in the relative path that save_owner_avatar recorded.
  void offline_badge_shows_the_saved_avatar() {
    open_archive();
    QTRY_VERIFY_WITH_TIMEOUT(app_->badge_image().startsWith(QStringLiteral("file:")), 5000);
    QVERIFY(app_->badge_image().endsWith(QStringLiteral("avatars/10000.png")));
  }

  void an_unknown_account_names_the_left_side() {
    QString line;
    connect(app_.get(), &AppController::statusChanged, this, [&] { line = app_->status_text(); });
    app_->openArchive(QStringLiteral("999999"));
    QTRY_VERIFY_WITH_TIMEOUT(line.contains(QStringLiteral("999999")), 10000);
    QVERIFY(line.contains(QStringLiteral("左侧")));
    QVERIFY(!line.contains(QStringLiteral("右侧")));
  }

  // Last: the archive files once everything is closed.
  void the_archive_is_closed_cleanly() {
    open_archive();
    app_->openSearch(QStringLiteral("雨"));
    auto* results = qobject_cast<SearchResults*>(app_->view());
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 3, 10000);
    app_->openTimeline();
    // Waits for running work to end, so that the teardown below starts from a controller at rest.
    QTRY_VERIFY_WITH_TIMEOUT(app_->settled(), 10000);
    host_.reset();
    app_.reset();
    const std::filesystem::path file = Archive::file_in(account_);
    // SQLite removes its -wal and -shm files when the last connection closes in order, so one left
    // behind points to a connection still open or cut off. The .lock file must be gone too.
    for (const char* suffix : {"-wal", "-shm", ".lock"}) {
      std::filesystem::path left = file;
      // += appends to the file name itself; / would look for an entry below the file.
      left += suffix;
      QVERIFY2(!std::filesystem::exists(left), suffix);
    }
  }

 private:
  // Declared first and so destroyed last, after the controller and the host that use files in it.
  test::ScratchDir dir_;
  std::filesystem::path account_;
  QString previous_dir_;
  // Declared before host_, so that even without cleanup the host would be destroyed first.
  std::unique_ptr<AppController> app_;
  std::unique_ptr<WindowHost> host_;
  // Obtained from host_->load() and set anew by init for each test; it is not touched once host_
  // has been reset.
  QQuickWindow* window_ = nullptr;
};

QTEST_MAIN(FirstHourTest)
#include "first_hour_test.moc"
