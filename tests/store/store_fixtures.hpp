// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scratch account directory and small builders of feed items for the
// archive tests.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/datetime.hpp"
#include "model/feed_item.hpp"
#include "store/archive.hpp"
#include "support/files.hpp"

namespace tessaly::test {

// Gives the archive tests a directory of their own and feed items to store in it. ScratchDir owns
// the directory and names the archive file inside it; an ItemSpec describes one item, make_item()
// turns it into a FeedItem, and numbered_page() builds a whole StoredPage from such items. The
// endpoints used by default replace the avatar and profile hosts with reserved .test names.
inline Endpoints store_endpoints() {
  Endpoints e = default_endpoints();
  e.avatar_host = "http://avatar.test";
  e.profile_host = "https://profile.test";
  return e;
}

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // directories of one process apart.
    path_ = std::filesystem::temp_directory_path() /
            ("tessaly-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a directory left by an earlier run may have the same name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    // A test may have taken away the archive's permissions; they are restored before the removal.
    // Both calls take an error_code because a destructor must not throw.
    std::filesystem::permissions(archive(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path archive() const { return Archive::file_in(path_); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// time and time_text are independent: whoever changes one has to set the other, as numbered_page()
// does.
struct ItemSpec {
  std::string uin = "10001";
  std::string name = "小明";
  std::string text = "今天天气不错";
  DateTime time = make_datetime(2024, 5, 1, 12, 30);
  std::string time_text = "2024年5月1日 12:30";
  std::vector<std::string> pictures;
  std::optional<std::string> comment;
  std::optional<std::string> label;
};

// A feed item as the parser would give it: the list record with collapsed
// white space and the first picture in its small size, beside the page forms.
inline FeedItem make_item(const ItemSpec& spec, const Endpoints& endpoints = store_endpoints()) {
  FeedItem item;
  auto m = std::make_shared<Message>();
  m->user = make_user(endpoints, spec.uin, spec.name);
  m->type = spec.label;
  m->time = spec.time;
  std::string content = spec.text;
  // Each line break becomes one space in the record, while item.text below keeps the breaks.
  for (char& c : content) {
    if (c == '\n') c = ' ';
  }
  m->content = content;
  if (!spec.pictures.empty()) m->images = spec.pictures.front() + "#s";
  // The comment gets the item's own author and time.
  if (spec.comment) m->comment = std::make_shared<Comment>(Comment{m->user, spec.time, spec.comment});
  item.message = m;
  item.time_text = spec.time_text;
  item.text = spec.text;
  item.pictures = spec.pictures;
  // numbered_page() relies on message being set here, since it reads the user back from it.
  return item;
}

// A page of `count` distinct items, the n-th posted n minutes before `top`.
inline StoredPage numbered_page(std::int64_t offset, int count, const std::string& tag = "条目",
                                DateTime top = make_datetime(2024, 6, 1, 12, 0)) {
  StoredPage page;
  page.offset = offset;
  for (int i = 0; i < count; ++i) {
    // Numbering goes on across pages: offset 50 with count 3 gives items 50, 51 and 52, posted at
    // 11:10, 11:09 and 11:08 with the default top. Adjoining offsets therefore neither repeat nor
    // skip an item.
    const std::int64_t n = offset + i;
    ItemSpec spec;
    spec.text = tag + " " + std::to_string(n) + "\n第二行";
    spec.time = top - std::chrono::minutes(n);
    spec.time_text = format_datetime_seconds(spec.time);
    spec.pictures = {"http://img.test/" + std::to_string(n) + "/m/a.jpg"};
    page.items.push_back(make_item(spec));
    page.people.push_back(page.items.back().message->user);
  }
  return page;
}

}  // namespace tessaly::test
