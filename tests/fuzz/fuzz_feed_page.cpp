// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the payload extraction and the item extraction: the bytes are a
// feeds answer; they also go to the item extraction as they are (as HTML).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/datetime.hpp"
#include "parsing/feed_page.hpp"
#include "core/utf8.hpp"

namespace {

tessaly::DateTime fixed_now() {
  return tessaly::make_datetime(2024, 3, 5, 14, 30, 15, 123456);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool well_formed(const std::string& text) {
  char32_t cp;
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) i += tessaly::utf8::decode(text, i, cp, valid);
  return valid;
}

void extract(const std::string& html) {
  const tessaly::Endpoints endpoints{};
  std::size_t friends = 0;
  tessaly::ItemSink sink;
  sink.on_friend = [&](tessaly::UserPtr u) {
    check(u != nullptr);
    ++friends;
  };
  sink.on_message = [&](tessaly::MessagePtr m) {
    check(m != nullptr);
    // Time and content come together; the comment's author is the message's.
    check(m->time.has_value() == m->content.has_value());
    if (m->comment) check(m->comment->user == m->user && m->comment->content.has_value());
    if (m->images) check(!m->images->empty());
  };
  try {
    tessaly::extract_items(html, endpoints, sink, &fixed_now);
  } catch (const std::exception&) {
    // A page that cannot be parsed is reported by an exception; that is fine.
  }
  // The archive's reading: the same records, plus texts and every picture.
  sink.on_item = [&](tessaly::FeedItem item) {
    check(item.message != nullptr);
    if (item.message->images) check(!item.pictures.empty());
    for (const auto& p : item.pictures) check(!p.empty());
    check(item.text.find('\r') == std::string::npos);
  };
  try {
    tessaly::extract_items(html, endpoints, sink, &fixed_now);
  } catch (const std::exception&) {
  }
}

// The payload extraction drops these wherever they stand (they would cut the
// HTML parse short), so the plain steps match it only without them.
bool has_dropped_control(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  const std::string html = tessaly::process_old_html(body);
  check(well_formed(html));
  check(html.size() <= body.size() * 3);
  extract(html);

  const std::string spaced = tessaly::replace_multiple_spaces(body);
  check(spaced.find("  ") == std::string::npos);
  check(spaced.size() <= body.size());

  const std::string cut = tessaly::extract_string_between(body, "html:'", "',opuin");
  check(cut.size() <= body.size());

  // Without escapes or dropped controls, the one-buffer payload extraction
  // equals the public steps run one after the other.
  if (body.find('\\') == std::string::npos && !has_dropped_control(body) && well_formed(body))
    check(html == tessaly::replace_multiple_spaces(cut));

  extract(body);
  return 0;
}
