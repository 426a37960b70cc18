// SPDX-License-Identifier: GPL-3.0-or-later
// clean_content: ranking, de-duplication, order, classification.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/status_log.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"

using namespace tessaly;

namespace {

// Runs clean_content on small hand-built states and compares the lists it leaves behind. A test
// fills a Fixture, whose state already has a logged-in user, calls clean() and reads the state;
// the failure case builds its own state without that user. Many checks compare pointers instead of
// texts, because it matters which of several duplicate objects survives. The expected results pin
// the order of the steps: authors are counted before duplicates go, and texts are classified
// before the owner's name is cut out. The last test compares a large random input with a plainly
// written reference.
const Endpoints endpoints{};

// Each call makes a new object, even for a uin used before, so a pointer comparison can tell two
// entries of one person apart.
UserPtr user(const std::string& uin, const std::string& name) {
  return make_user(endpoints, uin, name);
}

// Content is set even when the text is empty; a message with no content at all has to come
// straight from make_shared<Message>(). Without an author the message takes no part in the
// ranking.
MessagePtr message(const std::string& content, std::optional<DateTime> time, UserPtr author = nullptr) {
  auto m = std::make_shared<Message>();
  m->content = content;
  m->time = time;
  m->user = std::move(author);
  return m;
}

// Only the minute varies, so a larger argument means a newer message.
DateTime t(int minute) {
  return make_datetime(2024, 1, 1, 10, minute);
}

// Reads through each pointer, so the list must not hold null.
std::vector<std::string> contents(const std::vector<MessagePtr>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m->content.value_or("<none>"));
  return out;
}

// clean_content needs now_login_user to classify. The default name "我" occurs in none of the texts
// of the tests that rely on it, so their contents come through unchanged.
struct Fixture {
  ContentState state;
  StatusLog log;
  Fixture(const std::string& login_name = "我") { state.now_login_user = user("10000", login_name); }
  void clean() { clean_content(state, log); }
};

using Texts = std::vector<std::string>;

}  // namespace

TEST(CleanContent, ClassificationAndNameRemoval) {
  Fixture f("阿明");
  auto& all = f.state.all_messages;
  all = {
      message("阿明 ：今天去爬山", t(9)),            // own post
      message("小红给阿明留言：阿明 ：你好", t(8)),  // guest book wins over the name
      message("阿明转发了一条说说", t(7)),           // forward keeps its marker
      message("小刚 ：阿明 ：早上好阿明", t(6)),     // the name anywhere: own post
      message("和平常一样", t(5)),                   // other, nothing to remove
  };
  f.clean();
  // Own posts lose the name together with " ：" first, then any bare name left: "小刚 ：阿明 ：早上好阿明"
  // becomes "小刚 ：早上好阿明", then "小刚 ：早上好".
  EXPECT_EQ(contents(f.state.user_says), (Texts{"今天去爬山", "小刚 ：早上好"}));
  // A guest book entry loses just the bare name, which is why the " ：" behind it stays.
  EXPECT_EQ(contents(f.state.leaves), Texts{"小红给留言： ：你好"});
  EXPECT_EQ(contents(f.state.forward), Texts{"转发了一条说说"});
  EXPECT_EQ(contents(f.state.other), Texts{"和平常一样"});
  // The message was built without an author, so cleanup itself must have set the owner on it.
  EXPECT_EQ(f.state.user_says[0]->user, f.state.now_login_user);
  // The category lists share the objects of all_messages.
  EXPECT_EQ(f.state.all_messages[0], f.state.user_says[0]);
  EXPECT_EQ(f.state.all_messages.size(), 5u);
}

TEST(CleanContent, TestsLookAtTheTextBeforeAnyRemoval) {
  // Removing "ab" once from "aabb" leaves "ab", which the final removal takes too.
  Fixture f("ab");
  // In the second text "ab ：" goes first, turning "x aab ：b" into "x ab"; the final removal of
  // "ab" then leaves "x ".
  f.state.all_messages = {message("留言aabb", t(2)), message("x aab ：b", t(1))};
  f.clean();
  EXPECT_EQ(contents(f.state.leaves), Texts{"留言"});
  EXPECT_EQ(contents(f.state.user_says), Texts{"x "});
}

