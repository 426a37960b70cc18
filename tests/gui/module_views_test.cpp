// SPDX-License-Identifier: GPL-3.0-or-later
// The window's views of the 说说 and the message board: read from the
// archive on a worker, drawn whole (line breaks, pictures from their saved
// copies or a grey placeholder, comment threads with replies, the private
// and gone marks), and a calm sentence where there is nothing to show. Every
// QML warning fails a test, so a misspelt role cannot draw a blank card.
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "app/app_controller.hpp"
#include "app/command_line.hpp"
#include "app/window_host.hpp"
#include "app/window_pictures.hpp"
#include "gui_fixture.hpp"
#include "store/board_state.hpp"
#include "store/picture_state.hpp"
#include "store/posts_state.hpp"
#include "store/store_fixtures.hpp"
#include "views/background_jobs.hpp"
#include "views/board_model.hpp"
#include "views/posts_model.hpp"

// Checks the path from a stored archive to drawn QML in layers: the row readers alone, the list
// models that fill themselves through background jobs, single QML files in a bare window, and at
// last the whole application window driven by clicks. The fixtures below write one account's
// archive and picture files once, and the expected counts and texts in the tests are those of the
// fixtures. Reads finish asynchronously, so a test waits for the model first and for the drawn
// items after it. The static plugin import makes the Tessaly QML module available to the test
// program.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {

// Serves as the account folder's name, the archive's owner and the author of both fixture replies,
// so these have to stay the same.
const std::string kOwner = "10000";

PostPicture picture(const std::string& url) {
  PostPicture p;
  p.large = url;
  return p;
}

// Three posts, newest first: t1 with two pictures (p1 saved, p2 not) and a
// comment with a saved picture and a reply; t2 private and cut; t3 a forward.
std::vector<PostToStore> three_posts() {
  // The three created times fall by 100 seconds from post to post, so tests can count on t1, t2
  // and t3 as rows 0, 1 and 2.
  PostToStore t1;
  t1.post.tid = "t1";
  t1.post.created_time = 1700000300;
  t1.post.content = "第一行\n第二行";
  t1.post.pictures = {picture("http://img.test/p1.jpg"), picture("http://img.test/p2.jpg")};
  t1.post.comment_count = 1;
  t1.post.comments = {{"c1",
                       "10001",
                       "小林",
                       "好看",
                       1700000360,
                       {picture("http://img.test/c1.jpg")},
                       {{"r1", kOwner, "主人", "谢谢\n再会", 1700000400}}}};
  t1.comments_whole = true;
  PostToStore t2;
  t2.post.tid = "t2";
  t2.post.created_time = 1700000200;
  t2.post.content = "开头";
  // Cut and private are separate flags; with both set, the posts view is expected to show them as
  // one combined mark.
  t2.whole = false;
  t2.is_private = true;
  PostToStore t3;
  t3.post.tid = "t3";
  t3.post.created_time = 1700000100;
  t3.post.content = "转一下";
  t3.post.forward = PostForward{"f1", "10009", "阿泽", "原文\n两行"};
  return {t1, t2, t3};
}

// Makes a picture count as saved in both places: a result recorded in the archive under its
// address, and a file on disk. The post has to be stored with the same address for the two to
// meet.
void save_picture(const std::filesystem::path& account, const std::string& url, const std::string& file) {
  PictureResult result;
  result.status = PictureStatus::saved;
  result.size = "o";
  // The path is relative to the account folder; for "p1.jpg" it is "pictures/p1.jpg", the place
  // where the image is written below.
  result.local_path = "pictures/" + file;
  {
    Archive archive(Archive::file_in(account), ArchiveAccess::write);
    record_picture_results(archive, {PictureJob{url, {}}}, {result});
  }
  std::filesystem::create_directories(account / "pictures");
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // A failed check returns from this helper only, so the caller goes on, though the test is
  // already marked as failed.
  QVERIFY(image.save(QString::fromStdString((account / "pictures" / file).string())));
}

