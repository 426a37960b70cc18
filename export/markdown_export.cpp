// The Markdown export: a title, then per record a few lines, every line
// followed by an empty line and every record by two more.
#include <iostream>

#include "export/export_detail.hpp"

namespace tessaly {

namespace {

// Every entry after the title is preceded by the line feed that joins it to
// the one before.
void add_entry(std::string& out, const std::string& a, const std::string& b = {}, const std::string& c = {},
               const std::string& d = {}, const std::string& e = {}) {
  out += '\n';
  out += a;
  out += b;
  out += c;
  out += d;
  out += e;
  out += '\n';
}

void append_record(std::string& out, const User& u) {
  add_entry(out, "## 用户: ", u.username);
  add_entry(out, "**QQ**: ", u.uin);
  add_entry(out, "**头像 URL**: ![", u.uin, "](", u.avatar_url, ")");
  out += "\n\n";  // the closing entry: a line feed alone
}

void append_record(std::string& out, const Message& m) {
  using namespace export_detail;
  add_entry(out, "## 消息来自: ", author_name(m));
  add_entry(out, "**时间**: ", m.time ? format_datetime_seconds(*m.time) : std::string());
  add_entry(out, "**内容**: ", content_of(m));
  if (!images_of(m).empty()) add_entry(out, "**图片**: ![](", images_of(m), ")");
  if (has_comment(m)) add_entry(out, "**评论**: ", comment_of(m));
  add_entry(out, "**头像 URL**: ![", author_uin(m), "](", author_avatar(m), ")");
  out += "\n\n";
}

template <class Ptr>
std::string markdown_document(const std::vector<Ptr>& list, const std::string& title, std::size_t per_entry) {
  std::string out;
  out.reserve(title.size() + 3 + list.size() * per_entry);
  out += "# ";
  out += title;
  out += '\n';
  for (const auto& entry : list)
    if (entry) append_record(out, *entry);
  return out;
}

template <class Ptr>
bool export_markdown_list(const std::vector<Ptr>& list, const ExportContext& context) {
  const std::string text = markdown_text(list, context.title);
  try {
    const std::string path = export_detail::checked_export_path(context, "md");
    export_detail::write_text_export(path, text);
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    std::cout << "Markdown 导出失败: " << e.what() << std::endl;
    context.log.log(e.what(), "ERROR");
  }
  return false;
}

}  // namespace

std::string markdown_text(const std::vector<UserPtr>& users, const std::string& title) {
  return markdown_document(users, title, 200);
}
std::string markdown_text(const std::vector<MessagePtr>& messages, const std::string& title) {
  return markdown_document(messages, title, 320);
}

bool export_markdown(const std::vector<UserPtr>& users, const ExportContext& context) {
  return export_markdown_list(users, context);
}
bool export_markdown(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  return export_markdown_list(messages, context);
}

}  // namespace tessaly
