// SPDX-License-Identifier: GPL-3.0-or-later
// The wall's "全部图片": every saved picture, newest first, a heading row per
// month; the large view stepping through it with a caption.
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "gui_fixture.hpp"
#include "store/picture_state.hpp"
#include "store/search_fixture.hpp"
#include "views/all_items_model.hpp"
#include "views/all_pictures_model.hpp"
#include "views/background_jobs.hpp"
#include "qml_warnings.hpp"

// Covers the picture wall from the archive to the large view. initTestCase writes the search
// archive and marks three of its pictures as saved, with small image files beside it. The cases
// then check the cell layout on made-up pictures, the load from the archive, the cards of the item
// list, and finally clicks and keys in a real view. Loads run in background jobs, so each case
// waits for the expected count before reading rows.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Records `address` as saved to pictures/<file> and writes a small image there.
void save_picture(const test::ScratchDir& dir, const std::string& address, const std::string& file,
                  QColor colour) {
  // The recorded path is relative to the folder of the archive, and the image is written to that
  // same place below. The two must agree for the picture to be drawn.
  PictureResult result;
  result.status = PictureStatus::saved;
  result.size = "o";
  result.local_path = "pictures/" + file;
  {
    // The inner block closes the archive before the image file is written, so each call opens it
    // afresh.
    Archive archive(dir.archive(), ArchiveAccess::write);
    record_picture_results(archive, {PictureJob{address, {}}}, {result});
  }
  std::filesystem::create_directories(dir.path() / "pictures");
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString((dir.path() / "pictures" / file).string()));
}

// Each cell: its picture's row ("*" where it starts a month) or "_" when empty.
QStringList kinds(const AllPicturesModel& model) {
  // Turns the grid into a readable list: a picture cell shows its index among the pictures, which
  // differs from its row once empty cells have been inserted before it.
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex at = model.index(row, 0);
    if (model.data(at, AllPicturesModel::KindRole).toString() != QStringLiteral("picture")) {
      out << QStringLiteral("_");
      continue;
    }
    const bool starts_month = !model.data(at, AllPicturesModel::MonthRole).toString().isEmpty();
    out << QString::number(model.data(at, AllPicturesModel::PictureRole).toInt()) +
               (starts_month ? QStringLiteral("*") : QString());
  }
  return out;
}

// Counts the item itself and its visual descendants, but only those effectively visible.
int count_items(QQuickItem* item, const QString& name) {
  int count = item->objectName() == name && item->isVisible() ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += count_items(child, name);
  return count;
}

}  // namespace

