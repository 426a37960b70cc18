// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/blog_body.hpp"

#include <QImageReader>
#include <QRegularExpression>
#include <vector>

#include "parsing/blog_html.hpp"
#include "views/local_pictures.hpp"

namespace tessaly {

namespace {

// What the allow-list writes for a picture it keeps: the token that
// local_picture gave it.
const char* const kToken = "tessaly-picture:";

// Stands in both for the allow-list's own missing-picture mark and for an <img> whose token leads
// to no file.
const char* const kMissing = "<span style=\"color:#9e9e9e\">[图片]</span>";

QString picture_html(const std::filesystem::path& file, int max_width) {
  QString html = QStringLiteral("<img src=\"%1\"").arg(local_file_url(file).toHtmlEscaped());
  const QString name = QString::fromStdU16String(file.u16string());
  // Only a picture wider than max_width gets a size, in proportion: 1200 x 800 at 600 is written
  // as 600 x 400. The product is taken in 64 bits, and qMax keeps a very flat picture visible:
  // 5000 x 2 at 600 would otherwise get height 0.
  if (const QSize size = QImageReader(name).size(); size.isValid() && size.width() > max_width)
    html +=
        QStringLiteral(" width=\"%1\" height=\"%2\"")
            .arg(max_width)
            .arg(qMax(1, static_cast<int>(static_cast<qint64>(size.height()) * max_width / size.width())));
  return html + QStringLiteral(">");
}

}  // namespace

QString window_blog_html(const std::string& body,
                         const std::map<std::string, std::filesystem::path>& pictures, int max_width) {
  // Points into `pictures`, which does not change during the call. A token carries a position in
  // this list, so the first picture found becomes "tessaly-picture:0".
  std::vector<const std::filesystem::path*> files;
  const LocalPicture local = [&](const std::string& remote) {
    const auto found = pictures.find(remote);
    if (found == pictures.end()) return std::string();
    files.push_back(&found->second);
    return kToken + std::to_string(files.size() - 1);
  };
  const QString safe = QString::fromStdString(sanitize_blog_html(body, local).html)
                           .replace(QStringLiteral("<span class=\"missing-picture\">[图片]</span>"),
                                    QString::fromUtf8(kMissing));
  // Every <img> is written anew from its token; anything else that looks
  // like a picture is dropped.
  static const QRegularExpression image(QStringLiteral("<img\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
  // Matched against one tag at a time and anchored, so src has to be the first attribute and start
  // with the token.
  static const QRegularExpression token(QStringLiteral("^<img src=\"tessaly-picture:(\\d+)\""));
  QString out;
  qsizetype from = 0;
  for (auto it = image.globalMatch(safe); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += safe.mid(from, match.capturedStart() - from);
    const QRegularExpressionMatch own = token.match(match.captured());
    bool ok = false;
    // ok stays false without a match or when the digits overflow; together with the range check
    // below, each such tag ends as kMissing.
    const std::size_t at = own.hasMatch() ? own.captured(1).toULongLong(&ok) : 0;
    out += ok && at < files.size() ? picture_html(*files[at], max_width) : QString::fromUtf8(kMissing);
    from = match.capturedEnd();
  }
  // The text after the last picture, or the whole body when it has none.
  return out + safe.mid(from);
}

}  // namespace tessaly
