// SPDX-License-Identifier: GPL-3.0-or-later
// The 说说 module against the simulator: a first read, updates, a resume
// after a stop and after throttling, private posts, an expired login, the
// pictures and the marks of posts the space no longer lists.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "export/posts_export.hpp"
#include "store/posts_reads.hpp"
#include "store/posts_state.hpp"
#include "store/sqlite_db.hpp"
#include "sync/feed_module.hpp"
#include "sync/posts_module.hpp"
#include "tools/zone_sim/zone_simulator.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// Runs the posts module against a simulator and checks the archive, the requests made and the log.
// start() replaces the simulator, resets the service options and logs in once, while the archive
// lives in dir_ and so survives each restart; that is how a test interrupts a read and later
// resumes it. read_posts() opens the archive, lets its state choose the mode and closes it again,
// after which count() can query what was stored. Changes meant for the second login appear only
// after a further log_in() on the same simulator.
class PostsModuleTest : public ::testing::Test {
 protected:
  static sim::SimulatorOptions options() {
    sim::SimulatorOptions o;
    o.feed.size = 120;
    o.feed.flavour = sim::FeedFlavour::demo;
    o.pictures.distinct_images = 4;
    return o;
  }

  void start(sim::SimulatorOptions o) {
    if (simulator_) simulator_->stop();
    simulator_ = std::make_unique<sim::ZoneSimulator>(std::move(o));
    simulator_->start();
    service_ = test::quick_options(simulator_->endpoints());
    service_.timeouts.module_pace_max = 8ms;
    test::log_in(session_, *simulator_);
  }

  Archive open() { return Archive(Archive::file_in(dir_.path), ArchiveAccess::write); }

  // Runs prepare() itself, also for callers that have already done so, so prepare() has to bear
  // being repeated on the same archive.
  ModuleReport read_posts(Archive& archive, HarvestMode mode) {
    ModuleContext context{service_, session_, log_.log(), observer_, cancel_};
    PostsModule module;
    module.prepare(archive);
    return module.read(archive, mode, context);
  }

  ModuleReport read_posts() {
    Archive archive = open();
    PostsModule module;
    module.prepare(archive);
    // The mode comes from what earlier reads left in the archive: first for a new one, resume
    // after an interrupted read, update after a complete one.
    return read_posts(archive, module.mode(archive, false));
  }

  // Opens the archive afresh for each query, so it sees what was really stored and not the state
  // of a module. Tests that hold an Archive open query that one directly.
  long long count(const std::string& sql) {
    Archive archive = open();
    return archive.database().scalar(sql);
  }

  // Matches a part of the path: the default covers the list and the other calls that share the
  // prefix, a longer name just one of them.
  std::size_t posts_requests(const std::string& cgi = "emotion_cgi") const {
    std::size_t n = 0;
    for (const auto& r : simulator_->requests())
      if (r.path.find(cgi) != std::string::npos) ++n;
    return n;
  }

  test::TempDir dir_{"tessaly-posts"};
  std::unique_ptr<sim::ZoneSimulator> simulator_;
  ServiceOptions service_;
  LoginSession session_;
  test::LogCapture log_;
  test::RecordingObserver observer_;
  CancelToken cancel_;
};

TEST_F(PostsModuleTest, FirstReadKeepsEveryPostWhole) {
  start(options());
  {
    // The feed is read first because the checks on item_id and item_picture below need its items
    // in the archive. The block closes this archive before read_posts() opens its own.
    Archive archive = open();
    FeedModule feed;
    feed.prepare(archive);
    ModuleContext context{service_, session_, log_.log(), observer_, cancel_};
    ASSERT_EQ(feed.read(archive, HarvestMode::first, context).outcome, RunOutcome::complete);
  }
  const ModuleReport report = read_posts();
  EXPECT_EQ(report.outcome, RunOutcome::complete);
  EXPECT_EQ(report.mode, HarvestMode::first);

  const sim::PostsOptions& posts = simulator_->options().posts;
  EXPECT_EQ(count("SELECT count(*) FROM post"), static_cast<long long>(posts.count));
  // Of the six private posts, the two whose text or comments had to be asked
  // for answered -4009; the others the list gives whole.
  EXPECT_EQ(count("SELECT count(*) FROM post WHERE is_private = 1"), 2);
  // Every cut text read whole, except where the post is private.
  EXPECT_EQ(count("SELECT count(*) FROM post WHERE whole = 0"),
            count("SELECT count(*) FROM post WHERE whole = 0 "
                  "AND is_private = 1"));
  EXPECT_GT(count("SELECT count(*) FROM post WHERE content LIKE '长文%（全文完）'"), 5);
  // Twelve pictures where the list gave nine; every comment of a long thread.
  EXPECT_GT(count("SELECT count(*) FROM (SELECT tid FROM post_picture GROUP BY tid HAVING count(*) = 12)"),
            0);
  EXPECT_GT(count("SELECT count(*) FROM (SELECT tid FROM post_comment GROUP BY tid HAVING count(*) = 25)"),
            5);
  EXPECT_GT(count("SELECT count(*) FROM post_reply"), 0);
  EXPECT_GT(count("SELECT count(*) FROM post_comment_picture"), 0);
  EXPECT_GT(
      count("SELECT count(*) FROM post WHERE rt_tid IS NOT NULL AND rt_name = '老周' OR rt_name = '小林' "
            "OR rt_name = '阿青'"),
      0);
  // Posts of the feed are linked to its items, and share their pictures.
  EXPECT_GT(count("SELECT count(*) FROM post WHERE item_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM post p JOIN item i ON i.id = p.item_id WHERE i.service_id <> p.tid"),
            0);
  EXPECT_GT(count("SELECT count(*) FROM post_picture WHERE url IN (SELECT url FROM item_picture)"), 0);
  Archive archive = open();
  // A complete read leaves the archive ready for an update, even when asked through a new module
  // object.
  EXPECT_EQ(PostsModule().mode(archive, false), HarvestMode::update);
}

