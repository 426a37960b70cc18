// SPDX-License-Identifier: GPL-3.0-or-later
// "全部动态": every archived item as a row, newest first, read a page at a
// time; its filters; the view drawing the cards with every picture.
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "gui_fixture.hpp"
#include "store/search_fixture.hpp"
#include "views/all_items_model.hpp"
#include "views/background_jobs.hpp"
#include "qml_warnings.hpp"

// Tests AllItemsModel and the view drawn from it against two archives that initTestCase writes
// once. The small one has seven varied items for order, details and filters; the big one has a
// thousand numbered items for paging. Each case builds its own model, gives it an archive file and
// polls, because counts and pages arrive from background jobs. Asking for a row that is not in
// memory returns nothing and starts the read of its page.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Goes through UTF-16 so that a path with non-ASCII characters does not depend on the narrow
// encoding of the platform.
QString file_of(const std::filesystem::path& archive) {
  return QString::fromStdU16String(archive.u16string());
}

// A row that is not read yet yields an empty text, so the callers wait for all_loaded() first.
QStringList texts(AllItemsModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.card_at(row).value_or(ItemCardData{}).content;
  return out;
}

// Waits until every row's page has been read.
bool all_loaded(AllItemsModel& model) {
  // Checks once; the waiting is done by QTRY_VERIFY around it. A model without rows passes as soon
  // as it is idle, so the total has to be awaited beforehand.
  for (int row = 0; row < model.rowCount(); ++row)
    if (!model.data(model.index(row, 0), AllItemsModel::LoadedRole).toBool()) return false;
  return !model.busy();
}

int count_items(QQuickItem* item, const QString& name) {
  int count = item->objectName() == name && item->isVisible() ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += count_items(child, name);
  return count;
}

}  // namespace

class AllItemsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  void initTestCase() {
    const auto account = dir_.path() / "10000";
    std::filesystem::create_directories(account);
    ids_ = test::write_search_fixture(Archive::file_in(account));
    small_ = Archive::file_in(account);
    const auto big_account = dir_.path() / "20000";
    std::filesystem::create_directories(big_account);
    big_ = Archive::file_in(big_account);
    // Stays open only until this function returns, so the tests read a closed archive.
    Archive archive(big_, ArchiveAccess::write);
    archive.set_owner("20000", "大户");
    const std::int64_t run = archive.begin_harvest(HarvestMode::first);
    // Ten pages at offsets 0, 100, up to 900 make 1000 items, all stored under the run begun above
    // and before it is ended.
    for (int offset = 0; offset < 1000; offset += 100)
      archive.store_page(run, test::numbered_page(offset, 100));
    archive.end_harvest(run, RunOutcome::complete, 0);
  }

  void every_item_newest_first_with_its_details() {
    BackgroundJobs jobs;
    AllItemsModel model(jobs);
    model.set_archive_file(file_of(small_));
    QTRY_COMPARE_WITH_TIMEOUT(model.total(), 7, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(all_loaded(model), 10000);
    QCOMPARE(model.summary(), QStringLiteral("共 7 条"));
    const QStringList shown = texts(model);
    QVERIFY(shown.first().startsWith(QStringLiteral("阿泽 ：端午节")));
    QCOMPARE(shown.last(), QStringLiteral("雨"));
    // Line breaks kept; every picture listed; the exact time to the second.
    const int d = shown.indexOf(QStringLiteral("周末去爬山\n100% 完成_任务"));
    // Guards the next line: indexOf() gives -1 when the text is not found, and the card is
    // dereferenced unchecked.
    QVERIFY(d >= 0);
    const ItemCardData card = *model.card_at(d);
    QCOMPARE(card.picture_sources.size(), 2);
    QCOMPARE(card.picture_addresses.size(), 2);
    QCOMPARE(card.exact_time, QStringLiteral("2020-02-29 07:00:00"));
    QCOMPARE(card.gone, false);
    // Read offline: no picture was saved, so none has a source to draw.
    QVERIFY(card.picture_sources.at(0).isEmpty());
    QVERIFY(card.picture_addresses.at(0).startsWith(QStringLiteral("http")));
    // Polled separately, since the years need not arrive together with the rows. Newest first, and
    // 2021 is not listed.
    QTRY_COMPARE_WITH_TIMEOUT(model.years(), (QVariantList{2024, 2023, 2022, 2020, 2019}), 10000);
    QVERIFY(model.people().size() >= 4);
  }

  // A year of 0 sets no limit: person 20002 is found twice across the years. Person 20003 combined
  // with 2023 gives 1, fewer than the 2 items of that year, so the filters narrow each other.
  void filters_by_kind_year_and_person_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("person");
    QTest::addColumn<int>("total");
    QTest::newRow("year") << "" << 2023 << "" << 2;
    QTest::newRow("person") << "" << 0 << "20002" << 2;
    QTest::newRow("own posts") << "own" << 0 << "" << 1;
    QTest::newRow("person and year") << "" << 2023 << "20003" << 1;
  }
  void filters_by_kind_year_and_person() {
    QFETCH(QString, kind);
    QFETCH(int, year);
    QFETCH(QString, person);
    QFETCH(int, total);
    BackgroundJobs jobs;
    AllItemsModel model(jobs);
    model.set_archive_file(file_of(small_));
    // Starts from a finished unfiltered load, so the 7 cannot be mistaken for the result of a
    // filter.
    QTRY_COMPARE_WITH_TIMEOUT(model.total(), 7, 10000);
    model.set_kind(kind);
    model.set_year(year);
    model.set_person(person);
    // Waits until the model is idle and the summary shows a count again; before that, total()
    // could still be the old one.
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy() && model.summary().startsWith(QStringLiteral("共")), 10000);
    QCOMPARE(model.total(), total);
  }

  // A thousand rows: only the pages asked for are read, and a far row
  // arrives when it is asked for.
  void pages_are_read_as_rows_are_asked_for() {
    BackgroundJobs jobs;
    AllItemsModel model(jobs);
    // Connected before the file is set, or the signal of the first page could be missed.
    QSignalSpy pages(&model, &AllItemsModel::pageLoaded);
    model.set_archive_file(file_of(big_));
    QTRY_COMPARE_WITH_TIMEOUT(model.total(), 1000, 10000);
    QCOMPARE(pages.count(), 1);
    QVERIFY(!model.card_at(950));  // asks for its page
    QTRY_VERIFY_WITH_TIMEOUT(model.card_at(950).has_value(), 10000);
    QCOMPARE(model.card_at(950)->content, QStringLiteral("条目 950\n第二行"));
    // Still only two reads, although the polling asked for row 950 repeatedly: a page on its way
    // is not requested again.
    QCOMPARE(pages.count(), 2);
    // The first page is far from there now: no longer kept, read again.
    QVERIFY(!model.card_at(0));
    QTRY_VERIFY_WITH_TIMEOUT(model.card_at(0).has_value(), 10000);
  }

  void the_view_draws_cards_with_their_picture_grids() {
    BackgroundJobs jobs;
    AllItemsModel model(jobs);
    model.set_archive_file(file_of(small_));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("items"), QVariant::fromValue(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/AllItemsView.qml")));
    // Tall enough for all seven cards to be built at once; in a lower window the list could leave
    // some out and the count would not be reached.
    view.resize(1000, 1400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE_WITH_TIMEOUT(count_items(view.rootObject(), "all_items_card"), 7, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(count_items(view.rootObject(), "grid_picture"), 3, 10000);
    QCOMPARE(tessaly::testing::find_item_under(view.rootObject(), "all_items_summary")
                 ->property("text")
                 .toString(),
             QStringLiteral("共 7 条"));
    tessaly::testing::save_shot(&view, "all_items");
  }

 private:
  test::ScratchDir dir_;
  std::map<std::string, std::int64_t> ids_;
  std::filesystem::path small_;
  std::filesystem::path big_;
};

QTEST_MAIN(AllItemsTest)
#include "all_items_test.moc"
