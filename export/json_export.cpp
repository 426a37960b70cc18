// The JSON export: an array of one object per record, indented by four
// spaces, with UTF-8 written as it is.
#include <cstring>

#include "export/export_detail.hpp"

namespace tessaly {

namespace {

void append_json_string(std::string& out, const std::string& text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Copy the longest run that needs no escape in one go.
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out += '"';
}

// One "key": value line of an object (inside an array, so eight spaces deep).
void append_member(std::string& out, const char* key, const std::string& value, bool last) {
  out += "        \"";
  out += key;
  out += "\": ";
  append_json_string(out, value);
  out += last ? "\n" : ",\n";
}

void append_member_or_null(std::string& out, const char* key, const std::string* value, bool last) {
  if (value) {
    append_member(out, key, *value, last);
    return;
  }
  out += "        \"";
  out += key;
  out += "\": null";
  out += last ? "\n" : ",\n";
}

void append_object(std::string& out, const User& u) {
  out += "    {\n";
  append_member(out, "username", u.username, false);
  append_member(out, "uin", u.uin, false);
  append_member(out, "link", u.link, false);
  append_member(out, "avatar_url", u.avatar_url, true);
  out += "    }";
}

void append_object(std::string& out, const Message& m) {
  using namespace export_detail;
  out += "    {\n";
  append_member(out, "username", author_name(m), false);
  if (m.time) {
    append_member(out, "time", format_datetime(*m.time), false);
  } else {
    append_member_or_null(out, "time", nullptr, false);
  }
  append_member_or_null(out, "content", m.content ? &*m.content : nullptr, false);
  append_member_or_null(out, "images", m.images ? &*m.images : nullptr, false);
  append_member_or_null(out, "comment", has_comment(m) ? &*m.comment->content : nullptr, false);
  append_member(out, "avatar_url", author_avatar(m), true);
  out += "    }";
}

template <class Ptr>
std::string json_array(const std::vector<Ptr>& list, std::size_t bytes_per_entry) {
  std::string out;
  out.reserve(2 + list.size() * bytes_per_entry);
  bool first = true;
  for (const auto& entry : list) {
    if (!entry) continue;
    out += first ? "[\n" : ",\n";
    first = false;
    append_object(out, *entry);
  }
  out += first ? "[]" : "\n]";
  return out;
}

template <class Ptr>
bool export_json_list(const std::vector<Ptr>& list, const ExportContext& context) {
  const std::string text = json_text(list);
  try {
    const std::string path = export_detail::checked_export_path(context, "json");
    export_detail::write_text_export(path, text);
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
  append_json_string(out, text);
  return out;
}

std::string json_text(const std::vector<UserPtr>& users) { return json_array(users, 256); }
std::string json_text(const std::vector<MessagePtr>& messages) { return json_array(messages, 384); }

bool export_json(const std::vector<UserPtr>& users, const ExportContext& context) {
  return export_json_list(users, context);
}
bool export_json(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  return export_json_list(messages, context);
}

}  // namespace tessaly