TEST_F(PostsModuleTest, UnchangedAccountCostsOneListRequest) {
  start(options());
  ASSERT_EQ(read_posts().outcome, RunOutcome::complete);
  // Forgets the requests of the first read, so the counts below belong to the update alone.
  simulator_->clear_requests();
  const ModuleReport update = read_posts();
  EXPECT_EQ(update.mode, HarvestMode::update);
  EXPECT_EQ(update.outcome, RunOutcome::complete);
  // Both counts being 1 shows that the single request was for the list and that no post was asked
  // for separately.
  EXPECT_EQ(posts_requests(), 1u);
  EXPECT_EQ(posts_requests("emotion_cgi_msglist_v6"), 1u);
}

TEST_F(PostsModuleTest, UpdateReadsNewPostsAndChangedComments) {
  sim::SimulatorOptions o = options();
  o.posts.new_on_second_login = 5;
  o.posts.commented_on_second_login = 1;
  start(o);
  ASSERT_EQ(read_posts().outcome, RunOutcome::complete);
  // Five of the 60 posts are held back until the second login, which leaves 55.
  EXPECT_EQ(count("SELECT count(*) FROM post"), 55);
  const long long comments = count("SELECT count(*) FROM post_comment");
  test::log_in(session_, *simulator_);  // the second login sees the changes
  simulator_->clear_requests();
  const ModuleReport update = read_posts();
  EXPECT_EQ(update.outcome, RunOutcome::complete);
  // Only the five new posts count as messages; the old post that gained a comment does not.
  EXPECT_EQ(update.summary.messages, 5);
  EXPECT_EQ(count("SELECT count(*) FROM post"), 60);
  const auto& all = simulator_->options().posts;
  (void)all;
  long long new_comments = 0;
  // Works out how many comments the five new posts bring: 25 for i = 0, then 1, 2, 3 and 0, so 31
  // in all. The 1 added in the check below is the new comment on an old post.
  for (std::size_t i = 0; i < 5; ++i) new_comments += i % 5 == 0 ? 25 : static_cast<long long>(i % 4);
  EXPECT_EQ(count("SELECT count(*) FROM post_comment"), comments + new_comments + 1);
  EXPECT_EQ(count("SELECT count(*) FROM post_comment WHERE content = '新的评论'"), 1);
  // The newest page brought something new, the next one nothing.
  EXPECT_EQ(posts_requests("emotion_cgi_msglist_v6"), 2u);
}

TEST_F(PostsModuleTest, ResumesAfterAStopWithoutReadingAgain) {
  start(options());
  const int sink = log_.log().add_sink([this](const LogEntry& entry) {
    if (entry.message.rfind("说说：已读取", 0) == 0) cancel_.cancel();  // once the first page is stored
  });
  EXPECT_EQ(read_posts().outcome, RunOutcome::cancelled);
  // Left in place, the sink would cancel the resumed read as well, at its first progress message.
  log_.log().remove_sink(sink);
  // A list page holds 20 posts, so exactly the first page was stored before the stop.
  EXPECT_EQ(count("SELECT count(*) FROM post"), 20);
  // The old token is already cancelled, so the second read needs a new one.
  cancel_ = CancelToken();
  simulator_->clear_requests();
  const ModuleReport resumed = read_posts();
  EXPECT_EQ(resumed.mode, HarvestMode::resume);
  EXPECT_EQ(resumed.outcome, RunOutcome::complete);
  EXPECT_EQ(count("SELECT count(*) FROM post"), 60);
  const auto lists = simulator_->requests_to("/proxy/domain/taotao.qq.com/cgi-bin/emotion_cgi_msglist_v6");
  ASSERT_FALSE(lists.empty());
  // The first list request starts right behind the 20 stored posts, which shows that the first
  // page is not read again.
  EXPECT_EQ(lists.front().query_value("pos"), "20");
}

