// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/blog_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/datetime.hpp"
#include "core/utf8.hpp"
#include "parsing/blog_html.hpp"
#include "parsing/markup_text.hpp"

namespace tessaly {

namespace {

// Builds a blog's file name and its HTML page as strings; writing them to disk is left to the
// caller. The name comes from day_of and safe_title alone, so two blogs with the same day and the
// same cleaned title get the same name. The page is put together in order as head, article and
// comments: plain texts go through escape_html, while the body goes through sanitize_blog_html,
// which is given a lookup into the caller's picture map.
constexpr std::size_t kTitleCharacters = 60;

constexpr const char* kStyle =
    "body{font-family:sans-serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.7;color:#222}"
    "h1{font-size:1.6em}.meta{color:#777}.body img{max-width:100%;height:auto}"
    ".missing-picture{color:#999}.comments{margin-top:3em;border-top:1px solid #ddd}"
    ".comment{margin:1em 0}.comment .who{font-weight:bold}.comment .when{color:#999;margin-left:.5em}"
    ".comment .text{white-space:pre-wrap}";

// Only local pictures, inline style, nothing else at all.
constexpr const char* kPolicy =
    "default-src 'none'; img-src 'self' file:; style-src 'unsafe-inline'; form-action 'none'; base-uri "
    "'none'";

// Compares without regard to case: "nul" matches, "com7" matches as COM plus one digit, while
// "com10" and "console" do not. The argument is taken by value because it is upper-cased in place.
bool reserved_device(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  static const std::array<const char*, 6> plain = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
  for (const char* word : plain) {
    const std::string w(word);
    if (name == w) return true;
    if ((w == "COM" || w == "LPT") && name.size() == 4 && name.starts_with(w) &&
        std::isdigit(static_cast<unsigned char>(name[3])))
      return true;
  }
  return false;
}

// Works through the cleaned title one UTF-8 character at a time, replaces what a file name cannot
// hold, then trims dots and spaces from both ends: a cleaned "a/b?." becomes "a_b_".
std::string safe_title(const std::string& title) {
  std::string out;
  std::size_t characters = 0;
  const std::string text = clean_text(title);
  for (std::size_t i = 0; i < text.size() && characters < kTitleCharacters;) {
    // At least 1, so the loop moves on even where sequence_length gives 0.
    const std::size_t len = std::max<std::size_t>(1, utf8::sequence_length(text, i));
    const char c = text[i];
    if (len == 1 && (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos ||
                     static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
      out += '_';
    else if (len == 1 && (c == '\n' || c == '\t'))
      out += ' ';
    else
      out.append(text, i, len);
    i += len;
    // Counts characters, not bytes, so 60 Chinese characters of three bytes each may take 180
    // bytes.
    ++characters;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  if (out.empty()) return "无标题";
  if (reserved_device(out)) return "_" + out;
  return out;
}

std::string day_of(const std::optional<long long>& time) {
  // Eight zeros keep the date prefix at its usual width when the time is missing.
  if (!time) return "00000000";
  const std::string text = format_datetime_seconds(local_from_unix(*time));  // "YYYY-MM-DD HH:MM:SS"
  // "2012-05-01 08:30:00" gives "2012" + "05" + "01", that is "20120501".
  return text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
}

std::string time_text(const std::optional<long long>& time) {
  return time ? format_datetime_seconds(local_from_unix(*time)) : std::string();
}

std::string comments_html(const blog_state::Blog& blog) {
  std::string out =
      "<section class=\"comments\"><h2>评论（" + std::to_string(blog.comments.size()) + "）</h2>";
  for (const BlogComment& c : blog.comments) {
    out += "<div class=\"comment\"><span class=\"who\">" +
           escape_html(c.nickname.empty() ? c.uin : c.nickname) + "</span><span class=\"when\">" +
           escape_html(time_text(c.time)) + "</span><div class=\"text\">" + escape_html(c.text) +
           "</div></div>";
  }
  return out + "</section>";
}

}  // namespace

std::string blog_file_name(const blog_state::Blog& blog) {
  return day_of(blog.summary.time) + "_" + safe_title(blog.summary.title) + ".html";
}

std::string blog_page_html(const blog_state::Blog& blog, const std::map<std::string, std::string>& pictures) {
  // The lambda holds the map by reference, which is enough because it is used only within this
  // call; an unknown address gives an empty string.
  const LocalPicture local = [&pictures](const std::string& remote) {
    const auto it = pictures.find(remote);
    return it == pictures.end() ? std::string() : it->second;
  };
  const std::string title = escape_html(blog.summary.title.empty() ? "无标题" : blog.summary.title);
  std::string meta = escape_html(time_text(blog.summary.time));
  if (!blog.summary.category.empty()) meta += " · " + escape_html(blog.summary.category);
  std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kPolicy) + "\">";
  out += "<meta name=\"referrer\" content=\"no-referrer\">";
  out += "<title>" + title + "</title><style>" + kStyle + "</style></head>\n<body><article><h1>" + title +
         "</h1><p class=\"meta\">" + meta + "</p><div class=\"body\">";
  out += sanitize_blog_html(blog.html, local).html;
  out += "</div></article>" + comments_html(blog) + "</body></html>\n";
  return out;
}

}  // namespace tessaly