// The markup is the text wrapped in a tag, so a reader that picked the wrong field would show in a
// comparison. The id also makes the uin: "1" gives "10001".
BoardMessage message(const std::string& id, long long time, const std::string& name, const std::string& text,
                     bool secret) {
  BoardMessage m;
  m.id = id;
  m.uin = "1000" + id;
  m.nickname = name;
  m.markup = "<b>" + text + "</b>";
  m.text = text;
  m.time = time;
  m.secret = secret;
  return m;
}

void fill_board(const std::filesystem::path& account) {
  Archive archive(Archive::file_in(account), ArchiveAccess::write);
  // The board's tables have to exist before a page is stored; an archive that never got them is
  // the "not backed up yet" case tested further down.
  board_state::prepare(archive.database());
  BoardMessage hello = message("1", 1700000500, "晚风", "你好\n再见", false);
  BoardEntry reply;
  reply.uin = kOwner;
  reply.nickname = "主人";
  reply.text = "收到";
  reply.markup = "收到";
  reply.time = 1700000600;
  hello.replies = {reply};
  board_state::store_page(archive.database(), {hello, message("2", 1700000400, "小满", "悄悄话内容", true)},
                          0);
}

// Walks the visual tree depth first, parents before children, and keeps matches in that order. An
// item's visibility in Qt Quick includes its ancestors', so a mark that exists but is hidden is
// not counted; a count of 0 means none is shown, not that none was created.
QList<QQuickItem*> items_named(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  if (root->objectName() == name && root->isVisible()) found.append(root);
  for (QQuickItem* child : root->childItems()) found.append(items_named(child, name));
  return found;
}

// The post card an item of it belongs to.
QQuickItem* card_of(QQuickItem* item) {
  while (item && item->objectName() != QStringLiteral("post_card")) item = item->parentItem();
  // Gives null when no ancestor is a post card.
  return item;
}

// Goes through UTF-16, so a path with letters outside ASCII doesn't depend on the system's narrow
// encoding.
QString archive_of(const std::filesystem::path& account) {
  return QString::fromStdU16String(Archive::file_in(account).u16string());
}

}  // namespace

// The tests share one archive under dir_, filled once before the first of them. The menu test is
// the only one that adds to it, and it takes its extra post out again. The jobs object is a
// member, so it outlives the models that the tests make on their stacks.
class ModuleViewsTest : public QObject {
  Q_OBJECT

  BackgroundJobs jobs;

 private slots:
  void initTestCase() {
    prepare_gui_application();
    account_ = dir_.path() / kOwner;
    std::filesystem::create_directories(account_);
    {
      // The block closes this archive before save_picture and fill_board open the same file for
      // writing.
      Archive archive(Archive::file_in(account_), ArchiveAccess::write);
      archive.set_owner(kOwner, "主人");
      prepare_posts_tables(archive);
      store_posts_page(archive, three_posts(), {HarvestMode::first, 3, true});
    }
    save_picture(account_, "http://img.test/p1.jpg", "p1.jpg");
    save_picture(account_, "http://img.test/c1.jpg", "c1.jpg");
    fill_board(account_);
  }

  // Any warning of the views (a required role misspelt, a binding to
  // nothing) fails the test it comes up in; in the whole window, any of
  // these views' files.
  void init() {
    // The filter hangs on the test's name: a name with "menu" in it gets the narrower pattern, so
    // renaming a test can change which warnings fail it.
    const bool window = QByteArray(QTest::currentTestFunction()).contains("menu");
    // Qt Test drops these patterns when a test function ends, so they have to be set anew before
    // each one.
    QTest::failOnWarning(
        QRegularExpression(window ? QStringLiteral("(PostsView|BoardView|ReplyThread|SavedPictureGrid)\\.qml")
                                  : QStringLiteral(".*")));
  }

