// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/albums_view_model.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <exception>
#include <filesystem>

#include "core/status_log.hpp"
#include "views/module_cards_read.hpp"

namespace tessaly {

namespace {

// Runs the album view: reads the cards on a background job, publishes them, and tracks which album
// is open. Both load and set_albums end in show, which gives the same shared list to the two
// models and leaves opened_ at -1 or at a row of that list. opened_name and opened_readable index
// the list relying on that rule, so any new code that sets opened_ must keep it.
const char* const kNoArchive = "这次的内容没有保存到存档，相册只能在存档中查看。";
const char* const kNothingYet = "还没有备份相册。下次获取内容时会一并备份。";
const char* const kUnreadable = "存档暂时无法读取，相册稍后再看。";

}  // namespace

AlbumsViewModel::AlbumsViewModel(BackgroundJobs& jobs, StatusLog& log, QObject* parent)
    : QObject(parent),
      jobs_(jobs),
      log_(log),
      albums_(new AlbumListModel(this)),
      photos_(new AlbumPhotoModel(this)) {}

void AlbumsViewModel::load(const QString& archive_file) {
  archive_file_ = archive_file;
  if (archive_file.isEmpty()) {
    show(std::make_shared<const std::vector<AlbumCard>>(), QString::fromUtf8(kNoArchive));
    return;
  }
  busy_ = true;
  emit changed();
  // Going through UTF-16 keeps non-ASCII characters of the path intact whatever the system code
  // page is.
  const std::filesystem::path file(archive_file.toStdU16String());
  reads_.run(
      jobs_, this,
      [file](const CancelToken&) {
        return read_module_cards<AlbumCard>(
            file, [](const std::filesystem::path& f) { return read_album_cards(f); }, kNothingYet,
            kUnreadable);
      },
      [this](ModuleCardsRead<AlbumCard> read) { show(read.cards, std::move(read.note)); });
}

void AlbumsViewModel::set_albums(std::vector<AlbumCard> albums) {
  // Asked before the call below: arguments are evaluated in no fixed order, so the vector might
  // already be moved from there.
  const bool none = albums.empty();
  show(std::make_shared<const std::vector<AlbumCard>>(std::move(albums)),
       none ? QString::fromUtf8(kNothingYet) : QString());
}

void AlbumsViewModel::show(const AlbumCards& albums, QString note) {
  albums_->set_albums(albums);
  // An album open before a reload stays open when it is still there.
  if (opened_ >= static_cast<int>(albums->size())) {
    opened_ = -1;
    emit openedChanged();
  }
  // Comes after opened_ is settled; -1 empties the photo list.
  photos_->show_album(albums, opened_);
  busy_ = false;
  note_ = std::move(note);
  emit changed();
}

QString AlbumsViewModel::opened_name() const {
  if (opened_ < 0) return {};
  return (*albums_->albums())[static_cast<std::size_t>(opened_)].name;
}

bool AlbumsViewModel::opened_readable() const {
  return opened_ < 0 || (*albums_->albums())[static_cast<std::size_t>(opened_)].readable;
}

void AlbumsViewModel::openAlbum(int row) {
  // A bad row changes nothing, so an album already open stays open.
  if (row < 0 || row >= albums_->rowCount()) return;
  opened_ = row;
  photos_->show_album(albums_->albums(), row);
  emit openedChanged();
}

void AlbumsViewModel::back() {
  if (opened_ < 0) return;
  opened_ = -1;
  photos_->show_album(albums_->albums(), -1);
  emit openedChanged();
}

bool AlbumsViewModel::openVideo(int row) {
  const PhotoCard* card = photos_->photo(row);
  if (!card || !card->video) return false;
  if (card->open_url.isEmpty()) {
    log_.log("这个视频没有保存到本地，也没有可播放的地址", "ERROR");
    return false;
  }
  const QUrl url(card->open_url);
  // The log shows a plain path for a saved file and the percent-encoded address otherwise; both
  // outcomes below use it.
  const std::string shown =
      (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)).toStdString();
  // True means the system took the request, not that the video plays.
  if (QDesktopServices::openUrl(url)) {
    log_.log("正在用系统播放器打开视频 " + shown);
    return true;
  }
  log_.log("无法打开系统播放器，视频在：" + shown, "ERROR");
  return false;
}

}  // namespace tessaly
