// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON export: an array of one object per record, indented by four
// spaces, with UTF-8 written as it is.
#include "export/export_detail.hpp"

namespace tessaly {

namespace {

using export_detail::TextOut;

// Serialises users or messages as a JSON array. Both list types run through the same templates,
// and the overloads of append_object supply the fields of each record type. write_json produces
// the array for json_document, which keeps it in memory, and for export_json_list, which streams
// it to a file and reports the outcome in the log. This set decides which bytes append_json_string
// has to escape; the rest are copied as they are.
constexpr export_detail::ByteSet kNeedsEscape =
    export_detail::make_byte_set([](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });

void append_json_string(std::string& out, const std::string& text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Copy the longest run that needs no escape in one go.
    const char* run = p;
    while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        // The array has no terminating zero, so its length of six is passed explicitly.
        out.append(esc, sizeof esc);
      }
    }
  }
  out += '"';
}

// `head` is the line's start up to and including ": " (the key, eight spaces deep).
void append_member(std::string& out, std::string_view head, const std::string& value) {
  out += head;
  append_json_string(out, value);
}

// Keeps a missing value apart from an empty one: a null pointer writes null, an empty string
// writes "".
void append_member_or_null(std::string& out, std::string_view head, const std::string* value) {
  if (value) {
    append_member(out, head, *value);
  } else {
    out += head;
    out += "null";
  }
}

void append_object(std::string& out, const User& u) {
  // The first head opens the object and each later one begins with the comma, so no comma is left
  // after the last member. The order of the calls is the order of the keys.
  append_member(out, "    {\n        \"username\": ", u.username);
  append_member(out, ",\n        \"uin\": ", u.uin);
  append_member(out, ",\n        \"link\": ", u.link);
  append_member(out, ",\n        \"avatar_url\": ", u.avatar_url);
  out += "\n    }";
}

void append_object(std::string& out, const Message& m) {
  using namespace export_detail;
  append_member(out, "    {\n        \"username\": ", author_name(m));
  if (m.time) {
    out += ",\n        \"time\": \"";
    append_datetime(out, *m.time, true);  // digits, dashes, colons: nothing to escape
    out += '"';
  } else {
    out += ",\n        \"time\": null";
  }
  // Takes the address of the stored text instead of copying it; the pointer is used only during
  // this call, while the message is alive.
  append_member_or_null(out, ",\n        \"content\": ", m.content ? &*m.content : nullptr);
  append_member_or_null(out, ",\n        \"images\": ", m.images ? &*m.images : nullptr);
  // has_comment must be tested first, because the expression after it dereferences both the
  // comment and its content.
  append_member_or_null(out, ",\n        \"comment\": ", has_comment(m) ? &*m.comment->content : nullptr);
  append_member(out, ",\n        \"avatar_url\": ", author_avatar(m));
  out += "\n    }";
}

template <class Ptr>
void write_json(const std::vector<Ptr>& list, TextOut& out) {
  // A flag rather than an index, because null entries are skipped: for null, A, B the bracket is
  // written before A and the comma before B.
  bool first = true;
  for (const auto& entry : list) {
    if (!entry) continue;
    out.text += first ? "[\n" : ",\n";
    first = false;
    append_object(out.text, *entry);
    out.record_done();
  }
  // If nothing was written, the opening bracket is still missing, so an empty or all-null list
  // becomes "[]".
  out.text += first ? "[]" : "\n]";
}

template <class Ptr>
std::string json_document(const std::vector<Ptr>& list) {
  TextOut out;
  out.text.reserve(2 + list.size() * 320);
  write_json(list, out);
  return std::move(out.text);
}

template <class Ptr>
bool export_json_list(const std::vector<Ptr>& list, const ExportContext& context) {
  try {
    const std::string path = export_detail::checked_export_path(context, "json");
    // The list is serialised while the file is being written, so it must not change until this
    // returns.
    export_detail::write_text_export(path, [&](TextOut& out) { write_json(list, out); });
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    context.log.log(e.what(), "ERROR");
  }
  return false;
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out;
  // The result includes the surrounding quotes, so an empty text gives two quote characters.
  append_json_string(out, text);
  return out;
}

std::string json_text(const std::vector<UserPtr>& users) {
  return json_document(users);
}
std::string json_text(const std::vector<MessagePtr>& messages) {
  return json_document(messages);
}

bool export_json(const std::vector<UserPtr>& users, const ExportContext& context) {
  return export_json_list(users, context);
}
bool export_json(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  return export_json_list(messages, context);
}

}  // namespace tessaly
