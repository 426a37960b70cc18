#pragma once
// Helpers shared by the export writers (not part of the public interface).
#include <string>

#include "export/exporters.hpp"

namespace tessaly::export_detail {

// What an export writes for a message's author and fields; a message
// without an author gives empty texts.
inline const std::string& empty_text() {
  static const std::string empty;
  return empty;
}
inline const std::string& author_name(const Message& m) { return m.user ? m.user->username : empty_text(); }
inline const std::string& author_uin(const Message& m) { return m.user ? m.user->uin : empty_text(); }
inline const std::string& author_avatar(const Message& m) { return m.user ? m.user->avatar_url : empty_text(); }
inline const std::string& content_of(const Message& m) { return m.content ? *m.content : empty_text(); }
inline const std::string& images_of(const Message& m) { return m.images ? *m.images : empty_text(); }
inline bool has_comment(const Message& m) { return m.comment && m.comment->content.has_value(); }
inline const std::string& comment_of(const Message& m) {
  return has_comment(m) ? *m.comment->content : empty_text();
}
// The text form of the time (six fractional digits only when not zero), or "".
std::string time_text(const Message& m);

// Checks the output directory for the account and forms
// "{save_path}/{uin}_{title}_data.{extension}"; throws with a readable message.
std::string checked_export_path(const ExportContext& context, const char* extension);

// Writes a text export (CR LF line breaks on Windows) and replaces the file atomically.
void write_text_export(const std::string& path, const std::string& text);

}  // namespace tessaly::export_detail
