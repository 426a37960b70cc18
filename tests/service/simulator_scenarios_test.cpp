// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's scenarios for the archive and the picture download: a feed
// that changes between logins, throttling for a while, a login that expires,
// pictures in several sizes; and the command line that chooses them.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "service/harvest.hpp"
#include "support/service_fixtures.hpp"
#include "support/sim_session.hpp"
#include "tools/zone_sim/arguments.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// Runs scenarios against a live simulator over HTTP. Most tests fill simulator options and hand
// them to this fixture, which starts the server, aims the service options at it and logs a session
// in. The tests then send page requests through that session, or plain picture requests through
// fetch, and compare the answers with the feed the simulator reports. That first login counts:
// feed changes and session expiry are measured from it, and start_session() adds further logins
// without the client. The last test needs no server and checks the command line alone.
struct Running {
  sim::ZoneSimulator simulator;
  ServiceOptions options;
  LoginSession session;

  explicit Running(sim::SimulatorOptions so) : simulator(std::move(so)) {
    simulator.start();
    options = test::quick_options(simulator.endpoints());
    test::log_in(session, simulator);
  }

  // A request without an answer gives a marker that holds no "f-single", so a test looking for
  // items fails readably instead of dereferencing an empty result.
  std::string page(long long offset, long long count = 100) {
    const auto r = get_message(options, session, offset, count);
    return r ? r->body : std::string("<no answer>");
  }
};

// An item's HTML serves as its identity, kept in feed order, so two versions of a feed can be
// compared position by position.
std::vector<std::string> item_keys(const sim::Feed& feed) {
  std::vector<std::string> keys;
  for (const auto& item : feed.items) keys.push_back(item.html);
  return keys;
}

// Both conditions are needed: an item could quote the notice in its own text, so only a page with
// the notice and no items counts.
bool throttled(const std::string& body) {
  return body.find("使用人数过多") != std::string::npos && body.find("f-single") == std::string::npos;
}

// Width and height from a JPEG's start-of-frame or a PNG's header.
std::pair<int, int> dimensions(const std::string& bytes) {
  // Plain char may be signed, in which case 0xFF would compare as -1 and high bytes would spoil
  // the shifts below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // PNG keeps width in bytes 16 to 19 and height in 20 to 23, high byte first. Only the low two
  // bytes of each are read, enough up to 65535: 02 80 gives 2 * 256 + 128 = 640.
  if (bytes.rfind("\x89PNG", 0) == 0 && bytes.size() > 24)
    return {byte(18) << 8 | byte(19), byte(22) << 8 | byte(23)};
  // Starts behind the two-byte start marker and steps from segment to segment. The bound keeps the
  // furthest read, byte i + 8, inside the data.
  for (std::size_t i = 2; i + 9 < bytes.size();) {
    if (byte(i) != 0xFF) break;
    const int marker = byte(i + 1);
    const std::size_t length = byte(i + 2) << 8 | byte(i + 3);
    // Baseline and progressive frames share one layout: marker, length, one precision byte, then
    // height before width.
    if (marker == 0xC0 || marker == 0xC2)
      return {byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next one at 20.
    i += 2 + length;
  }
  // A width of 0 fails the callers' check that it exceeds the last width, which starts at 0.
  return {0, 0};
}

HttpResponse fetch(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.connect_timeout = 2s;
  r.read_timeout = 10s;
  return http_get(r);
}

}  // namespace

// A change adds four items and drops two, and there are three changes, so successive logins see
// 30, 32, 34 and 36 items and then stay at 36.
TEST(SimulatorChanges, EachLoginShowsNewItemsOnTopAndLosesSomeOld) {
  sim::SimulatorOptions so;
  so.feed.size = 30;
  so.changes = {4, 2, 3};
  Running run(so);
  const auto first = item_keys(run.simulator.served_feed());
  ASSERT_EQ(first.size(), 30u);
  // The first login sees the feed unchanged; changes begin with the second.
  EXPECT_EQ(first, item_keys(run.simulator.feed()));

  run.simulator.start_session();
  const auto second = item_keys(run.simulator.served_feed());
  ASSERT_EQ(second.size(), 32u);
  const std::set<std::string> before(first.begin(), first.end());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(before.count(second[i])) << "new item " << i;
  // The rest keeps its order, two items fewer.
  std::vector<std::string> kept(second.begin() + 4, second.end());
  // Walks the old feed with one cursor in the kept items. A match moves the cursor, anything else
  // is lost. The cursor reaches the end only if the 28 kept items are old ones in their old order,
  // which leaves 30 - 28 = 2 lost.
  std::size_t at = 0, lost = 0;
  for (const auto& key : first) {
    if (at < kept.size() && kept[at] == key) {
      ++at;
    } else {
      ++lost;
    }
  }
  EXPECT_EQ(at, kept.size());
  EXPECT_EQ(lost, 2u);

  // The answers follow: the first page starts with the newest item.
  EXPECT_NE(run.page(0, 10).find(sim::escape_item_html(second[0]).substr(0, 200)), std::string::npos);
  // Logins beyond the changes see the last version; the same login count the same feed.
  run.simulator.start_session();
  // This is the fourth login and so shows the third and last change.
  run.simulator.start_session();
  const auto last = item_keys(run.simulator.served_feed());
  EXPECT_EQ(last.size(), 30u + 3 * 2);
  run.simulator.start_session();
  EXPECT_EQ(item_keys(run.simulator.served_feed()), last);
  // One login from the fixture's constructor and four from start_session().
  EXPECT_EQ(run.simulator.logins(), 5);
}

