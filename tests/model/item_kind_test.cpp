// SPDX-License-Identifier: GPL-3.0-or-later
// kind_of_content sorts texts into the same lists as clean_content does.
#include <gtest/gtest.h>

#include "core/status_log.hpp"
#include "model/cleanup.hpp"
#include "model/content_state.hpp"
#include "model/item_kind.hpp"

using namespace tessaly;

namespace {

// Checks that kind_of_content, which sees one text and the owner's name, agrees with the list
// clean_content puts the message in. The message is found by address, since cleanup changes its
// content.
ItemKind list_of(const ContentState& state, const Message* m) {
  auto in = [m](const std::vector<MessagePtr>& list) {
    return std::any_of(list.begin(), list.end(), [m](const MessagePtr& p) { return p.get() == m; });
  };
  if (in(state.user_says)) return ItemKind::own;
  if (in(state.leaves)) return ItemKind::guest_book;
  if (in(state.forward)) return ItemKind::forward;
  return ItemKind::other;
}

}  // namespace

TEST(ItemKind, FollowsTheCleanupClassification) {
  const std::string owner = "阿泽";
  // The texts all differ, so cleanup drops none as a duplicate and the raw pointers in made stay
  // valid. The fourth carries all three markers and tests their precedence.
  const std::vector<std::string> texts = {
      "阿泽 ：今天很开心",
      "小雨 留言：生日快乐",
      "阿泽 转发了一篇文章",
      "留言 转发 阿泽 都有",
      "只是别人的动态",
      "转发：好文",
      "阿泽",
  };
  const Endpoints endpoints{};
  ContentState state;
  state.now_login_user = make_user(endpoints, "10000", owner);
  std::vector<std::pair<std::string, const Message*>> made;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto m = std::make_shared<Message>();
    m->content = texts[i];
    m->time = make_datetime(2024, 1, 1, 0, static_cast<int>(i));
    state.all_messages.push_back(m);
    // Keeps the original text, because kind_of_content must see it with the name still inside.
    made.emplace_back(texts[i], m.get());
  }
  StatusLog log;
  clean_content(state, log);
  for (const auto& [text, m] : made) {
    EXPECT_EQ(kind_of_content(text, owner), list_of(state, m)) << text;
  }
}

TEST(ItemKind, UnknownOwnerAndMissingText) {
  // Without an owner no text can be an own post, but the guest book marker still counts.
  EXPECT_EQ(kind_of_content("阿泽 ：你好", std::nullopt), ItemKind::other);
  EXPECT_EQ(kind_of_content(std::nullopt, "阿泽"), ItemKind::other);
  EXPECT_EQ(kind_of_content("留言", std::nullopt), ItemKind::guest_book);
}

TEST(ItemKind, NamesRoundTrip) {
  for (const ItemKind kind : {ItemKind::own, ItemKind::guest_book, ItemKind::forward, ItemKind::other}) {
    EXPECT_EQ(kind_from_name(kind_name(kind)), kind);
  }
  // An unknown name gives an empty result, not a default kind.
  EXPECT_FALSE(kind_from_name("posts"));
}
