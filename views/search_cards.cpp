// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/search_cards.hpp"

#include "model/records.hpp"
#include "views/local_pictures.hpp"
#include "views/qt_text.hpp"

namespace tessaly {

namespace {

// Builds message cards from search hits, carrying the searched texts both plain and as HTML with
// the matches marked. hit_card fills the card and calls highlighted_html for the author, the text
// and the comment; that cuts the text at the match bounds and sends each piece through escaped.
// There the escaping comes before the line breaks are replaced, or the inserted break tags would
// be escaped too.
QString escaped(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toHtmlEscaped()
      .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

}  // namespace

// Offsets count bytes of the raw UTF-8 text, so it is cut first and escaped piece by piece;
// escaping first would shift them. For "abcd" with a match at 1 of length 2, "a" stays plain, "bc"
// is marked, done becomes 3 and "d" is the tail.
QString highlighted_html(const std::string& text, const std::vector<MatchRange>& matches) {
  QString html;
  std::size_t done = 0;
  const std::string_view all(text);
  for (const MatchRange& match : matches) {
    // Matches must come in ascending order. One that starts before done is skipped, which also
    // keeps match.start - done from wrapping below zero.
    if (match.start < done || match.start + match.length > text.size()) continue;
    html += escaped(all.substr(done, match.start - done));
    html += QStringLiteral("<span style=\"background-color:#ffe082\">");
    html += escaped(all.substr(match.start, match.length));
    html += QStringLiteral("</span>");
    done = match.start + match.length;
  }
  html += escaped(all.substr(done));
  return html;
}

MessageCardData hit_card(const SearchHit& hit, int index, const Endpoints& endpoints,
                         const std::filesystem::path& account_dir) {
  MessageCardData card;
  card.position = index;
  card.item_id = static_cast<qlonglong>(hit.id);
  card.username = qs(hit.author_name);
  card.avatar_url = hit.author_uin.empty() ? QString()
                                           : saved_picture_source(account_dir, hit.author_avatar_file,
                                                                  avatar_url_for(endpoints, hit.author_uin));
  card.time = qs(format_datetime(hit.post_time.value_or(hit.time)));
  card.content = qs(hit.text);
  card.has_image = !hit.pictures.empty();
  card.image = hit.pictures.empty() ? QString() : qs(hit.pictures.front());
  card.image_source = hit.pictures.empty()
                          ? QString()
                          : saved_picture_source(account_dir, hit.first_picture_file, hit.pictures.front());
  card.has_comment = hit.comment.has_value();
  card.comment = hit.comment ? qs(*hit.comment) : QString();
  card.marked = true;
  card.username_html = highlighted_html(hit.author_name, hit.author_matches);
  card.content_html = highlighted_html(hit.text, hit.text_matches);
  card.comment_html = hit.comment ? highlighted_html(*hit.comment, hit.comment_matches) : QString();
  card.kind_title = qs(std::string(kind_title(hit.kind)));
  // Beyond the feed's items: where the hit comes from, as a small label.
  card.source = qs(hit.source);
  card.source_title = qs(hit.source_title);
  card.gone = hit.gone;
  return card;
}

}  // namespace tessaly
