// SPDX-License-Identifier: GPL-3.0-or-later
// The window's search and timeline models over a fixture archive, offscreen.
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "gui_fixture.hpp"

#include "store/avatar_state.hpp"
#include "store/board_state.hpp"
#include "store/picture_state.hpp"
#include "store/search_fixture.hpp"
#include "views/background_jobs.hpp"
#include "views/search_results.hpp"
#include "views/timeline_model.hpp"
#include "views/card_list_model.hpp"
#include "qml_warnings.hpp"

// Drives the search and timeline models, alone and behind their QML views, over an archive written
// by the search fixture. A test sets the filters and the archive file, then polls until the answer
// arrives, because the models work through the shared background jobs. Tests that just read share
// one archive, while those that add board messages, pictures or avatars write a scratch archive of
// their own, so the expected totals stay the same in whatever order tests run. Where a date
// matters, a fixed clock replaces today's.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

QString file_of(const test::ScratchDir& dir) {
  // Goes through UTF-16 so that a path with characters outside the local 8-bit encoding survives
  // the conversion.
  return QString::fromStdU16String(dir.archive().u16string());
}

// Joins the cards of the current page's rows into one list in drawing order, as a row may hold
// several. A row of another kind empties the whole result, so the callers' size checks fail
// instead of passing on part of the page.
std::vector<MessageCardData> cards_of(const SearchResults& results) {
  std::vector<MessageCardData> cards;
  for (const QVariant& row : results.page_rows()) {
    const auto* in_row = cards_in_row<MessageCardData>(row);
    if (!in_row) return {};  // not a row of message cards
    cards.insert(cards.end(), in_row->begin(), in_row->end());
  }
  return cards;
}

// A view of one of the module's QML files drawing `model` (its property
// `property`), which outlives the view.
std::unique_ptr<QQuickView> view_of(const char* file, const char* property, QObject* model, QSize size) {
  auto view = std::make_unique<QQuickView>();
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  // Set before setSource(), because that call creates the root object, and a required property
  // must have its value by then.
  view->setInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(model)}});
  view->setSource(QUrl(QStringLiteral("qrc:/Tessaly/") + file));
  view->resize(size);
  view->setColor(Qt::white);
  view->show();
  return view;
}

// Items by object name along the visual tree (delegates have no QObject parent).
int count_items(QQuickItem* item, const QString& name) {
  int count = item->objectName() == name ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += count_items(child, name);
  return count;
}

// A clock for the timeline, passed by address. 2025 is not a leap year, so 29 February has no day
// of its own in it; tests using this clock expect three items.
DateTime feb_28_2025() {
  return make_datetime(2025, 2, 28, 9, 0);
}

// What became of a picture's download, as the picture table and the
// account directory tell it.
enum class Download { saved, saved_file_gone, failed, waiting };

// Gives `address` that state; its copy would be pictures/<file>.
void record_download(const test::ScratchDir& dir, const std::string& address, const std::string& file,
                     Download state) {
  // A waiting picture has no result recorded at all, so the archive stays as the fixture wrote it.
  if (state == Download::waiting) return;
  PictureResult result;
  if (state == Download::failed) {
    result.status = PictureStatus::failed;
    result.reason = "超时";
  } else {
    result.status = PictureStatus::saved;
    result.size = "o";
    // Relative to the account directory, where the file itself is written further down.
    result.local_path = "pictures/" + file;
  }
  {
    // The inner scope closes the writing archive before a model opens the same file.
    Archive archive(dir.archive(), ArchiveAccess::write);
    record_picture_results(archive, {PictureJob{address, {}}}, {result});
  }
  // For saved_file_gone the table says saved but no file is written, which is the one difference
  // from saved.
  if (state != Download::saved) return;
  std::filesystem::create_directories(dir.path() / "pictures");
  // The content is no real picture. The tests using it compare addresses and draw nothing, so it
  // matters just that the file exists.
  test::write_bytes(dir.path() / "pictures" / file, "jpeg");
}