TEST(SimulatorThrottling, StartsAtItsOffsetAndEndsAfterItsTime) {
  sim::SimulatorOptions so;
  so.feed.size = 250;
  so.throttling = sim::Throttling{200, 300ms};
  Running run(so);
  EXPECT_FALSE(throttled(run.page(0)));
  EXPECT_FALSE(throttled(run.page(5000000, 10)));  // a count probe does not start it
  EXPECT_FALSE(throttled(run.page(100)));
  // Taken before the request that sets off the spell, so the time measured at the end cannot come
  // out shorter than the spell itself.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(throttled(run.page(200)));
  EXPECT_TRUE(throttled(run.page(0)));  // every request while it lasts
  // Polls until a page passes; the ten-second limit keeps a spell that never ends from hanging the
  // test.
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - started < 10s) ended = !throttled(run.page(0));
  EXPECT_TRUE(ended);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_FALSE(throttled(run.page(200)));  // it comes once

  // Replaces the settings on the running server. Offset 0 lets the first page start the spell, and
  // no duration means it does not end.
  run.simulator.set_throttling(sim::Throttling{0, std::nullopt});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(throttled(run.page(0)));
}

TEST(SimulatorThrottling, AHarvestRidesOutAShortSpell) {
  sim::SimulatorOptions so;
  so.feed.size = 250;
  so.throttling = sim::Throttling{100, 100ms};
  Running run(so);
  // Both waits outlast the 100 ms spell, so a retry after either of them finds it over and no page
  // is lost.
  run.options.timeouts.retry_backoff = {150ms, 150ms};
  test::LogCapture log;
  test::RecordingObserver observer;
  ASSERT_EQ(run_harvest(run.options, run.session, log.log(), observer), HarvestOutcome::finished);
  EXPECT_EQ(observer.summary().messages, 250);
  EXPECT_EQ(observer.summary().pages_lost, 0);
}

// Two full pages are allowed per login. Once they are used up even the first page is refused, and
// a new login starts the count again.
TEST(SimulatorLogin, ExpiresAfterItsPagesUntilTheNextLogin) {
  sim::SimulatorOptions so;
  so.feed.size = 400;
  so.expire_after_pages = 2;
  Running run(so);
  const std::string please_log_in = sim::render_login_required_page();
  EXPECT_NE(run.page(0).find("f-single"), std::string::npos);
  EXPECT_NE(run.page(100, 10).find("f-single"), std::string::npos);  // probes do not count
  EXPECT_NE(run.page(100).find("f-single"), std::string::npos);
  EXPECT_EQ(run.page(200), please_log_in);
  EXPECT_EQ(run.page(0), please_log_in);
  EXPECT_NE(please_log_in.find("请先登录"), std::string::npos);

  run.simulator.start_session();
  EXPECT_NE(run.page(200).find("f-single"), std::string::npos);
  run.simulator.set_session_expiry(std::nullopt);
  // One page of this login is already used, so four more would pass the limit of two had it not
  // been lifted.
  for (int i = 0; i < 4; ++i) EXPECT_NE(run.page(0).find("f-single"), std::string::npos);
}

