// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/album_reader.hpp"

#include <map>
#include <set>

#include "service/album_fetch.hpp"
#include "service/safe_text.hpp"
#include "store/album_state.hpp"

namespace tessaly {

namespace {

// At most this many album-list pages (10 000 albums): a list without end stops.
constexpr int kMostListPages = 100;

std::string harmless(const std::string& text) {
  return printable_excerpt(text, 200);
}

// How one step (a list page, an album) ended.
enum class Step { done, failed, throttled, login_expired };

// Reads the album list, hands it to the store, then works through the stored albums not yet read
// whole. Each photo page is stored together with the start of the next one before that one is
// requested, so a run that stops goes on from there. The context is held by reference and must
// outlive the reader.
class AlbumReader {
 public:
  AlbumReader(sql::Db& db, const ModuleContext& context)
      : db_(db),
        context_(context),
        client_(context.options, context.session, context.cancel, [&context](const RetryNotice& notice) {
          context.log.log(retry_text(notice), "WARNING");
          context.observer.on_retry(notice);
        }) {}

  ModuleReport run(HarvestMode mode) {
    report_.mode = mode;
    std::vector<Album> albums;
    // A list that broke off is not stored: the albums gathered so far are dropped and the run ends
    // with the step's outcome.
    if (const Step listed = read_list(albums); listed != Step::done) return ended(listed);
    store_album_list(db_, albums);
    // The order matters: the list goes in first, then the restart, and the albums are loaded last,
    // so that the loop works from a state that reflects both.
    if (mode == HarvestMode::full) restart_all_albums(db_);
    bool lost = false;
    const std::vector<StoredAlbum> stored = stored_albums(db_);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (stored[i].read_whole) continue;
      // Albums skipped above still count in the fraction: with four stored albums the third
      // reports 2/4 = 0.5 and the label 3/4.
      context_.observer.on_progress(static_cast<double>(i) / static_cast<double>(stored.size()),
                                    "相册 " + std::to_string(i + 1) + "/" + std::to_string(stored.size()));
      const Step step = read_album(stored[i]);
      // Being throttled or logged out would meet the next album too, so the run ends here. A plain
      // failure costs just this album, and the run ends as pages_lost.
      if (step == Step::throttled || step == Step::login_expired) return ended(step);
      lost = lost || step == Step::failed;
    }
    context_.log.log(albums_stored_line(stored.size(), photos_), "SUCCESS");
    report_.outcome = lost ? RunOutcome::pages_lost : RunOutcome::complete;
    return finish();
  }

  // For read_albums, once the client's Cancelled has left run(): the counts gathered up to then
  // still go into the report.
  ModuleReport cancelled() {
    report_.outcome = RunOutcome::cancelled;
    report_.harvest = HarvestOutcome::cancelled;
    return finish();
  }

 private:
  // Every ending of run() and cancelled() returns through here, so requests and new photos are
  // reported however the run ended.
  ModuleReport finish() {
    report_.summary.requests = client_.requests();
    report_.summary.messages = static_cast<long long>(photos_);
    return report_;
  }

  ModuleReport ended(Step step) {
    report_.outcome = step == Step::throttled       ? RunOutcome::throttled
                      : step == Step::login_expired ? RunOutcome::login_expired
                                                    : RunOutcome::failed;
    if (step == Step::throttled)
      context_.log.log("服务繁忙（使用人数过多），相册已保存到这里，下次获取时继续", "WARNING");
    // No line for a plain failure, since step_of has logged that one; it returns the other two
    // kinds silently.
    if (step == Step::login_expired) context_.log.log("登录已失效，请重新登录后继续获取相册", "ERROR");
    return finish();
  }

  // The answer's kind as a step; logs what failed.
  Step step_of(const AnswerHead& head, const std::string& what) {
    switch (head.kind) {
      case AnswerKind::ok:
        return Step::done;
      case AnswerKind::throttled:
        return Step::throttled;
      case AnswerKind::login_expired:
        return Step::login_expired;
      default:
        // Text from the service passes through harmless() before it is logged. An empty message is
        // replaced by the code, so code 7 without a message still gives a usable line.
        context_.log.log(
            what + "获取失败：" +
                harmless(head.message.empty() ? "错误码 " + std::to_string(head.code) : head.message),
            "ERROR");
        return Step::failed;
    }
  }

  Step read_list(std::vector<Album>& albums) {
    long long start = 0;
    for (int page = 0; page < kMostListPages; ++page) {
      AlbumListAnswer answer = client_.album_list(start);
      if (const Step step = step_of(answer.head, "相册列表"); step != Step::done) return step;
      const std::size_t before = albums.size();
      for (Album& album : answer.albums) albums.push_back(std::move(album));
      // Stops a list that does not advance: without a start beyond the current one, the same page
      // would be requested again.
      if (!answer.next_start || *answer.next_start <= start || albums.size() == before) break;
      // A negative total means unknown and leaves the stop to the test above. With a total of 45,
      // pages of 30 and 15 albums end the list without a third request.
      if (answer.total >= 0 && static_cast<long long>(albums.size()) >= answer.total) break;
      start = *answer.next_start;
    }
    return Step::done;
  }