QString file_url(const std::filesystem::path& file) {
  // Builds the address through QUrl, so that special characters in the scratch path are encoded as
  // in a proper file address.
  return QUrl::fromLocalFile(QString::fromStdU16String(file.u16string())).toString();
}

// Gives the first card whose text contains the words, so callers need not rely on the order of the
// cards. With no match it returns an empty card, and the caller's comparison with a real address
// then fails.
MessageCardData card_with(const std::vector<MessageCardData>& cards, const QString& text) {
  for (const MessageCardData& card : cards)
    if (card.content.contains(text)) return card;
  return {};
}

}  // namespace

class SearchModelsTest : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;  // the views' jobs, joined when the test object goes away

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    QQuickStyle::setStyle("Material");
    // Written once and shared; the tests using dir_ don't change it. A test that needs other
    // content must make its own ScratchDir, or the totals expected elsewhere will shift.
    test::write_search_fixture(dir_.archive());
  }

  void finds_and_marks_matches() {
    SearchResults results(jobs);
    results.set_text("雨");
    results.set_archive_file(file_of(dir_));
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 3, 10000);
    QCOMPARE(results.summary(), QStringLiteral("找到 3 条"));
    const std::vector<MessageCardData> cards = cards_of(results);
    QCOMPARE(cards.size(), std::size_t(3));
    QVERIFY(cards[0].marked);
    // The word is also found in an author's name: of 小雨 just the second character is wrapped in
    // the marking span.
    QCOMPARE(cards[0].username_html, QStringLiteral("小<span style=\"background-color:#ffe082\">雨</span>"));
    QVERIFY(cards[1].content_html.contains(QStringLiteral(">雨</span>了")));
  }

  // A board message beside the feed: its card names its source, its text
  // stays text, and its id (below 0) opens it alone.
  void module_hits_carry_their_source() {
    test::ScratchDir dir;
    test::write_search_fixture(dir.archive());
    {
      // Closed at the end of this scope, before the search reads the file.
      Archive archive(dir.archive(), ArchiveAccess::write);
      board_state::prepare(archive.database());
      BoardMessage m;
      m.id = "m1";
      m.uin = "30001";
      m.nickname = "访客";
      // The same markup goes into both fields, so whichever one the card is built from, it has to
      // be escaped.
      m.text = m.markup = "<img src=x onerror=alert(1)>留言板的问候";
      m.time = unix_from_local(make_datetime(2022, 6, 10, 12, 0));
      board_state::store_page(archive.database(), {m}, 10);
    }
    SearchResults results(jobs);
    results.set_text("问候");
    results.set_archive_file(file_of(dir));
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 1, 10000);
    const std::vector<MessageCardData> cards = cards_of(results);
    QCOMPARE(cards.size(), std::size_t(1));
    const MessageCardData& card = cards[0];
    QCOMPARE(card.source_title, QStringLiteral("留言板"));
    QCOMPARE(card.source, QStringLiteral("board"));
    QCOMPARE(card.username, QStringLiteral("访客"));
    // The opening bracket must arrive as an entity, so the tag is shown as characters and creates
    // no image. Just the beginning is compared, leaving out the part where the match may be
    // marked.
    QVERIFY2(card.content_html.startsWith(QStringLiteral("&lt;img src=x")), qPrintable(card.content_html));
    QVERIFY(card.item_id < 0);
    // The text is cleared so that the id alone selects the message.
    results.set_text(QString());
    results.set_item_id(card.item_id);
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 1, 10000);
    QCOMPARE(cards_of(results).at(0).source, QStringLiteral("board"));
  }

  void newer_query_replaces_older() {
    SearchResults results(jobs);
    results.set_archive_file(file_of(dir_));
    // Setting the archive starts a search of its own. It has to finish before the spy is attached,
    // or its answer would be counted as well.
    QTRY_VERIFY_WITH_TIMEOUT(!results.busy(), 10000);
    QSignalSpy answers(&results, &SearchResults::resultsChanged);
    results.set_text("雨");
    // Follows with no return to the event loop in between, so the first query is overtaken before
    // its answer can be delivered. One signal and a total of 1 are expected; 雨 alone would give 3.
    results.set_text("粽子");
    QTRY_VERIFY_WITH_TIMEOUT(!results.busy(), 10000);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(results.total(), 1);
  }

  void filters_and_pages() {
    SearchResults results(jobs);
    results.set_archive_file(file_of(dir_));
    // With no text set, the search lists the whole archive: 7 items, which fit on one page.
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 7, 10000);
    QCOMPARE(results.total_pages(), 1);
    results.set_kind("other");
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 4, 10000);
    // Filters add up: the 4 items of kind other shrink to the 1 that has a picture.
    results.set_pictures_only(true);
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 1, 10000);
    // Both earlier filters are taken off, so the 2 items found for 2024 depend on the year alone.
    results.set_pictures_only(false);
    results.set_kind("");
    results.set_year(2024);
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 2, 10000);
  }

  void timeline_years_and_on_this_day() {
    TimelineModel timeline(jobs, nullptr, &feb_28_2025);
    timeline.set_archive_file(file_of(dir_));
    // Months without items are counted too: 7 items give 61 entries, from June 2019 to June 2024,
    // which is 5 × 12 + 1. The years list has 5 entries although that span touches 6 calendar
    // years, so a year without items is left out.
    QTRY_COMPARE_WITH_TIMEOUT(timeline.months().size(), 61, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(timeline.years().size(), 5, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(timeline.this_day_count(), 3, 10000);
    QCOMPARE(timeline.this_day_first()->rowCount(), 3);
    QCOMPARE(timeline.busiest_month(), 1);
    QCOMPARE(timeline.years().at(0).toMap().value("people_text").toString(), QStringLiteral("小雨 1 条"));
    timeline.set_kind("forward");
    // The kind filter also narrows the span, as the months now start and end with the forwarded
    // items: one month remains.
    QTRY_COMPARE_WITH_TIMEOUT(timeline.months().size(), 1, 10000);
  }

  void search_page_shows_highlighted_cards() {
    // Declared before the view, so it is destroyed after it and the QML never draws from a dead
    // model.
    SearchResults model(jobs);
    model.set_archive_file(file_of(dir_));
    auto view = view_of("SearchPage.qml", "results", &model, {1000, 650});
    QVERIFY2(view->rootObject(), "SearchPage.qml did not load");
    SearchResults* results = &model;
    auto* field = view->rootObject()->findChild<QObject*>("search_field");
    QVERIFY(field);
    // The text goes into the page's field and not into the model, so the total of 3 shows that the
    // page passes its input on. The match_count label then shows that the answer finds its way
    // back.
    field->setProperty("text", QStringLiteral("雨"));
    QTRY_COMPARE_WITH_TIMEOUT(results->total(), 3, 10000);
    auto* count = view->rootObject()->findChild<QObject*>("match_count");
    QCOMPARE(count->property("text").toString(), QStringLiteral("找到 3 条"));
    QTest::qWait(0);  // let the cards lay out before the picture
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    testing::save_shot(view.get(), "search_results");
  }

  void timeline_view_draws_a_bar_per_month() {
    TimelineModel model(jobs);
    model.set_archive_file(file_of(dir_));
    auto view = view_of("TimelineView.qml", "timeline", &model, {1000, 500});
    QVERIFY2(view->rootObject(), "TimelineView.qml did not load");
    TimelineModel* timeline = &model;
    QTRY_COMPARE_WITH_TIMEOUT(timeline->months().size(), 61, 10000);
    // The bars are waited for separately, since the view can create them some time after the model
    // has its months.
    QTRY_COMPARE_WITH_TIMEOUT(count_items(view->rootObject(), "month_bar"), 61, 10000);
    // The signal is declared in QML and has no C++ member to point at, so the spy needs the string
    // form.
    QSignalSpy chosen(view->rootObject(), SIGNAL(monthChosen(int, int)));
    auto* chart = view->rootObject()->findChild<QQuickItem*>("timeline_chart");
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The last bar (June 2024).
    const QPointF last = chart->mapToScene(QPointF(chart->width() - 2, chart->height() / 2));
    // The click takes window coordinates, hence the mapping to the scene. Two pixels from the
    // right edge is well inside the last bar: 61 bars across 1000 pixels get about 16 each.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, last.toPoint());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 2024);
    QCOMPARE(chosen.at(0).at(1).toInt(), 6);
    testing::save_shot(view.get(), "timeline");
  }

  void on_this_day_card_only_with_items() {
    TimelineModel model(jobs);
    model.set_archive_file(file_of(dir_));
    auto view = view_of("OnThisDayCard.qml", "timeline", &model, {420, 300});
    QVERIFY2(view->rootObject(), "OnThisDayCard.qml did not load");
    TimelineModel* timeline = &model;
    // Today's date decides; the fixture has items on 10 June and 28/29 February only.
    QTRY_VERIFY_WITH_TIMEOUT(timeline->years().size() == 5, 10000);
    // Computed from the model and not fixed, because this first part runs with the real date. The
    // card must be visible exactly when the model has items for today, so the test holds on any
    // day of the year.
    const bool any = !timeline->on_this_day().empty();
    QCOMPARE(view->rootObject()->property("visible").toBool(), any);
    // Swapping the clock on a live model must refresh the day's items and, through the binding,
    // the card. This covers the visible case even when today has no items.
    timeline->set_clock(&feb_28_2025);
    QTRY_COMPARE_WITH_TIMEOUT(timeline->this_day_count(), 3, 10000);
    QVERIFY(view->rootObject()->property("visible").toBool());
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    testing::save_shot(view.get(), "on_this_day");
  }

  void cards_draw_the_saved_copy_of_the_first_picture_data() {
    QTest::addColumn<Download>("state");
    QTest::newRow("saved") << Download::saved;
    QTest::newRow("saved, file gone") << Download::saved_file_gone;
    QTest::newRow("failed") << Download::failed;
    QTest::newRow("waiting") << Download::waiting;
  }

  // The search's and the "那年今日" cards draw the saved copy of an item's
  // first picture when its file is there, else its address; the link stays
  // the address. D's second picture is always saved and must not stand in
  // for its first.
  void cards_draw_the_saved_copy_of_the_first_picture() {
    QFETCH(Download, state);
    test::ScratchDir dir;
    test::write_search_fixture(dir.archive());
    record_download(dir, "http://img.test/a.jpg", "a.jpg", state);
    record_download(dir, "http://img.test/d1.jpg", "d1.jpg", state);
    record_download(dir, "http://img.test/d2.jpg", "d2.jpg", Download::saved);
    // Just one of the four states gives a local file; with the file gone, the download failed or
    // still waiting, the card falls back to the address.
    const bool local = state == Download::saved;

    SearchResults results(jobs);
    results.set_text("world");
    results.set_archive_file(file_of(dir));
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 1, 10000);
    const std::vector<MessageCardData> hits = cards_of(results);
    QCOMPARE(hits.size(), std::size_t(1));
    QCOMPARE(hits[0].image_source,
             local ? file_url(dir.path() / "pictures" / "a.jpg") : QStringLiteral("http://img.test/a.jpg"));
    QCOMPARE(hits[0].image, QStringLiteral("http://img.test/a.jpg"));

    TimelineModel timeline(jobs, nullptr, &feb_28_2025);
    timeline.set_on_this_day_only(true);
    timeline.set_archive_file(file_of(dir));
    QTRY_COMPARE_WITH_TIMEOUT(timeline.this_day_count(), 3, 10000);
    // Picks the card by its text, since three items share the day and their order is not what is
    // tested here.
    const MessageCardData memory = card_with(timeline.on_this_day(), QStringLiteral("爬山"));
    QCOMPARE(memory.image_source,
             local ? file_url(dir.path() / "pictures" / "d1.jpg") : QStringLiteral("http://img.test/d1.jpg"));
    QCOMPARE(memory.image, QStringLiteral("http://img.test/d1.jpg"));
  }

  void cards_draw_the_saved_avatar_data() {
    QTest::addColumn<bool>("file_there");
    // The archive records the avatars as saved in both rows; they differ in whether the files
    // exist.
    QTest::newRow("saved") << true;
    QTest::newRow("saved, file gone") << false;
  }

  // The search's and the "那年今日" cards draw an author's saved avatar when
  // its file is there, else its address.
  void cards_draw_the_saved_avatar() {
    QFETCH(bool, file_there);
    test::ScratchDir dir;
    test::write_search_fixture(dir.archive());
    {
      Archive archive(dir.archive(), ArchiveAccess::write);
      for (const AvatarJob& job : avatars_to_fetch(archive)) {
        // Records two authors and skips the rest, so that 20003 remains without a saved avatar for
        // the last check.
        if (job.uin != "10000" && job.uin != "20001") continue;
        AvatarResult saved;
        saved.status = PictureStatus::saved;
        saved.local_path = "avatars/" + job.uin + ".png";
        record_avatar_results(archive, {job}, {saved});
      }
    }
    std::filesystem::create_directories(dir.path() / "avatars");
    if (file_there) {
      test::write_bytes(dir.path() / "avatars" / "10000.png", "png");
      test::write_bytes(dir.path() / "avatars" / "20001.png", "png");
    }
    const Endpoints endpoints = default_endpoints();
    // The address expected from a card by the current row: the local file if it was written, else
    // the one built from the same endpoints that the models are given.
    const auto expected = [&](const std::string& uin) {
      return file_there ? file_url(dir.path() / "avatars" / (uin + ".png"))
                        : QString::fromStdString(avatar_url_for(endpoints, uin));
    };

    SearchResults results(jobs);
    // Set before the archive, so that the cards are built with these endpoints from the first
    // answer on.
    results.set_endpoints(endpoints);
    results.set_text("world");
    results.set_archive_file(file_of(dir));
    QTRY_COMPARE_WITH_TIMEOUT(results.total(), 1, 10000);
    QCOMPARE(cards_of(results).size(), std::size_t(1));
    QCOMPARE(cards_of(results)[0].avatar_url, expected("10000"));

    TimelineModel timeline(jobs, nullptr, &feb_28_2025);
    timeline.set_endpoints(endpoints);
    timeline.set_on_this_day_only(true);
    timeline.set_archive_file(file_of(dir));
    QTRY_COMPARE_WITH_TIMEOUT(timeline.this_day_count(), 3, 10000);
    QCOMPARE(card_with(timeline.on_this_day(), QStringLiteral("well-known")).avatar_url, expected("20001"));
    // No avatar saved for this author: the address.
    QCOMPARE(card_with(timeline.on_this_day(), QStringLiteral("爬山")).avatar_url,
             QString::fromStdString(avatar_url_for(endpoints, "20003")));
  }

  void missing_archive_reports_an_error() {
    SearchResults results(jobs);
    // The suffix gives a file name that the fixture never wrote. The failure arrives later like
    // any other answer, so it is polled for, and the summary then carries the message in place of
    // a count.
    results.set_archive_file(file_of(dir_) + "-missing");
    QTRY_VERIFY_WITH_TIMEOUT(!results.error().isEmpty(), 10000);
    QVERIFY(results.summary().startsWith(QStringLiteral("无法搜索")));
  }

 private:
  // Holds the shared fixture archive for as long as the test object lives.
  test::ScratchDir dir_;
};

QTEST_MAIN(SearchModelsTest)
#include "search_models_test.moc"