TEST_F(PostsModuleTest, ThrottlingThatStaysStopsWithProgressKeptAndResumes) {
  sim::SimulatorOptions o = options();
  o.posts.throttle_from_request = 16;  // within the second page
  // With -1 the refusals do not end, so retrying cannot get past them.
  o.posts.throttle_refusals = -1;
  start(o);
  const ModuleReport throttled = read_posts();
  EXPECT_EQ(throttled.outcome, RunOutcome::throttled);
  EXPECT_TRUE(log_.any_contains("服务持续繁忙"));
  EXPECT_EQ(count("SELECT count(*) FROM post"), 20);

  o.posts.throttle_from_request.reset();  // later, the service lets the client through
  // A new simulator on the same archive: only what was stored on disk carries the progress over.
  start(o);
  const ModuleReport resumed = read_posts();
  EXPECT_EQ(resumed.mode, HarvestMode::resume);
  EXPECT_EQ(resumed.outcome, RunOutcome::complete);
  EXPECT_EQ(count("SELECT count(*) FROM post"), 60);
}

TEST_F(PostsModuleTest, OnlyACompleteReadMarksPostsGoneAndAReturnClearsThem) {
  sim::SimulatorOptions o = options();
  o.posts.removed_on_second_login = {3, 10};
  start(o);
  ASSERT_EQ(read_posts().outcome, RunOutcome::complete);
  const auto gone = [this] { return count("SELECT count(*) FROM post WHERE gone = 1"); };
  // Each call starts a new simulator, whose login count begins again; start() makes the first
  // login and the line after it the second, at which posts 3 and 10 disappear.
  const auto second_login = [&](std::optional<int> throttle_from) {
    o.posts.throttle_from_request = throttle_from;
    o.posts.throttle_refusals = -1;
    start(o);
    test::log_in(session_, *simulator_);  // the posts are deleted by now
  };
  // An update stops at the known posts: it tells nothing of the others.
  second_login(std::nullopt);
  ASSERT_EQ(read_posts().outcome, RunOutcome::complete);
  EXPECT_EQ(gone(), 0);
  // A full read the service stops halfway marks nothing either.
  second_login(16);
  {
    Archive archive = open();
    // The mode is given by hand, because this archive, once read completely, would choose an
    // update and stop at the known posts.
    ASSERT_EQ(read_posts(archive, HarvestMode::full).outcome, RunOutcome::throttled);
  }
  EXPECT_EQ(gone(), 0);
  // Its rest, read later, completes the listing.
  second_login(std::nullopt);
  const ModuleReport resumed = read_posts();
  EXPECT_EQ(resumed.mode, HarvestMode::resume);
  ASSERT_EQ(resumed.outcome, RunOutcome::complete);
  // Both removed posts are marked only now, when the stopped read and its resumption together have
  // covered the whole list.
  EXPECT_EQ(gone(), 2);
  EXPECT_EQ(count("SELECT count(*) FROM post"), 60);  // kept in the archive
  {
    // Still exported, with the mark.
    Archive archive = open();
    const std::vector<ArchivedPost> posts = archived_posts(archive);
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(), [](const ArchivedPost& p) { return p.gone; }), 2);
    const nlohmann::json exported = nlohmann::json::parse(posts_json_text(posts));
    ASSERT_EQ(exported.size(), 60u);
    EXPECT_EQ(std::count_if(exported.begin(), exported.end(),
                            [](const nlohmann::json& p) { return p.value("gone", false); }),
              2);
    EXPECT_NE(posts_markdown_text(posts).find("已从空间删除"), std::string::npos);
  }
  // Listed again (a login that sees them): the marks go.
  start(o);
  {
    Archive archive = open();
    ASSERT_EQ(read_posts(archive, HarvestMode::full).outcome, RunOutcome::complete);
  }
  EXPECT_EQ(gone(), 0);
}

