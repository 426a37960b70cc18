// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown export: a title, then per record a few lines, every line
// followed by an empty line and every record by two more.
#include "core/diagnostics.hpp"
#include "export/export_detail.hpp"

namespace tessaly {

namespace {

using export_detail::TextOut;

// Every entry after the title is preceded by the line feed that joins it to
// the one before; each entry ends in its own line feed.
void append_record(std::string& out, const User& u) {
  out += "\n## 用户: ";
  out += u.username;
  out += "\n\n**QQ**: ";
  out += u.uin;
  out += "\n\n**头像 URL**: ![";
  out += u.uin;
  out += "](";
  out += u.avatar_url;
  out += ")\n\n\n";  // ... then the closing entry, a line feed alone
}

void append_record(std::string& out, const Message& m) {
  using namespace export_detail;
  out += "\n## 消息来自: ";
  out += author_name(m);
  out += "\n\n**时间**: ";
  if (m.time) append_datetime(out, *m.time, false);
  out += "\n\n**内容**: ";
  out += content_of(m);
  out += '\n';
  if (!images_of(m).empty()) {
    out += "\n**图片**: ![](";
    out += images_of(m);
    out += ")\n";
  }
  if (has_comment(m)) {
    out += "\n**评论**: ";
    out += comment_of(m);
    out += '\n';
  }
  out += "\n**头像 URL**: ![";
  out += author_uin(m);
  out += "](";
  out += author_avatar(m);
  out += ")\n\n\n";
}

template <class Ptr>
void write_markdown(const std::vector<Ptr>& list, const std::string& title, TextOut& out) {
  out.text += "# ";
  out.text += title;
  out.text += '\n';
  for (const auto& entry : list) {
    if (!entry) continue;
    append_record(out.text, *entry);
    out.record_done();
  }
}

template <class Ptr>
std::string markdown_document(const std::vector<Ptr>& list, const std::string& title) {
  TextOut out;
  out.text.reserve(title.size() + 3 + list.size() * 256);
  write_markdown(list, title, out);
  return std::move(out.text);
}

template <class Ptr>
bool export_markdown_list(const std::vector<Ptr>& list, const ExportContext& context) {
  try {
    const std::string path = export_detail::checked_export_path(context, "md");
    export_detail::write_text_export(path, [&](TextOut& out) { write_markdown(list, context.title, out); });
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    diagnostic(std::string("Markdown 导出失败: ") + e.what());
    context.log.log(e.what(), "ERROR");
  }
  return false;
}

}  // namespace

std::string markdown_text(const std::vector<UserPtr>& users, const std::string& title) {
  return markdown_document(users, title);
}
std::string markdown_text(const std::vector<MessagePtr>& messages, const std::string& title) {
  return markdown_document(messages, title);
}

bool export_markdown(const std::vector<UserPtr>& users, const ExportContext& context) {
  return export_markdown_list(users, context);
}
bool export_markdown(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  return export_markdown_list(messages, context);
}

}  // namespace tessaly