TEST(CleanContent, EmptyUserName) {
  Fixture f("");
  // With an empty name, the name plus " ：" is just " ：", so the own post loses both of its
  // separators. The other two lists remove the bare name alone, and removing an empty text changes
  // nothing.
  f.state.all_messages = {message("甲 ：乙 ： 丙", t(3)), message("留言 ：", t(2)), message("转发 ：", t(1))};
  f.clean();
  EXPECT_EQ(contents(f.state.user_says), Texts{"甲乙 丙"});
  EXPECT_EQ(contents(f.state.leaves), Texts{"留言 ："});
  EXPECT_EQ(contents(f.state.forward), Texts{"转发 ："});
  EXPECT_TRUE(f.state.other.empty());
}

TEST(CleanContent, DuplicatesKeepFirstPlaceAndLastObject) {
  Fixture f;
  const auto a = user("1", "甲");
  const auto b = user("2", "乙");
  auto first = message("同一句话", t(5), a);
  auto middle = message("另一句话", t(5), a);
  auto second = message("同一句话", t(5), b);
  second->images = "http://p/2.jpg";
  // The last three entries, an empty text, a null pointer and a message without content, must all
  // be dropped.
  f.state.all_messages = {first, middle, second, message("", t(9)), nullptr, std::make_shared<Message>()};
  f.clean();
  ASSERT_EQ(f.state.all_messages.size(), 2u);
  EXPECT_EQ(f.state.all_messages[0], second);  // first's place, second's object
  EXPECT_EQ(f.state.all_messages[1], middle);
  EXPECT_EQ(f.state.all_messages[0]->images, "http://p/2.jpg");
}

// Three messages share one text, so the kept one reports the 2 others; a text met once reports 0
// and leaves same_text empty.
TEST(CleanContent, KeptMessageCountsTheOthersOfItsTextBeforeTheNameIsRemoved) {
  Fixture f("我");
  const auto a = user("1", "甲");
  f.state.all_messages = {message("我的同一句话", t(1), a), message("独一句", t(2), a),
                          message("我的同一句话", t(3), a), message("我的同一句话", t(4), a)};
  f.clean();
  ASSERT_EQ(f.state.all_messages.size(), 2u);
  // The merged message is at the front because the kept object is the last duplicate, with time
  // t(4), newer than the t(2) of "独一句". With the first duplicate's t(1) it would come second.
  const MessagePtr& merged = f.state.all_messages[0];
  EXPECT_EQ(merged->same_content, 2u);
  EXPECT_EQ(merged->same_text, "我的同一句话");  // as archived, the name still in it
  EXPECT_EQ(f.state.all_messages[1]->same_content, 0u);
  EXPECT_TRUE(f.state.all_messages[1]->same_text.empty());
}

TEST(CleanContent, StableNewestFirstWithMissingTimeLast) {
  Fixture f;
  // c and f tie at minute 3, a and d at minute 1, and b and e have no time; each pair must keep
  // its input order.
  f.state.all_messages = {message("a", t(1)), message("b", std::nullopt), message("c", t(3)),
                          message("d", t(1)), message("e", std::nullopt), message("f", t(3))};
  f.clean();
  EXPECT_EQ(contents(f.state.all_messages), (Texts{"c", "f", "a", "d", "b", "e"}));
  EXPECT_EQ(contents(f.state.other), (Texts{"c", "f", "a", "d", "b", "e"}));
}

TEST(CleanContent, FriendsOnePerUin) {
  Fixture f;
  const auto a1 = user("1", "甲");
  const auto b = user("2", "乙");
  const auto a2 = user("1", "甲改名");
  // a2 replaces a1 in the first slot, null is skipped, and an empty uin counts as a key like any
  // other, so the two friends without a uin collapse into the later one.
  f.state.friends = {a1, nullptr, b, a2, user("", "无号"), user("", "无号2")};
  f.clean();
  ASSERT_EQ(f.state.friends.size(), 3u);
  EXPECT_EQ(f.state.friends[0], a2);
  EXPECT_EQ(f.state.friends[1], b);
  EXPECT_EQ(f.state.friends[2]->username, "无号2");
}