TEST_F(PostsModuleTest, ShortBurstsAndALongerWaitAreRiddenOut) {
  struct Case {
    int refusals;
    std::vector<std::chrono::milliseconds> backoff;  // what --wait lengthens
  } cases[] = {{3, {1ms, 2ms, 3ms}}, {12, {1ms, 2ms, 3ms, 200ms}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    sim::SimulatorOptions o = options();
    o.posts.throttle_from_request = 2;
    o.posts.throttle_refusals = c.refusals;
    start(o);
    // Has to follow start(), which builds service_ anew and would overwrite the waits.
    service_.timeouts.retry_backoff = c.backoff;
    Archive archive = open();
    PostsModule module;
    module.prepare(archive);
    // Both cases share one archive, so the second finds all 60 posts already there; a full read
    // makes it go through the list regardless.
    EXPECT_EQ(read_posts(archive, HarvestMode::full).outcome, RunOutcome::complete);
    EXPECT_EQ(archive.database().scalar("SELECT count(*) FROM post"), 60);
  }
}

TEST_F(PostsModuleTest, ExpiredLoginStopsTheRead) {
  sim::SimulatorOptions o = options();
  o.posts.expire_from_request = 30;
  start(o);
  const ModuleReport report = read_posts();
  EXPECT_EQ(report.outcome, RunOutcome::login_expired);
  EXPECT_TRUE(log_.any_contains("登录已失效"));
  const long long kept = count("SELECT count(*) FROM post");
  // Pages are stored whole or not at all, so the expiry leaves 0, 20 or 40 posts and never part of
  // a page.
  EXPECT_EQ(kept % 20, 0);
  EXPECT_LT(kept, 60);
  Archive archive = open();
  EXPECT_EQ(PostsModule().mode(archive, false), HarvestMode::resume);
}

TEST_F(PostsModuleTest, PicturesOfPostsAndCommentsAreSaved) {
  start(options());
  ASSERT_EQ(read_posts().outcome, RunOutcome::complete);
  Archive archive = open();
  // Counted before the download, because pictures leave this list once they are saved; it is empty
  // afterwards.
  const std::size_t wanted = post_pictures_to_fetch(archive).size();
  ASSERT_GT(wanted, 0u);
  const PictureSyncReport report =
      PostsModule().download_media(archive, test::quick_download_options(dir_.path), log_.log(), {}, cancel_);
  EXPECT_EQ(report.outcome, DownloadOutcome::finished);
  EXPECT_EQ(report.saved, wanted);
  EXPECT_EQ(report.failed, 0u);
  EXPECT_TRUE(post_pictures_to_fetch(archive).empty());
  EXPECT_GT(test::files_under(dir_.path / "pictures").size(), 0u);
}

// Answers that are not the service's JSON: each page is retried, then
// reported as lost with what came before kept; nothing crashes or is skipped
// silently.
TEST_F(PostsModuleTest, AnswersThatAreNoJsonAreRetriedThenReported) {
  const std::string bodies[] = {"<html><body>502 Bad Gateway</body></html>",
                                "_Callback({\"code\":0,\"msglist\":[", "", "\xFF\xFE{}"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    test::LocalServer server;
    // Atomic because the handler runs on the server's threads while the test reads the count here.
    std::atomic<int> asked{0};
    server.server().Get(R"(/proxy/domain/[^/]+/cgi-bin/emotion_cgi_msglist_v6)",
                        [&](const httplib::Request&, httplib::Response& res) {
                          ++asked;
                          res.set_content(body, "application/x-javascript");
                        });
    server.start();
    Endpoints endpoints;
    // The module reaches its services through proxy paths on the profile host, so this one address
    // sends the list requests to the local server.
    endpoints.profile_host = server.url();
    service_ = test::quick_options(endpoints);
    // The handler ignores cookies; these values only give the session something to send.
    session_.set_user_cookies({{"p_skey", "key"}, {"uin", "o0123456789"}});
    Archive archive = open();
    PostsModule module;
    module.prepare(archive);
    // The rounds share one archive, which would choose resume from the second round on, so the
    // mode is set by hand.
    const ModuleReport report = read_posts(archive, HarvestMode::first);
    EXPECT_EQ(report.outcome, RunOutcome::pages_lost);
    // One attempt plus one for each back-off entry: with the three waits of quick_options() that
    // makes four requests, all for the first page.
    EXPECT_EQ(asked.load(), 1 + static_cast<int>(service_.timeouts.retry_backoff.size()));
    EXPECT_TRUE(log_.any_contains("说说列表第 1 页获取失败"));
    // The lost page leaves the read unfinished, so the next run would resume and not treat the
    // archive as complete.
    EXPECT_EQ(PostsModule().mode(archive, false), HarvestMode::resume);
  }
}

}  // namespace
}  // namespace tessaly
