// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/posts_export.hpp"

#include <nlohmann/json.hpp>
#include <xlsxwriter.h>

#include <stdexcept>

#include "core/datetime.hpp"
#include "export/export_detail.hpp"
#include "export/module_tables.hpp"

namespace tessaly {

namespace {

using nlohmann::ordered_json;

// Turns archived posts into JSON, Markdown, HTML and an Excel workbook, and writes the chosen
// formats to the account's directory. export_posts calls write_one for each format; that fixes the
// path, has the text built in memory or the workbook filled, and logs the outcome, so a failure in
// one format leaves the others to go on. The builders walk the same tree of posts, comments and
// replies and only read it. An unknown time becomes empty text here, and each format decides how
// to show that.
std::string time_text(const std::optional<long long>& seconds) {
  return seconds ? format_datetime_seconds(local_from_unix(*seconds)) : std::string();
}

// An unknown time is null in the JSON rather than empty text, so a reader can tell it from a
// formatted time.
ordered_json time_json(const std::optional<long long>& seconds) {
  return seconds ? ordered_json(time_text(seconds)) : ordered_json(nullptr);
}

ordered_json pictures_json(const std::vector<ArchivedPicture>& pictures) {
  ordered_json out = ordered_json::array();
  // nlohmann::json makes an object of a brace list whose entries are all pairs that begin with a
  // string. As `out` is an array, each push appends one such object. An unsaved picture has
  // "local": null and keeps its address.
  for (const ArchivedPicture& p : pictures)
    out.push_back({{"url", p.url},
                   {"local", p.local_file.empty() ? ordered_json(nullptr) : ordered_json(p.local_file)}});
  return out;
}

ordered_json comment_json(const ArchivedComment& c) {
  ordered_json replies = ordered_json::array();
  for (const ArchivedReply& r : c.replies)
    replies.push_back(
        {{"uin", r.uin}, {"name", r.name}, {"time", time_json(r.time)}, {"content", r.content}});
  // ordered_json keeps keys in the order of insertion, so the order written here is the order in
  // the file.
  return {{"id", c.id},           {"uin", c.uin},
          {"name", c.name},       {"time", time_json(c.time)},
          {"content", c.content}, {"pictures", pictures_json(c.pictures)},
          {"replies", replies}};
}

// `comment_count` is written as stored, apart from the length of "comments", so the two may
// differ. "forward" and "gone" appear only when they apply; a reader must take a missing key as no
// forward or not gone.
ordered_json post_json(const ArchivedPost& post) {
  ordered_json comments = ordered_json::array();
  for (const ArchivedComment& c : post.comments) comments.push_back(comment_json(c));
  ordered_json out = {{"id", post.tid},
                      {"time", time_json(post.time)},
                      {"text", post.content},
                      {"whole", post.whole},
                      {"private", post.is_private},
                      {"pictures", pictures_json(post.pictures)},
                      {"comment_count", post.comment_count},
                      {"comments", comments}};
  if (!post.forward_name.empty() || !post.forward_content.empty())
    out["forward"] = {{"uin", post.forward_uin}, {"name", post.forward_name}, {"text", post.forward_content}};
  if (post.gone) out["gone"] = true;  // kept here, no longer in the space
  return out;
}

// A picture as Markdown or HTML shows it: the local copy when there is one.
const std::string& shown(const ArchivedPicture& p) {
  // Both arms are members of `p`, so the reference returned is valid only as long as the picture
  // itself.
  return p.local_file.empty() ? p.url : p.local_file;
}

// Puts `prefix` before every line and ends with a line break. "a\nb" with "> " gives "> a\n> b\n";
// without the prefix after each break, later lines could fall out of the Markdown quote.
std::string quoted_lines(const std::string& text, const std::string& prefix) {
  std::string out = prefix;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += prefix;
  }
  return out + "\n";
}

std::string html_pictures(const std::vector<ArchivedPicture>& pictures) {
  // No pictures give no markup at all, so callers can append the result without a test.
  if (pictures.empty()) return {};
  std::string out = "<div class=\"pics\">";
  for (const ArchivedPicture& p : pictures)
    out += "<a href=\"" + html_escape(shown(p)) + "\"><img loading=\"lazy\" src=\"" + html_escape(shown(p)) +
           "\" alt=\"\"></a>";
  return out + "</div>";
}

// Puts all pictures of a post or comment into one cell, one per line, with no break after the
// last.
std::string joined(const std::vector<ArchivedPicture>& pictures) {
  std::string out;
  for (const ArchivedPicture& p : pictures) out += (out.empty() ? "" : "\n") + shown(p);
  return out;
}

// The sheets are linked by the post's id, repeated on every comment row. A reply is a row of its
// own below its comment, with the comment's id and "回复" in the third column, which is empty for
// the comment itself.
void fill_workbook(lxw_workbook* book, const std::vector<ArchivedPost>& posts) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, "说说");
  lxw_worksheet* comments = workbook_add_worksheet(book, "评论");
  write_string_row(sheet, 0,
                   {"id", "time", "text", "pictures", "comment_count", "private", "forward", "gone"});
  write_string_row(comments, 0,
                   {"post_id", "comment_id", "reply", "time", "uin", "name", "content", "pictures"});
  // Row 0 holds the headings. The two counters run independently: a first post with one comment
  // and two replies takes row 1 of the posts and rows 1 to 3 of the comments.
  lxw_row_t row = 1, comment_row = 1;
  for (const ArchivedPost& post : posts) {
    write_string_row(sheet, row++,
                     {post.tid, time_text(post.time), post.content, joined(post.pictures),
                      std::to_string(post.comment_count), post.is_private ? "是" : "",
                      post.forward_name.empty() ? "" : post.forward_name + "：" + post.forward_content,
                      post.gone ? "是" : ""});
    for (const ArchivedComment& comment : post.comments) {
      write_string_row(comments, comment_row++,
                       {post.tid, comment.id, "", time_text(comment.time), comment.uin, comment.name,
                        comment.content, joined(comment.pictures)});
      for (const ArchivedReply& reply : comment.replies)
        write_string_row(
            comments, comment_row++,
            {post.tid, comment.id, "回复", time_text(reply.time), reply.uin, reply.name, reply.content, ""});
    }
  }
}