TEST(CleanContent, RankingCountsDuplicatesAndKeepsFirstMetOrderOnTies) {
  Fixture f;
  std::vector<MessagePtr> all;
  // Twelve authors; "u0" and "u5" appear twice, "u3" three times; the same uin
  // under another name is another entry. One message has no author.
  std::vector<UserPtr> authors;
  for (int i = 0; i < 12; ++i) authors.push_back(user("u" + std::to_string(i), "n" + std::to_string(i)));
  for (int i = 0; i < 12; ++i) all.push_back(message("same text", t(1), authors[i]));
  all.push_back(message("same text", t(1), authors[5]));
  all.push_back(message("same text", t(1), authors[3]));
  all.push_back(message("same text", t(1), authors[3]));
  all.push_back(message("x", t(1), user("u0", "别名")));
  all.push_back(message("x", t(1), authors[0]));
  all.push_back(message("x", t(1)));
  f.state.all_messages = all;
  // A ranking left from an earlier run must be replaced; a surviving count of 99 would lead the
  // list.
  f.state.most_interactive_user = {{"old", "old", 99}};
  f.clean();
  const auto& r = f.state.most_interactive_user;
  ASSERT_EQ(r.size(), 10u);
  std::vector<std::string> got;
  for (const auto& e : r) got.push_back(e.username + "/" + e.uin + "=" + std::to_string(e.count));
  // There are 13 distinct name and uin pairs, and the list stops at 10. After 3, 2 and 2 come
  // seven of the single counts in first-met order, so n10, n11 and the alias of u0 fall off the
  // end.
  EXPECT_EQ(got, (Texts{"n3/u3=3", "n0/u0=2", "n5/u5=2", "n1/u1=1", "n2/u2=1", "n4/u4=1", "n6/u6=1",
                        "n7/u7=1", "n8/u8=1", "n9/u9=1"}));
  // Counted before the duplicates were dropped.
  EXPECT_EQ(f.state.all_messages.size(), 2u);
}

TEST(CleanContent, ShortRanking) {
  Fixture f;
  // Two separate User objects with equal name and uin count as one person: the key is the values,
  // not the pointer.
  f.state.all_messages = {message("a", t(1), user("1", "甲")), message("b", t(1), user("1", "甲"))};
  f.clean();
  ASSERT_EQ(f.state.most_interactive_user.size(), 1u);
  EXPECT_EQ(f.state.most_interactive_user[0].count, 2u);
}

// clean_content does not throw here; it reports the failure through the log and keeps what the
// earlier steps did.
TEST(CleanContent, NoLoggedInUserFailsAfterTheFirstSteps) {
  ContentState state;
  StatusLog log;
  state.all_messages = {message("b", t(1), user("1", "甲")), message("a", t(2)), message("b", t(3))};
  state.friends = {user("1", "甲"), user("1", "乙")};
  testing::internal::CaptureStdout();
  clean_content(state, log);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.last().type, "ERROR");
  // Only the fixed start of the message is compared; the cause is looked for in the captured
  // standard output.
  EXPECT_EQ(log.last().message.rfind("清理内容时发生错误: ", 0), 0u) << log.last().message;
  EXPECT_NE(printed.find("no logged-in user"), std::string::npos);
  // Ranking, friends, de-duplication and order are done; no category filled.
  EXPECT_EQ(state.most_interactive_user.size(), 1u);
  EXPECT_EQ(state.friends.size(), 1u);
  // The kept "b" is the later duplicate at minute 3, so it sorts before "a" at minute 2.
  EXPECT_EQ(contents(state.all_messages), (Texts{"b", "a"}));
  EXPECT_TRUE(state.other.empty());
}

TEST(CleanContent, EmptyStateIsFine) {
  Fixture f;
  f.clean();
  EXPECT_TRUE(f.state.all_messages.empty());
  EXPECT_TRUE(f.state.most_interactive_user.empty());
  EXPECT_NE(f.log.last().type, "ERROR");
}

TEST(RemoveAll, PlainNonOverlappingLeftToRight) {
  // The search goes on behind each match: "aa" is taken at position 0 and the single "a" left
  // cannot match. An empty pattern removes nothing, and case matters.
  EXPECT_EQ(remove_all("aaa", "aa"), "a");
  EXPECT_EQ(remove_all("abcabc", "bc"), "aa");
  EXPECT_EQ(remove_all("abc", ""), "abc");
  EXPECT_EQ(remove_all("ABC", "b"), "ABC");
  EXPECT_EQ(remove_all("", "x"), "");
}

