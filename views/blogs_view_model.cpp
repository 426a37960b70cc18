// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/blogs_view_model.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <exception>
#include <filesystem>

#include "core/status_log.hpp"
#include "views/module_cards_read.hpp"
#include "views/blog_body.hpp"

namespace tessaly {

namespace {

// Drives the blog view: load reads the cards on a job, show swaps them into the list, and openBlog
// fills the reader and starts a second job for the body. opened_ links these steps: it is a row of
// the current list, or -1. The jobs work on captured copies, and their callbacks set the members
// and then emit the matching signal.
const char* const kNoArchive = "这次的内容没有保存到存档，日志只能在存档中查看。";
const char* const kNothingYet = "还没有备份日志。下次获取内容时会一并备份。";
const char* const kUnreadable = "存档暂时无法读取，日志稍后再看。";
const char* const kNoBody = "<p style=\"color:#9e9e9e\">正文还没有备份，下次获取内容时会补上。</p>";

}  // namespace

BlogsViewModel::BlogsViewModel(BackgroundJobs& jobs, StatusLog& log, QObject* parent)
    : QObject(parent),
      jobs_(jobs),
      log_(log),
      blogs_(new BlogListModel(this)),
      reader_(new BlogReaderModel(this)) {}

void BlogsViewModel::load(const QString& archive_file) {
  archive_file_ = archive_file;
  if (archive_file.isEmpty()) {
    show(std::make_shared<const std::vector<BlogCard>>(), QString::fromUtf8(kNoArchive));
    return;
  }
  busy_ = true;
  emit changed();
  // Built from UTF-16, so Chinese characters in the path do not depend on a narrow encoding.
  const std::filesystem::path file(archive_file.toStdU16String());
  reads_.run(
      jobs_, this,
      [file](const CancelToken&) {
        return read_module_cards<BlogCard>(
            file, [](const std::filesystem::path& f) { return read_blog_cards(f); }, kNothingYet,
            kUnreadable);
      },
      [this](ModuleCardsRead<BlogCard> read) { show(std::move(read.cards), std::move(read.note)); });
}

void BlogsViewModel::show(BlogCards blogs, QString note) {
  blogs_->set_blogs(std::move(blogs));
  busy_ = false;
  note_ = std::move(note);
  emit changed();
  // A blog open before a reload is shown again from what was read now.
  if (opened_ >= 0) openBlog(opened_ < blogs_->rowCount() ? opened_ : -1);
}

QString BlogsViewModel::opened_title() const {
  const BlogCard* card = blogs_->blog(opened_);
  return card ? card->title : QString();
}

QString BlogsViewModel::opened_time() const {
  const BlogCard* card = blogs_->blog(opened_);
  return card ? card->time : QString();
}

QString BlogsViewModel::opened_category() const {
  const BlogCard* card = blogs_->blog(opened_);
  return card ? card->category : QString();
}

void BlogsViewModel::openBlog(int row) {
  const BlogCard* card = blogs_->blog(row);
  if (!card) return back();
  // The row and the reader are both set before openedChanged, because the getters behind that
  // signal read them at once.
  opened_ = row;
  reader_->open(card->comments);
  emit openedChanged();
  make_body();
}

void BlogsViewModel::make_body() {
  // Cleared and announced before the job starts, so the previous blog's body does not stand under
  // the new title.
  body_.clear();
  body_busy_ = true;
  emit bodyChanged();
  // The job holds the shared vector itself, so a reload can replace the list meanwhile without
  // freeing it. The row is indexed unchecked because openBlog has just checked it.
  bodies_.run(
      jobs_, this,
      [blogs = blogs_->blogs(), row = opened_](const CancelToken&) {
        const BlogCard& card = (*blogs)[static_cast<std::size_t>(row)];
        if (!card.body_read) return QString::fromUtf8(kNoBody);
        return window_blog_html(card.html, card.pictures, kPictureWidth);
      },
      [this](QString body) {
        body_ = std::move(body);
        body_busy_ = false;
        emit bodyChanged();
      });
}

void BlogsViewModel::back() {
  // The body callback writes body_ and body_busy_, so its series is stopped before they are
  // cleared.
  bodies_.stop();
  const bool was_open = opened_ >= 0;
  opened_ = -1;
  body_.clear();
  body_busy_ = false;
  reader_->close();
  if (was_open) emit openedChanged();
  emit bodyChanged();
}

bool BlogsViewModel::is_browser_link(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool BlogsViewModel::openLink(const QString& link) {
  if (!is_browser_link(link)) return false;
  const QUrl url(link, QUrl::StrictMode);
  // Percent-encoded, so the logged address can be copied whole.
  const std::string shown = url.toString(QUrl::FullyEncoded).toStdString();
  if (QDesktopServices::openUrl(url)) {
    log_.log("正在浏览器中打开 " + shown);
    return true;
  }
  log_.log("无法打开浏览器，请复制此地址访问：" + shown, "ERROR");
  return false;
}

}  // namespace tessaly