// Returns false after logging instead of throwing. `path` is filled before the write and may name
// a file that was not written, so use it only when the result is true.
bool write_one(ExportFormat format, const std::vector<ArchivedPost>& posts, const ExportContext& context,
               std::string& path) {
  // HTML is the last arm here and in the choice of text below. A new format needs an arm in both
  // chains, or it would be written as HTML.
  const char* extension = format == ExportFormat::json       ? "json"
                          : format == ExportFormat::markdown ? "md"
                          : format == ExportFormat::excel    ? "xlsx"
                                                             : "html";
  try {
    path = export_detail::checked_export_path(context, extension);
    if (format == ExportFormat::excel) {
      write_workbook_atomically(path_from_utf8(path),
                                [&posts](lxw_workbook* book) { fill_workbook(book, posts); });
    } else {
      // The whole text exists before write_text_export is called, so an exception while building
      // it leaves the export file untouched.
      const std::string text = format == ExportFormat::json       ? posts_json_text(posts)
                               : format == ExportFormat::markdown ? posts_markdown_text(posts)
                                                                  : posts_html_text(posts);
      export_detail::write_text_export(path, [&text](export_detail::TextOut& out) { out.text += text; });
    }
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    context.log.log(std::string("导出说说全文失败：") + e.what(), "ERROR");
    return false;
  }
}

}  // namespace