namespace {

// The steps written out plainly, to check the fast version against on
// larger random input.
struct Reference {
  std::vector<std::string> ranking;  // "name/uin=count"
  // Raw pointers, so that the test compares which object was kept; the lists passed in must keep
  // those objects alive.
  std::vector<const User*> friends;
  std::vector<const Message*> order;  // newest first
};

Reference reference(const std::vector<MessagePtr>& all, const std::vector<UserPtr>& friends) {
  Reference r;
  std::vector<std::pair<std::string, std::string>> first_met;
  std::map<std::pair<std::string, std::string>, std::size_t> counts;
  for (const auto& m : all) {
    if (!m || !m->user) continue;
    const auto key = std::make_pair(m->user->username, m->user->uin);
    // The post-increment yields 0 only on the first meeting, so each pair enters first_met once.
    if (counts[key]++ == 0) first_met.push_back(key);
  }
  // The stable sort keeps first-met order among equal counts; a plain sort could shuffle the ties.
  std::stable_sort(first_met.begin(), first_met.end(),
                   [&](const auto& a, const auto& b) { return counts[a] > counts[b]; });
  for (std::size_t i = 0; i < first_met.size() && i < 10; ++i)
    r.ranking.push_back(first_met[i].first + "/" + first_met[i].second + "=" +
                        std::to_string(counts[first_met[i]]));

  std::map<std::string, std::size_t> seen_uin;
  for (const auto& u : friends) {
    if (!u) continue;
    // try_emplace leaves an existing entry alone, so it->second stays the slot of the first friend
    // with this uin, and a later one overwrites that slot.
    auto [it, fresh] = seen_uin.try_emplace(u->uin, r.friends.size());
    if (fresh) {
      r.friends.push_back(u.get());
    } else {
      r.friends[it->second] = u.get();
    }
  }

  std::map<std::string, std::size_t> seen_text;
  for (const auto& m : all) {
    if (!m || !m->content || m->content->empty()) continue;
    auto [it, fresh] = seen_text.try_emplace(*m->content, r.order.size());
    if (fresh) {
      r.order.push_back(m.get());
    } else {
      r.order[it->second] = m.get();
    }
  }
  std::stable_sort(r.order.begin(), r.order.end(), [](const Message* a, const Message* b) {
    // A missing time counts as the earliest possible one, which puts it last.
    const auto ka = a->time.value_or(DateTime::min());
    const auto kb = b->time.value_or(DateTime::min());
    return ka > kb;
  });
  return r;
}

}  // namespace

TEST(CleanContent, MatchesThePlainStepsOnLargeRandomInput) {
  // The fixed seed lets a failure be repeated with the same build.
  std::mt19937_64 rng(5);
  Fixture f("主人");
  std::vector<UserPtr> people;
  // 6000 people draw from 3000 uins and 40 names, so many uins repeat under different names, which
  // exercises the friends step.
  for (int i = 0; i < 6000; ++i)
    people.push_back(user(std::to_string(rng() % 3000), "人" + std::to_string(rng() % 40)));
  const char* bits[] = {"留言", "转发", "主人", "主人 ：", "a", "b", "c", "天"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Zero words give an empty text, which cleanup must drop. At most three words from eight
    // pieces allow no more than 585 texts, so 20000 messages hold many duplicates.
    const int words = int(rng() % 4);
    for (int w = 0; w < words; ++w) text += bits[rng() % 8];
    std::optional<DateTime> when;
    if (rng() % 10 != 0) when = t(0) + std::chrono::minutes(rng() % 500);
    auto m = message(text, when, rng() % 20 ? people[rng() % people.size()] : nullptr);
    f.state.all_messages.push_back(m);
    f.state.friends.push_back(rng() % 50 ? people[rng() % people.size()] : nullptr);
  }
  // Must run before clean(), which rewrites both lists and cuts the name out of the contents.
  const Reference want = reference(f.state.all_messages, f.state.friends);
  f.clean();

  std::vector<std::string> ranking;
  for (const auto& e : f.state.most_interactive_user)
    ranking.push_back(e.username + "/" + e.uin + "=" + std::to_string(e.count));
  EXPECT_EQ(ranking, want.ranking);

  ASSERT_EQ(f.state.friends.size(), want.friends.size());
  for (std::size_t i = 0; i < want.friends.size(); ++i)
    EXPECT_EQ(f.state.friends[i].get(), want.friends[i]) << i;

  ASSERT_EQ(f.state.all_messages.size(), want.order.size());
  for (std::size_t i = 0; i < want.order.size(); ++i)
    EXPECT_EQ(f.state.all_messages[i].get(), want.order[i]) << i;

  // Every kept message sits in exactly one category, in the same order.
  std::size_t at[4] = {};
  const std::vector<MessagePtr>* lists[4] = {&f.state.leaves, &f.state.forward, &f.state.user_says,
                                             &f.state.other};
  // at[k] is the next unread position in list k. A message in two lists gives 2, and one that is
  // missing or out of order gives 0.
  for (const auto& m : f.state.all_messages) {
    int found = 0;
    for (int k = 0; k < 4; ++k)
      if (at[k] < lists[k]->size() && (*lists[k])[at[k]] == m) ++at[k], ++found;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(m->content->find("主人"), std::string::npos);
  }
}