  void post_rows_keep_what_the_archive_holds() {
    const PostRows read = read_post_rows(Archive::file_in(account_));
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.rows.size(), 3u);
    const PostRow& first = read.rows[0];
    QCOMPARE(first.content, QStringLiteral("第一行\n第二行"));
    QCOMPARE(first.pictures.size(), 2);
    // Only the start and the end of the address are compared, since the scratch folder between
    // them is not a fixed path.
    QVERIFY(first.pictures[0].startsWith(QStringLiteral("file:")));
    QVERIFY(first.pictures[0].endsWith(QStringLiteral("pictures/p1.jpg")));
    QCOMPARE(first.pictures[1], QString());  // not saved: never the address
    QCOMPARE(first.comments.size(), 1u);
    const CommentRow& comment = first.comments[0];
    QCOMPARE(comment.entry.author, QStringLiteral("小林"));
    // The expected value goes through the same function, so this checks which time was taken, not
    // how it is written.
    QCOMPARE(comment.entry.time, thread_time(1700000360));
    // For an empty list value(0) gives an empty string, so a missing picture fails the check
    // instead of reading out of range.
    QVERIFY(comment.pictures.value(0).endsWith(QStringLiteral("pictures/c1.jpg")));
    QCOMPARE(comment.replies.size(), 1u);
    QCOMPARE(comment.replies[0].text, QStringLiteral("谢谢\n再会"));
    QVERIFY(read.rows[1].is_private && !read.rows[1].whole);
    QVERIFY(read.rows[2].is_forward);
    QCOMPARE(read.rows[2].forward_author, QStringLiteral("阿泽"));
    QCOMPARE(read.rows[2].forward_text, QStringLiteral("原文\n两行"));
    QVERIFY(!read.rows[0].is_forward && !read.rows[0].gone);
  }

  void board_rows_carry_the_safe_text_and_the_replies() {
    const BoardRows read = read_board_rows(Archive::file_in(account_));
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.rows.size(), 2u);
    QCOMPARE(read.rows[0].entry.author, QStringLiteral("晚风"));
    QCOMPARE(read.rows[0].entry.text, QStringLiteral("你好\n再见"));  // the safe text, not the markup
    QVERIFY(!read.rows[0].is_private);
    QCOMPARE(read.rows[0].replies.size(), 1u);
    QCOMPARE(read.rows[0].replies[0].author, QStringLiteral("主人"));
    QVERIFY(read.rows[1].is_private);
  }

  // Each of the two modules is tried with three states of the archive, which makes six rows. A
  // filled archive expects no sentence and the fixture's count, 3 posts or 2 messages.
  void a_view_with_nothing_to_show_says_why_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("archive");  // "none", "empty" or "filled"
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<int>("rows");
    QTest::newRow("posts without an archive")
        << "Posts"
        << "none" << QStringLiteral("说说全文保存在存档里，现在没有打开的存档。") << 0;
    QTest::newRow("posts not backed up yet")
        << "Posts"
        << "empty" << QStringLiteral("还没有备份说说全文。下次获取内容时会一并备份。") << 0;
    QTest::newRow("posts backed up") << "Posts"
                                     << "filled" << QString() << 3;
    QTest::newRow("board without an archive")
        << "Board"
        << "none" << QStringLiteral("留言板保存在存档里，现在没有打开的存档。") << 0;
    QTest::newRow("board not backed up yet")
        << "Board"
        << "empty" << QStringLiteral("还没有备份留言板。下次获取内容时会一并备份。") << 0;
    QTest::newRow("board backed up") << "Board"
                                     << "filled" << QString() << 2;
  }
  void a_view_with_nothing_to_show_says_why() {
    QFETCH(QString, module);
    QFETCH(QString, archive);
    QFETCH(QString, sentence);
    QFETCH(int, rows);
    test::ScratchDir empty;
    {
      // Opening for writing creates the file; as no posts or board tables are prepared, the reader
      // meets a valid archive without them.
      Archive made(empty.archive(), ArchiveAccess::write);  // the feed's tables only
    }
    std::unique_ptr<ModuleListModel> model;
    if (module == "Posts")
      model = std::make_unique<PostsModel>(jobs);
    else
      model = std::make_unique<BoardModel>(jobs);
    const QString file = archive == "none"    ? QString()
                         : archive == "empty" ? archive_of(empty.path())
                                              : archive_of(account_);
    model->set_archive_file(file);
    // Both conditions are needed: not being busy could also hold before the first read, and one
    // finished read doesn't rule out another under way.
    QTRY_VERIFY_WITH_TIMEOUT(model->read_once() && !model->busy(), 10000);
    QCOMPARE(model->empty_text(), sentence);
    QCOMPARE(model->count(), rows);
    // The summary has to be empty exactly when there are no rows.
    QCOMPARE(model->summary().isEmpty(), rows == 0);
  }

  void the_posts_view_draws_each_post_whole() {
    // The model is declared before the view, so the view and its bindings are destroyed first.
    PostsModel posts(jobs);
    posts.set_archive_file(archive_of(account_));
    QTRY_VERIFY_WITH_TIMEOUT(posts.read_once() && !posts.busy(), 10000);
    QQuickView view;
    show(view, "PostsView.qml", "posts", &posts);
    QQuickItem* root = view.rootObject();
    QTRY_COMPARE_WITH_TIMEOUT(items_named(root, "post_card").size(), 3, 10000);
    const QList<QQuickItem*> contents = items_named(root, "post_content");
    QVERIFY(std::any_of(contents.begin(), contents.end(), [](QQuickItem* item) {
      return item->property("text").toString() == QStringLiteral("第一行\n第二行");
    }));
    // The saved pictures are drawn, the one not saved is a placeholder.
    QCOMPARE(items_named(root, "picture_placeholder").size(), 1);
    // The fixture has three pictures in all, p1 and p2 of t1 and c1 of its comment, so p2 is
    // counted here as well as under the placeholder.
    QCOMPARE(items_named(root, "saved_picture").size(), 3);
    QCOMPARE(items_named(root, "post_comment").size(), 1);
    QCOMPARE(items_named(root, "reply").size(), 1);
    const QList<QQuickItem*> marks = items_named(root, "post_private");
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0]->property("text").toString(), QStringLiteral("私密 · 无权查看全文"));
    QCOMPARE(items_named(root, "post_forward").size(), 1);
    QCOMPARE(items_named(root, "forward_author").value(0)->property("text").toString(),
             QStringLiteral("转发自 阿泽"));
    QCOMPARE(items_named(root, "post_gone").size(), 0);
    testing::save_shot(&view, "posts_view");
  }

  // No archive is read here: the rows are built by hand and given to the model. The second post is
  // a copy of the first with another tid, text and gone flag, so the mark can come only from that
  // flag.
  void a_post_gone_from_the_space_is_marked() {
    ArchivedPost kept;
    kept.tid = "a";
    kept.content = "还在";
    ArchivedPost gone = kept;
    gone.tid = "b";
    gone.content = "删掉了";
    gone.gone = true;
    PostsModel posts(jobs);
    posts.set_rows({post_row(kept, account_), post_row(gone, account_)});
    QCOMPARE(posts.data(posts.index(1), PostsModel::GoneRole).toBool(), true);
    QQuickView view;
    show(view, "PostsView.qml", "posts", &posts);
    QTRY_COMPARE_WITH_TIMEOUT(items_named(view.rootObject(), "post_card").size(), 2, 10000);
    const QList<QQuickItem*> marks = items_named(view.rootObject(), "post_gone");
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0]->property("text").toString(), QStringLiteral("已从空间删除"));
    // Climbs from the mark to its card, since one mark in the window would not prove that it sits
    // on the right post.
    QCOMPARE(card_of(marks[0])->property("content").toString(), QStringLiteral("删掉了"));
  }

  void the_board_view_draws_messages_with_their_replies() {
    BoardModel board(jobs);
    board.set_archive_file(archive_of(account_));
    QTRY_VERIFY_WITH_TIMEOUT(board.read_once() && !board.busy(), 10000);
    QQuickView view;
    show(view, "BoardView.qml", "board", &board);
    QQuickItem* root = view.rootObject();
    QTRY_COMPARE_WITH_TIMEOUT(items_named(root, "board_message").size(), 2, 10000);
    QCOMPARE(items_named(root, "message_text").value(0)->property("text").toString(),
             QStringLiteral("你好\n再见"));
    QCOMPARE(items_named(root, "message_private").size(), 1);
    QCOMPARE(items_named(root, "reply").size(), 1);
    QCOMPARE(items_named(root, "reply_text").value(0)->property("text").toString(), QStringLiteral("收到"));
    testing::save_shot(&view, "board_view");
  }

  void a_long_thread_shows_its_first_comments_until_expanded() {
    // Empty comments are enough, as only counts matter; 25 has to stay above shown_at_first for
    // the thread to have more.
    std::vector<CommentRow> comments(25);
    CommentListModel model(std::move(comments));
    QCOMPARE(model.rowCount(), CommentListModel::shown_at_first);
    QVERIFY(model.has_more());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.set_expanded(true);
    QCOMPARE(model.rowCount(), 25);
    // One signal means that the further comments come in as a single range, not row by row.
    QCOMPARE(inserted.count(), 1);
    QVERIFY(!model.has_more());
    model.set_expanded(false);
    QCOMPARE(model.rowCount(), CommentListModel::shown_at_first);
  }

  // A view shown while a run stores more reads it again when asked.
  void a_reload_reads_what_was_stored_since() {
    // Uses a scratch folder of its own, so the posts stored halfway don't touch the archive the
    // other tests share.
    test::ScratchDir dir;
    {
      Archive archive(dir.archive(), ArchiveAccess::write);
      prepare_posts_tables(archive);
      store_posts_page(archive, {three_posts()[0]}, {HarvestMode::first, 1, false});
    }
    PostsModel posts(jobs);
    posts.set_archive_file(archive_of(dir.path()));
    // Waiting for the single post makes sure the first read is over before more is stored;
    // otherwise it might pick up the new posts itself.
    QTRY_COMPARE_WITH_TIMEOUT(posts.count(), 1, 10000);
    {
      Archive archive(dir.archive(), ArchiveAccess::write);
      store_posts_page(archive, {three_posts()[1], three_posts()[2]}, {HarvestMode::first, 3, true});
    }
    posts.reload();
    posts.reload();  // only the newest read is swapped in
    // The spy is attached after both calls, so it relies on the result arriving through the event
    // loop, which runs again in wait().
    QSignalSpy read(&posts, &ModuleListModel::read);
    QVERIFY(read.wait(10000));
    QCOMPARE(posts.count(), 3);
    // The read that was overtaken must not leave the model busy.
    QVERIFY(!posts.busy());
  }

  // "空间内容" stands right after 时间线 and opens the views; the search bar
  // stays above them.
  void the_module_menu_opens_the_views_of_the_open_archive() {
    const QString previous = QDir::currentPath();
    // openArchive below gets only the folder's name, so the scratch folder that holds it is made
    // the current directory; the old one is restored at the end.
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir_.path().string())));
    AppOptions options;
    // Both addresses point at the local machine, so the window's start doesn't depend on an
    // outside server.
    options.settings.endpoints.announcement_url = "http://127.0.0.1:1/announcement.md";
    options.settings.endpoints.quote_url = "http://127.0.0.1:1/hitokoto/";
    AppController app(options);
    app.set_offline(true);
    WindowHost host(app);
    QQuickWindow* window = host.load();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    app.openArchive(QString::fromStdString(kOwner));
    app.start();
    QTRY_COMPARE_WITH_TIMEOUT(app.view_kind(), AppController::ViewKind::Dashboard, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app.settled(), 10000);

    QQuickItem* button = testing::find_item(window, "module_menu_button");
    QQuickItem* timeline = testing::find_item(window, "timeline_button");
    QVERIFY(button && timeline);
    const QList<QQuickItem*> row = timeline->parentItem()->childItems();
    // If the button had another parent, its index would be -1, while the right side is at least 1,
    // so the check also proves that the two are siblings.
    QCOMPARE(row.indexOf(button), row.indexOf(timeline) + 1);
    QCOMPARE(button->property("text").toString(), QStringLiteral("空间内容"));

    for (const auto& [entry, kind, list, rows] :
         {std::tuple{"module_Posts", AppController::ViewKind::Posts, "post_card", 3},
          std::tuple{"module_Board", AppController::ViewKind::Board, "board_message", 2}}) {
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
      QQuickItem* item = nullptr;
      // The lookup is repeated on each try, because the entry may appear only once the menu is
      // open. Waiting for a height above 0 keeps the click from being aimed at an item not yet
      // laid out.
      QTRY_VERIFY_WITH_TIMEOUT((item = qobject_cast<QQuickItem*>(testing::find_object(window, entry))) &&
                                   item->isVisible() && item->height() > 0,
                               5000);
      QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
      // The order goes from cause to effect: the view kind changes, the application settles, and
      // only then are the drawn items counted.
      QTRY_COMPARE_WITH_TIMEOUT(app.view_kind(), kind, 5000);
      QTRY_VERIFY_WITH_TIMEOUT(app.settled(), 10000);
      QTRY_COMPARE_WITH_TIMEOUT(items_named(window->contentItem(), list).size(), rows, 10000);
      QVERIFY(testing::find_item(window, "search_bar")->isVisible());
    }
    QVERIFY(is_screenshot_route(QStringLiteral("Posts")) && is_screenshot_route(QStringLiteral("Board")));

    // A backup run that stored one post more: the view shown reads it.
    app.openModuleView(QStringLiteral("Posts"));
    // The cast gives null if the open view is not the posts model.
    auto* posts = qobject_cast<PostsModel*>(app.view());
    QVERIFY(posts);
    QTRY_COMPARE_WITH_TIMEOUT(posts->count(), 3, 10000);
    PostToStore more = three_posts()[0];
    // A new tid makes the copy of t1 a fourth post; with the old one it would be t1 again.
    more.post.tid = "t4";
    {
      Archive archive(Archive::file_in(account_), ArchiveAccess::write);
      store_posts_page(archive, {more}, {HarvestMode::update, 1, true});
    }
    // The signal is sent by hand, in place of a real run, to check that the shown view reloads on
    // it.
    emit app.harvestFinished();
    QTRY_COMPARE_WITH_TIMEOUT(posts->count(), 4, 10000);
    {
      Archive archive(Archive::file_in(account_), ArchiveAccess::write);
      // Puts the shared archive back to three posts and also sets up the next check: the model
      // still holds 4 rows, so a count of 3 can come only from a new read.
      archive.database().exec("DELETE FROM post WHERE tid = 't4'");
    }
    QCOMPARE(read_post_rows(Archive::file_in(account_)).rows.size(), 3u);
    QSignalSpy reads(posts, &ModuleListModel::read);
    emit app.picture_download().ended();
    QVERIFY(reads.wait(5000));  // a picture download ended: read again
    QTRY_COMPARE_WITH_TIMEOUT(posts->count(), 3, 10000);
    QDir::setCurrent(previous);
  }

 private:
  // Templated so that the variant carries a pointer of the model's own type, as the QML property
  // gets it.
  template <typename Model>
  void show(QQuickView& view, const char* file, const char* property, Model* model) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties have to be set before the source, because setSource creates the root
    // object and a required property must have its value by then.
    view.setInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Tessaly/") + QString::fromLatin1(file)));
    // A tall window leaves room for the fixture's cards; a list that creates only the items near
    // its visible part could otherwise leave some uncounted.
    view.resize(1000, 1400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }

  test::ScratchDir dir_;
  // Set in initTestCase to the folder named after the owner inside dir_; the archive and the
  // pictures folder lie under it.
  std::filesystem::path account_;
};

// Supplies main() with the application object. The moc output is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ModuleViewsTest)
#include "module_views_test.moc"