std::string posts_json_text(const std::vector<ArchivedPost>& posts) {
  ordered_json out = ordered_json::array();
  for (const ArchivedPost& post : posts) out.push_back(post_json(post));
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string posts_markdown_text(const std::vector<ArchivedPost>& posts) {
  std::string out = "# 说说全文\n";
  for (const ArchivedPost& post : posts) {
    // The heading needs some text, so an unknown time is spelled out here instead of being left
    // empty as in the comment lines.
    out += "\n## " + (post.time ? time_text(post.time) : std::string("（时间不详）")) + "\n\n";
    out += post.content + "\n";
    if (!post.whole) out += "\n（全文未能获取，只保存了开头）\n";
    if (post.is_private) out += "\n（私密说说）\n";
    if (post.gone) out += "\n（已从空间删除，存档中保留）\n";
    if (!post.forward_name.empty() || !post.forward_content.empty()) {
      out += '\n';
      out += quoted_lines(post.forward_name + "：" + post.forward_content, "> ");
    }
    // Each picture starts with a line break, and the line after the loop ends the last one, so the
    // next section starts on a line of its own.
    for (const ArchivedPicture& p : post.pictures) out += "\n![](" + shown(p) + ")";
    if (!post.pictures.empty()) out += "\n";
    // Counts comments only: one comment with three replies shows 1.
    if (!post.comments.empty()) out += "\n### 评论（" + std::to_string(post.comments.size()) + "）\n\n";
    for (const ArchivedComment& c : post.comments) {
      out += "- **" + c.name + "** " + time_text(c.time) + "：" + c.content + "\n";
      for (const ArchivedPicture& p : c.pictures) out += "  ![](" + shown(p) + ")\n";
      // The indent of two spaces makes a reply a nested item of the comment above it.
      for (const ArchivedReply& r : c.replies)
        out += "  - **" + r.name + "** " + time_text(r.time) + "：" + r.content + "\n";
    }
  }
  return out;
}

std::string posts_html_text(const std::vector<ArchivedPost>& posts) {
  std::string out = module_page_head(
      kPostsListTitle,
      ".pics "
      "img{max-width:30%;margin:2px}.comments{margin-left:1em;font-size:.95em}.replies{margin-left:1.5em}");
  for (const ArchivedPost& post : posts) {
    out += "<article id=\"p" + html_escape(post.tid) + "\"><div class=\"time\">" +
           html_escape(time_text(post.time)) + (post.is_private ? " · 私密" : "") +
           (post.gone ? " · 已从空间删除" : "") + "</div><p>" + html_text_block(post.content) + "</p>";
    if (!post.forward_name.empty() || !post.forward_content.empty())
      out += "<blockquote>" + html_escape(post.forward_name) + "：" + html_text_block(post.forward_content) +
             "</blockquote>";
    out += html_pictures(post.pictures);
    // This opening tag and the closing one after the loop depend on the same condition; change
    // both together or the article's markup no longer balances.
    if (!post.comments.empty()) out += "<div class=\"comments\">";
    for (const ArchivedComment& c : post.comments) {
      out += "<p><b>" + html_escape(c.name) + "</b> <span class=\"time\">" + html_escape(time_text(c.time)) +
             "</span>：" + html_text_block(c.content) + "</p>" + html_pictures(c.pictures);
      for (const ArchivedReply& r : c.replies)
        out +=
            "<p class=\"replies\"><b>" + html_escape(r.name) + "</b>：" + html_text_block(r.content) + "</p>";
    }
    if (!post.comments.empty()) out += "</div>";
    out += "</article>\n";
  }
  return out + "</body></html>\n";
}

std::vector<std::string> export_posts(const std::vector<ArchivedPost>& posts,
                                      const std::vector<ExportFormat>& formats,
                                      const ExportContext& context) {
  // A new context is needed because the caller's is const and its title must give way to the
  // list's own; everything else is passed on.
  ExportContext own{kPostsListTitle, context.save_path, context.uin, context.endpoints, context.log};
  std::vector<std::string> written;
  for (const ExportFormat format : formats) {
    std::string path;
    // A failed format is left out, so the result can be shorter than `formats`. A format given
    // twice is written and listed twice.
    if (write_one(format, posts, own, path)) written.push_back(path);
  }
  return written;
}

}  // namespace tessaly