class AllPicturesTest : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;

 private slots:
  void init() { tessaly::testing::fail_on_qml_warnings(); }
  // The fixture goes first: save_picture() records results for addresses that belong to its items.
  void initTestCase() {
    test::write_search_fixture(dir_.archive());
    // A (2024-06) has one picture, D (2020-02) two.
    save_picture(dir_, "http://img.test/a.jpg", "a.jpg", Qt::red);
    save_picture(dir_, "http://img.test/d1.jpg", "d1.jpg", Qt::green);
    save_picture(dir_, "http://img.test/d2.jpg", "d2.jpg", Qt::blue);
  }

  void each_month_starts_a_row_with_its_name() {
    AllPicturesModel model(jobs);
    std::vector<AllPicturesModel::Picture> pictures;
    // Two pictures in March, then three in February, given newest first.
    for (const char* month : {"2024 年 3 月", "2024 年 3 月", "2024 年 2 月", "2024 年 2 月", "2024 年 2 月"})
      pictures.push_back(
          {QStringLiteral("file:///p.png"), QStringLiteral("http://x"), QString::fromUtf8(month), {}});
    model.set_pictures(pictures);
    model.set_columns(3);
    // With three columns, March fills two cells and one empty cell completes its row, so February
    // begins at cell 3, the start of the second row.
    QCOMPARE(kinds(model), (QStringList{"0*", "1", "_", "2*", "3", "4"}));
    // With two columns, March fills its row exactly and needs no empty cell. February's three
    // pictures now leave one at the end. The layout follows the new width without the pictures
    // being set again.
    model.set_columns(2);
    QCOMPARE(kinds(model), (QStringList{"0*", "1", "2*", "3", "4", "_"}));
    // Row 2 is the first February picture in this layout, the cell that carries the heading.
    QCOMPARE(model.data(model.index(2, 0), AllPicturesModel::MonthRole).toString(),
             QStringLiteral("2024 年 2 月"));
  }

  void every_saved_picture_newest_first_from_the_archive() {
    AllPicturesModel model(jobs);
    model.load(QString::fromStdU16String(dir_.archive().u16string()));
    QTRY_COMPARE_WITH_TIMEOUT(model.count(), 3, 10000);
    QVERIFY(model.imageSource(0).endsWith(QStringLiteral("pictures/a.jpg")));
    // Pictures of one item keep their own order: d1 and then d2, behind the newer item's a.jpg.
    QVERIFY(model.imageSource(2).endsWith(QStringLiteral("pictures/d2.jpg")));
    QVERIFY(model.caption(0).startsWith(QStringLiteral("阿泽 · 2024-06-10 · 阿泽 ：端午节")));
    QVERIFY(model.caption(1).startsWith(QStringLiteral("Zhang San · 2020-02-29 · 周末去爬山")));
  }

  // 全部动态 draws every saved picture of an item from its local copy.
  void all_items_cards_carry_every_local_picture() {
    AllItemsModel items(jobs);
    items.set_archive_file(QString::fromStdU16String(dir_.archive().u16string()));
    QTRY_COMPARE_WITH_TIMEOUT(items.total(), 7, 10000);
    // Row 5 is the 2020 item, the last but one of the seven. The first call may only request the
    // page, so it is repeated until the card is there.
    QTRY_VERIFY_WITH_TIMEOUT(items.card_at(5).has_value(), 10000);
    const QStringList pictures = items.card_at(5)->picture_sources;
    QCOMPARE(pictures.size(), 2);
    QVERIFY(pictures.at(1).endsWith(QStringLiteral("pictures/d2.jpg")));
  }

  void large_view_steps_with_a_caption() {
    AllPicturesModel model(jobs);
    model.load(QString::fromStdU16String(dir_.archive().u16string()));
    QTRY_COMPARE_WITH_TIMEOUT(model.count(), 3, 10000);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Set before the source is loaded, because the root object is created with these properties.
    view.setInitialProperties({{QStringLiteral("pictures"), QVariant::fromValue(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/AllPicturesWall.qml")));
    view.resize(1000, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The arrow and Escape keys below are delivered only to an active window.
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Three tiles but two headings, because both 2020 pictures share a month.
    QTRY_COMPARE_WITH_TIMEOUT(count_items(view.rootObject(), "all_pictures_month"), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(count_items(view.rootObject(), "all_pictures_tile"), 3, 10000);
    QList<QQuickItem*> tiles;
    // A std::function, so that the lambda can call itself by name. Unlike count_items(), it does
    // not check visibility.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName() == "all_pictures_tile") tiles << item;
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(view.rootObject());
    // Sorted by picture index, as the order of the visual children is not guaranteed; front() is
    // then the newest picture.
    std::sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->property("picture").toInt() < b->property("picture").toInt();
    });
    const QPointF centre =
        tiles.front()->mapToScene(QPointF(tiles.front()->width() / 2, tiles.front()->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QQuickItem* caption = nullptr;
    // The caption exists only while the large view is open, so it is looked up anew at each poll.
    QTRY_VERIFY_WITH_TIMEOUT(
        (caption = tessaly::testing::find_item(&view, "bigImageCaption")) && caption->isVisible(), 10000);
    QVERIFY(caption->property("text").toString().startsWith(QStringLiteral("阿泽 · 2024-06-10")));
    QTest::keyClick(&view, Qt::Key_Right);
    // One step to the right goes from picture 0 to picture 1, across the month boundary and into
    // another item with another author.
    QTRY_VERIFY_WITH_TIMEOUT(caption->property("text").toString().startsWith(QStringLiteral("Zhang San")),
                             5000);
    tessaly::testing::save_shot(&view, "all_pictures_large_view");
    QTest::keyClick(&view, Qt::Key_Escape);
    // The lookup finds nothing once Escape has closed the large view and its caption is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!tessaly::testing::find_item(&view, "bigImageCaption"), 5000);
  }

 private:
  test::ScratchDir dir_;
};

QTEST_MAIN(AllPicturesTest)
#include "all_pictures_test.moc"