TEST(SimulatorPictures, EverySizeIsAnImageOfItsOwnAndSomeLargeSizesAreMissing) {
  sim::SimulatorOptions so;
  so.feed.size = 5;
  Running run(so);
  const std::string base = run.simulator.origin();
  struct Case {
    std::uint64_t id;
    bool has_b, has_o;
  } cases[] = {{3, true, true}, {4, true, false}, {7, false, false}};  // id % 3 == 1 no o; id % 6 == 1 no b
  // Ids 3, 4 and 7 cover the three outcomes: 4 % 3 is 1 but 4 % 6 is 4, so only o is missing; 7
  // leaves 1 both times, so b goes too.
  for (const auto& k : cases) {
    for (const bool jpeg : {true, false}) {
      std::set<std::string> bodies;
      int last_width = 0;
      for (const char size : {'s', 'm', 'b', 'o'}) {
        const std::string url =
            jpeg ? base + "/qzone_pic/1/" + std::to_string(k.id) + "/" + size + "&ek=1&kp=1"
                 : base + "/psc/1/" + std::to_string(k.id) + "!/" + size + "/photo.png";
        SCOPED_TRACE(url);
        const HttpResponse r = fetch(url);
        const bool present = size == 'o' ? k.has_o : size == 'b' ? k.has_b : true;
        ASSERT_EQ(r.status, present ? 200 : 404);
        // A missing size leaves the last width alone, so the next one present is still compared
        // with the last real picture.
        if (!present) continue;
        EXPECT_EQ(r.body.substr(0, 3), jpeg ? "\xFF\xD8\xFF" : "\x89PN");
        const auto [width, height] = dimensions(r.body);
        EXPECT_GT(width, last_width);
        // The 4:3 shape checked by cross-multiplying, without rounding: 640 * 3 equals 480 * 4.
        EXPECT_EQ(width * 3, height * 4);
        last_width = width;
        bodies.insert(r.body);
        // No EXIF block, so no capture date.
        if (jpeg) {
          EXPECT_EQ(r.body.find("Exif"), std::string::npos);
        }
      }
      // Sizes s and m always exist and the flags add 0 or 1 each, so id 4 must give three distinct
      // files and id 7 two.
      EXPECT_EQ(bodies.size(), 2u + k.has_b + k.has_o);
    }
  }
  // The feed's own addresses (the medium size) all answer.
  std::size_t pictures = 0;
  for (const auto& item : run.simulator.feed().items)
    for (const auto& url : item.pictures) {
      EXPECT_EQ(fetch(url).status, 200) << url;
      ++pictures;
    }
  // Without this the loop above would pass on a feed that has no pictures.
  EXPECT_GT(pictures, 0u);
}

// Six ids share two drawings, yet their files must differ. The options also have to give ids 1 and
// 4 an o size, which the default rule would withhold.
TEST(SimulatorPictures, FewDrawingsStillGiveDistinctFiles) {
  sim::SimulatorOptions so;
  so.feed.size = 1;
  so.pictures = {0, 0, 2};
  Running run(so);
  std::set<std::string> bodies;
  for (int id = 0; id < 6; ++id)
    bodies.insert(fetch(run.simulator.origin() + "/qzone_pic/1/" + std::to_string(id) + "/o&ek=1&kp=1").body);
  EXPECT_EQ(bodies.size(), 6u);
}

TEST(SimulatorArguments, OptionsAndTheirErrors) {
  const auto a = sim::parse_sim_arguments({"--grow", "5", "--remove", "1", "--change-logins", "2",
                                           "--throttle", "300:1500", "--expire-after", "3", "--no-original",
                                           "4", "--no-large", "0", "--distinct-images", "8", "--size", "40"});
  EXPECT_EQ(a.options.changes.grow, 5u);
  EXPECT_EQ(a.options.changes.remove, 1u);
  EXPECT_EQ(a.options.changes.logins, 2);
  // Stops the test here if the option is empty, since the next lines dereference it.
  ASSERT_TRUE(a.options.throttling);
  EXPECT_EQ(a.options.throttling->from_offset, 300);
  EXPECT_EQ(a.options.throttling->lasting, 1500ms);
  EXPECT_EQ(a.options.expire_after_pages, 3);
  EXPECT_EQ(a.options.pictures.no_original_every, 4);
  EXPECT_EQ(a.options.pictures.no_large_every, 0);
  EXPECT_EQ(a.options.pictures.distinct_images, 8);
  EXPECT_EQ(a.options.feed.size, 40u);
  EXPECT_EQ(a.options.feed.flavour, sim::FeedFlavour::demo);

  // A throttle offset without a duration lasts for good; the fault reads as offset, status and
  // number of times.
  const auto forever = sim::parse_sim_arguments({"--throttle", "0", "--fault", "100:500:2", "--tls"});
  EXPECT_FALSE(forever.options.throttling->lasting);
  EXPECT_EQ(forever.options.faults.at(100).kind, sim::FaultKind::server_error);
  EXPECT_EQ(forever.options.faults.at(100).times, 2);
  EXPECT_TRUE(forever.options.tls);
  EXPECT_TRUE(sim::parse_sim_arguments({"--help"}).help);
  EXPECT_TRUE(sim::parse_sim_arguments({"--version"}).version);
  EXPECT_FALSE(forever.version);

  // Covers a missing value, a negative count, text for a number, an empty duration after the
  // colon, unknown names and trailing characters after a valid number.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--grow"},
                                                                                   {"--grow", "-1"},
                                                                                   {"--throttle", "x"},
                                                                                   {"--throttle", "10:"},
                                                                                   {"--fault", "1:nope"},
                                                                                   {"--flavour", "plain"},
                                                                                   {"--bogus"},
                                                                                   {"--expire-after", "2x"}})
    EXPECT_THROW(sim::parse_sim_arguments(bad), std::invalid_argument) << bad[0];
}