  // Fills in the original addresses of `photos` that are not stored yet.
  Step add_originals(const StoredAlbum& album, std::vector<AlbumPhoto>& photos,
                     const std::set<std::string>& known) {
    const bool any_new =
        std::any_of(photos.begin(), photos.end(), [&](const AlbumPhoto& p) { return !known.count(p.key); });
    if (!any_new) return Step::done;
    // Needs at least one photo because of front(), which read_album checks. For a page of 30
    // photos the number passed is 29.
    OriginalsAnswer answer =
        client_.originals(album.album.id, photos.front().key, static_cast<long long>(photos.size()) - 1);
    if (const Step step = step_of(answer.head, "相册“" + harmless(album.album.name) + "”的原图地址");
        step != Step::done)
      return step;
    std::map<std::string, AlbumPhoto*> by_key;
    // The map points into `photos`, which must not grow or shrink while it is in use. Of two
    // photos with one key, the later is filled in.
    for (AlbumPhoto& p : photos) by_key[p.key] = &p;
    for (const AlbumPhoto& original : answer.photos) {
      const auto it = by_key.find(original.key);
      if (it == by_key.end()) continue;
      AlbumPhoto& p = *it->second;
      p.raw_url = original.raw_url;
      p.origin_url = original.origin_url;
      // The list's own address wins if it has one, an empty video address does not wipe a filled
      // one, and the video flag can be switched on but not off.
      if (p.url.empty()) p.url = original.url;
      if (!original.video_url.empty()) p.video_url = original.video_url;
      p.is_video = p.is_video || original.is_video;
    }
    return Step::done;
  }

  Step read_album(const StoredAlbum& album) {
    const std::string name = "相册“" + harmless(album.album.name) + "”";
    std::set<std::string> known;
    for (std::string& key : stored_photo_keys(db_, album.album.id)) known.insert(std::move(key));
    for (long long start = album.next_start;;) {
      PhotoListAnswer page = client_.photo_list(album.album.id, start);
      // Must be tested before step_of, whose default case would log an error and return failed.
      // Returning done keeps a private album from turning the whole run into pages_lost.
      if (page.head.kind == AnswerKind::not_readable) {
        mark_album_not_readable(db_, album.album.id);
        context_.log.log(name + "没有访问权限（私密相册），已记为无法读取", "WARNING");
        return Step::done;
      }
      if (const Step step = step_of(page.head, name + "的照片"); step != Step::done) return step;
      std::vector<AlbumPhoto>& photos = page.photos;
      if (!photos.empty())
        if (const Step step = add_originals(album, photos, known); step != Step::done) return step;
      // A negative total falls back to the photo count from the album list.
      const long long total = page.total >= 0 ? page.total : album.album.photo_count;
      const long long next = start + static_cast<long long>(photos.size());
      // At start 60 with 25 photos and a total of 85, next is 85 and the album is whole. An empty
      // page also ends it, since next would equal start and the loop would not move.
      const bool whole = photos.empty() || next >= total;
      store_photo_page(db_, album.album.id, start, photos, next, whole);
      // Counts after the store call, so a page whose storing throws is left out; a key already
      // known or repeated adds nothing.
      for (const AlbumPhoto& p : photos) photos_ += known.insert(p.key).second ? 1 : 0;
      if (whole) return Step::done;
      start = next;
    }
  }

  sql::Db& db_;
  const ModuleContext& context_;
  AlbumClient client_;
  ModuleReport report_;
  std::size_t photos_ = 0;  // new photos stored
};

}  // namespace

std::string albums_stored_line(std::size_t albums, std::size_t photos) {
  return "已保存 " + std::to_string(albums) + " 本相册，新增 " + std::to_string(photos) +
         " 张照片和视频的信息";
}

ModuleReport read_albums(sql::Db& db, HarvestMode mode, const ModuleContext& context) {
  context.log.log("开始获取相册", "INFO");
  // Declared outside the try blocks so that the reader is still alive when the Cancelled handler
  // asks it for its report.
  std::optional<AlbumReader> reader;
  try {
    reader.emplace(db, context);
  } catch (const std::runtime_error& e) {
    context.log.log(std::string("无法获取相册：") + e.what(), "ERROR");
    ModuleReport report;
    report.mode = mode;
    report.outcome = RunOutcome::failed;
    return report;
  }
  try {
    return reader->run(mode);
  } catch (const AlbumClient::Cancelled&) {
    return reader->cancelled();
  } catch (const ArchiveError& e) {
    // A store failure gets a fresh report: the reader's request and photo counts are not carried
    // into it.
    ModuleReport report;
    report.mode = mode;
    report.outcome = RunOutcome::failed;
    report.store_error = e.what();
    return report;
  }
}

}  // namespace tessaly
