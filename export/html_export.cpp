// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML export: one self-contained page with a card per message. Every
// value from a record is escaped where it is inserted, and a picture is shown
// only for an http(s) URL.
#include "export/export_detail.hpp"
#include "export/output_dir.hpp"

namespace tessaly {

namespace {

using export_detail::TextOut;

// Turns a message list into one HTML page. write_html does the work for both entry points: it
// appends this head, a card for each non-null message and the closing tags. html_text collects the
// page in memory, while export_html lets the same function fill a TextOut that goes to the file.
// Record values pass through append_escaped on their way into the page, except the time, which is
// formatted from its own type.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
    <meta charset="UTF-8">
    <meta name="viewport" content="width=device-width, initial-scale=1.0">
    <title>Exported Data</title>
    <style>
        body {
            font-family: 'Arial', sans-serif;
            background-color: #f4f4f4;
            display: flex;
            justify-content: center;
            align-items: flex-start;
            height: 100vh;
            margin: 0;
            padding: 20px;
        }
        .card-container {
            display: flex;
            flex-direction: column;
            gap: 20px;
            width: 50%;
        }
        .card {
            background-color: #fff;
            border-radius: 10px;
            box-shadow: 0 4px 10px rgba(0, 0, 0, 0.1);
            overflow: hidden;
        }
        .card-header {
            display: flex;
            align-items: center;
            padding: 15px;
        }
        .avatar {
            width: 50px;
            height: 50px;
            border-radius: 50%;
            margin-right: 15px;
        }
        .user-info {
            display: flex;
            flex-direction: column;
        }
        .nickname {
            font-weight: bold;
            color: #333;
        }
        .time {
            font-size: 12px;
            color: #777;
        }
        .card-content {
            padding: 0 15px 15px;
        }
        .text {
            color: #555;
            margin-bottom: 15px;
        }
        .card-image {
            width: 100%;
            height: auto;
        }
        .card-footer {
            border-top: 1px solid #eee;
            padding: 15px;
            display: flex;
            justify-content: space-between;
            align-items: center;
        }
        .comments {
            color: #777;
            font-size: 14px;
        }
        .comments:hover {
            text-decoration: underline;
            cursor: pointer;
        }
        .card:hover {
            transform: translateY(-5px);
            transition: transform 0.2s ease;
        }
    </style>
</head>
<body>
<div class="card-container">
)";

// Its first tag closes the card-container that kHead leaves open, so the two strings must be
// changed together.
constexpr const char* kEnd = R"(</div>
</body>
</html>
)";

// This set and the switch in append_escaped must agree: a byte added here without its own case
// would come out as the apostrophe's entity.
constexpr export_detail::ByteSet kNeedsEntity = export_detail::make_byte_set(
    [](unsigned char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; });

// Copies runs of plain bytes whole and replaces the byte that ends each run: a<b appends "a", then
// "&lt;", then "b". Bytes of multi-byte UTF-8 characters are not in the set, so they pass through
// unchanged.
void append_escaped(std::string& out, const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kNeedsEntity[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    // The last run reached the end of the text, so there is no special byte left to read.
    if (p == end) break;
    switch (*p++) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Only the apostrophe gets here, since the other four bytes of the set have their own cases.
      default:
        out += "&#x27;";
        break;
    }
  }
}

// A picture is drawn only for a URL that contains "http" and whose scheme is
// http or https: "javascript:...http..." and the like never reach a src.
bool shows_picture(const std::string& url) {
  // The search is case-sensitive, so a URL with its scheme in capitals and no lower-case "http"
  // elsewhere gets no picture. An empty URL fails here too.
  return url.find("http") != std::string::npos && is_http_url(url);
}

// One card; its lines are not indented, which keeps a page of many
// thousand cards a good deal smaller.
void append_card(std::string& out, const Message& m, const std::string& placeholder) {
  using namespace export_detail;
  const std::string& avatar = author_avatar(m);
  out += "<div class=\"card\">\n<div class=\"card-header\">\n<img class=\"avatar\" src=\"";
  // Both sources are escaped because the value sits in a double-quoted attribute, which a raw
  // quote would end early.
  append_escaped(out, avatar.empty() ? placeholder : avatar);
  out += "\" alt=\"avatar\">\n<div class=\"user-info\">\n<span class=\"nickname\">";
  append_escaped(out, author_name(m));
  out += "</span>\n<span class=\"time\">";
  if (m.time) append_datetime(out, *m.time, true);  // digits and separators only
  out += "</span>\n</div>\n</div>\n<div class=\"card-content\">\n<p class=\"text\">";
  append_escaped(out, content_of(m));
  out += "</p>\n";
  // The whole images text is taken as a single URL and becomes one src.
  if (shows_picture(images_of(m))) {
    out += "<img class=\"card-image\" src=\"";
    append_escaped(out, images_of(m));
    out += "\" alt=\"post-image\">\n";
  }
  // The footer is written even without a comment, so the closing tags below fit both cases.
  out += "</div>\n<div class=\"card-footer\">";
  if (has_comment(m)) {
    out += "\n<span class=\"comments\">";
    append_escaped(out, comment_of(m));
    out += "</span>\n";
  }
  out += "</div>\n</div>\n";
}

void write_html(const std::vector<MessagePtr>& messages, const std::string& placeholder, TextOut& out) {
  out.text += kHead;
  for (const auto& m : messages) {
    if (!m) continue;
    append_card(out.text, *m, placeholder);
    // Called after a complete card, so a record boundary never falls inside one; skipped null
    // entries do not count.
    out.record_done();
  }
  out.text += kEnd;
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  // A lower bound: each entity is longer than the byte it replaces, so the string may still grow.
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string html_text(const std::vector<MessagePtr>& messages, const Endpoints& endpoints) {
  TextOut out;
  // A size estimate, not a limit: two messages reserve 4096 + 2 * 560 = 5216 bytes, and longer
  // texts make the buffer grow.
  out.text.reserve(4096 + messages.size() * 560);
  write_html(messages, endpoints.placeholder_avatar_url, out);
  // A member of a local object is not moved implicitly; without std::move the whole page would be
  // copied.
  return std::move(out.text);
}

// The path check and the write share one try block, so a std::exception from either becomes an
// ERROR line and false. Success is logged only after the write has returned.
bool export_html(const std::vector<MessagePtr>& messages, const ExportContext& context) {
  try {
    const std::string path = export_detail::checked_export_path(context, "html");
    export_detail::write_text_export(
        path, [&](TextOut& out) { write_html(messages, context.endpoints.placeholder_avatar_url, out); });
    context.log.log("导出成功 请查看 " + path, "SUCCESS");
    return true;
  } catch (const std::exception& e) {
    context.log.log(std::string("导出失败 ") + e.what(), "ERROR");
  }
  return false;
}

}  // namespace tessaly
