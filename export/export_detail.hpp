// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the export writers (not part of the public interface).
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "export/atomic_file.hpp"
#include "export/exporters.hpp"

namespace tessaly::export_detail {

// What an export writes for a message's author and fields; a message
// without an author gives empty texts.
inline const std::string& empty_text() {
  static const std::string empty;
  return empty;
}
inline const std::string& author_name(const Message& m) {
  return m.user ? m.user->username : empty_text();
}
inline const std::string& author_uin(const Message& m) {
  return m.user ? m.user->uin : empty_text();
}
inline const std::string& author_avatar(const Message& m) {
  return m.user ? m.user->avatar_url : empty_text();
}
inline const std::string& content_of(const Message& m) {
  return m.content ? *m.content : empty_text();
}
inline const std::string& images_of(const Message& m) {
  return m.images ? *m.images : empty_text();
}
inline bool has_comment(const Message& m) {
  return m.comment && m.comment->content.has_value();
}
inline const std::string& comment_of(const Message& m) {
  return has_comment(m) ? *m.comment->content : empty_text();
}

// The text form of the message's time, or "" without one.
std::string time_text(const Message& m);

// A table of the bytes that need an escape.
using ByteSet = std::array<bool, 256>;
template <class Pred>
constexpr ByteSet make_byte_set(Pred pred) {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) set[static_cast<std::size_t>(c)] = pred(static_cast<unsigned char>(c));
  return set;
}

// Where an export's text goes: kept whole (for the *_text functions) or
// handed to the file in pieces of about a mebibyte.
class TextOut {
 public:
  static constexpr std::size_t kPiece = 1 << 20;

  TextOut() = default;
  explicit TextOut(const ByteSink* sink, bool crlf) : sink_(sink), crlf_(crlf) {
    text.reserve(kPiece + 65536);
  }

  std::string text;

  // Called between records: hands a full piece on.
  void record_done() {
    if (sink_ && text.size() >= kPiece) hand_on();
  }
  void finish() {
    if (sink_) hand_on();
  }

 private:
  void hand_on() {
    if (crlf_) {
      (*sink_)(native_line_breaks(text, true));
    } else {
      (*sink_)(text);
    }
    text.clear();
  }
  const ByteSink* sink_ = nullptr;
  bool crlf_ = false;
};

// Checks the output directory for the account and forms
// "{save_path}/{uin}_{title}_data.{extension}"; throws with a readable message.
std::string checked_export_path(const ExportContext& context, const char* extension);

// Writes a text export (CR LF line breaks on Windows), produced by `write`
// into a TextOut, and replaces the file atomically.
void write_text_export(const std::string& path, const std::function<void(TextOut&)>& write);

}  // namespace tessaly::export_detail
