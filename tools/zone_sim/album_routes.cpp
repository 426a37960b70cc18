// SPDX-License-Identifier: GPL-3.0-or-later
// The albums (album_data.hpp): the album list, an album's photos, their
// original sizes, and the photo and video files they point to.
#include <memory>

#include <nlohmann/json.hpp>

#include "core/datetime.hpp"

#include "tools/zone_sim/album_data.hpp"
#include "tools/zone_sim/pictures.hpp"
#include "tools/zone_sim/query_number.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

using Json = nlohmann::json;

// The album requests seen so far, for throttling and expiry by number.
struct AlbumCounter {
  // Guards requests, because the server answers on several threads at once.
  std::mutex mutex;
  // Raised before it is used, so the first request is number 1. The album list, photo list and
  // originals routes share the count; the picture and video files do not touch it. Nothing resets
  // it, not even a new login.
  int requests = 0;
};

// Used for uploadtime only; rawshoottime is sent as plain Unix seconds.
std::string time_text(long long unix_seconds) {
  return format_datetime_seconds(local_from_unix(unix_seconds));
}

// The path must keep the form that the /album_pic/ route matches. Photo 3 of alb0001 in size 'm'
// becomes the origin followed by /album_pic/alb0001/3/m. The entries use 's' for the list address,
// 'm' for origin_url and 'b' for raw.
std::string file_address(const SimState& impl, const SimAlbum& album, const SimPhoto& photo, char size) {
  return impl.origin + "/album_pic/" + album.id + "/" + std::to_string(photo.index) + "/" + size;
}

// Builds the fields that the photo list and the originals have in common. Width and height are
// constants and do not describe the drawn file.
Json photo_entry(const SimState& impl, const SimAlbum& album, const SimPhoto& photo) {
  Json entry = {{"lloc", photo.key},
                {"sloc", photo.key},
                {"name", photo.name},
                {"desc", photo.description},
                {"uploadtime", time_text(photo.uploaded)},
                {"rawshoottime", photo.shot},
                {"width", 1600},
                {"height", 1200},
                {"url", file_address(impl, album, photo, 's')},
                {"is_video", photo.video ? 1 : 0}};
  if (photo.video) {
    entry["video_info"] = {{"vid", "v" + photo.key}};
    // A video without an address still gets video_info with its vid, so a client has to cope with
    // video_url being absent.
    if (photo.video_address)
      entry["video_info"]["video_url"] =
          impl.origin + "/album_video/" + album.id + "/" + std::to_string(photo.index);
  }
  // Comes last so that these values replace the ordinary ones set above: a name with markup and a
  // terminal escape, a width as text, a height as an array and a description as a number.
  if (photo.hostile) {
    entry["name"] = "<script>alert(1)</script>\x1B[31m照片";
    entry["width"] = "1600";
    entry["height"] = Json::array();
    entry["desc"] = 42;
  }
  return entry;
}

// Extends photo_entry, so video and hostile fields show up here as well. Index 3 has both
// origin_url and raw, index 9 only raw, index 1 only origin_url, and index 4 neither, which leaves
// the list address in url.
Json original_entry(const SimState& impl, const SimAlbum& album, const SimPhoto& photo) {
  Json entry = photo_entry(impl, album, photo);
  entry["picKey"] = photo.key;
  if (photo.origin) entry["origin_url"] = file_address(impl, album, photo, 'm');
  if (photo.raw) {
    entry["raw"] = file_address(impl, album, photo, 'b');
    entry["raw_upload"] = 1;
  }
  return entry;
}

void answer(const httplib::Request& req, httplib::Response& res, const Json& doc, bool force_json = false) {
  // A document that is a bare JSON string marks the broken answer made by refusal; it is sent as
  // HTML and never wrapped as JSONP. Real answers are always objects, so the two cannot be
  // confused.
  if (doc.is_string()) return res.set_content(doc.get<std::string>(), "text/html");  // a broken answer
  const std::string text = doc.dump();
  // The callback wrapper is added only when the request asks for JSONP and the caller does not
  // force plain JSON.
  if (!force_json && req.get_param_value("format") == "jsonp")
    res.set_content("shine0_Callback(" + text + ");", "application/x-javascript; charset=utf-8");
  else
    res.set_content(text, "application/json; charset=utf-8");
}

// The answer the request gets instead of its data, if any.
std::optional<Json> refusal(SimState& impl, AlbumCounter& counter, const httplib::Request& req) {
  const AlbumOptions& options = impl.options.albums;
  int number = 0;
  {
    // Each request takes its own number under the lock and compares that local copy afterwards, so
    // parallel requests cannot both count as the same one. Requests refused for a missing session
    // use up a number too.
    std::lock_guard lock(counter.mutex);
    number = ++counter.requests;
  }
  // Tested first, so a missing session or a wrong account wins over the broken and throttled
  // answers. Expiry by number has no upper end: once reached, it applies to every later album
  // request.
  if (!session_ok(impl, req) || req.get_param_value("hostUin") != impl.options.uin ||
      (options.expire_from && number >= *options.expire_from))
    return Json{{"code", -3000}, {"subcode", -4001}, {"message", "请先登录空间"}, {"data", Json::object()}};
  // The range is half open: broken_from 3 with broken_times 2 spoils requests 3 and 4. Where it
  // overlaps with throttling, the HTML page wins.
  if (options.broken_from && number >= *options.broken_from &&
      number < *options.broken_from + options.broken_times)
    return Json("<html><body>502 Bad Gateway</body></html>");
  // A negative throttle_times leaves the range without an end. Otherwise throttle_from 5 with
  // throttle_times 2 refuses requests 5 and 6, and 7 is answered again.
  if (options.throttle_from && number >= *options.throttle_from &&
      (options.throttle_times < 0 || number < *options.throttle_from + options.throttle_times))
    return Json{{"code", -10000}, {"message", "使用人数过多，请稍后再试"}};
  return std::nullopt;
}

// Copies the login count under the state's lock and builds the albums after releasing it, so other
// handlers do not wait for that work. The caller owns the result, and each request works on its
// own copy.
std::vector<SimAlbum> albums_now(SimState& impl) {
  int login = 0;
  {
    std::lock_guard lock(impl.mutex);
    login = impl.logins;
  }
  return sim_albums(impl.options.albums, login);
}

Json album_entry(const SimAlbum& album, const SimState& impl) {
  Json entry = {{"id", album.id},
                {"name", album.name},
                {"desc", album.description},
                {"createtime", album.created},
                {"lastuploadtime", album.last_upload},
                {"total", album.photos.size()},
                {"priv", album.privacy},
                {"allowAccess", album.readable ? 1 : 0}};
  // An empty album has no first photo to serve as cover, and front() on an empty vector is
  // undefined, so pre is left out.
  if (!album.photos.empty()) entry["pre"] = file_address(impl, album, album.photos.front(), 's');
  return entry;
}

// Asks refusal first, then builds the albums for the current login, cuts out the requested page
// and wraps it in the configured shape.
void album_list(SimState& impl, AlbumCounter& counter, const httplib::Request& req, httplib::Response& res) {
  if (auto refused = refusal(impl, counter, req)) return answer(req, res, *refused);
  const std::vector<SimAlbum> albums = albums_now(impl);
  // Negative starts are raised to 0 before the cast, which would otherwise turn them into huge
  // positions. A start past the end gives an empty page, not an error.
  const auto start = static_cast<std::size_t>(std::max(0LL, query_number(req, "pageStart", 0, 0)));
  // At least one album per page keeps nextPageStart moving forward.
  const auto count = static_cast<std::size_t>(std::clamp(query_number(req, "pageNum", 30, 30), 1LL, 100LL));
  Json list = Json::array();
  for (std::size_t i = start; i < albums.size() && i < start + count; ++i)
    list.push_back(album_entry(albums[i], impl));
  Json data = {{"albumsInUser", albums.size()}};
  // Present only while albums remain. With five albums and pageNum 2, the pages starting at 0 and
  // 2 name 2 and 4 as the next start, and the page starting at 4 names none.
  if (start + count < albums.size()) data["nextPageStart"] = start + count;
  switch (impl.options.albums.list_shape) {
    case 1:
      data["albumListModeClass"] = Json::array({{{"classId", 0}, {"albumList", list}}});
      break;
    case 2:
      data["albumList"] = list;
      break;
    default:
      data["albumListModeSort"] = list;
  }
  // Only this answer obeys list_as_json; a refusal above still follows the request's format
  // parameter.
  answer(req, res, Json{{"code", 0}, {"subcode", 0}, {"message", ""}, {"data", data}},
         impl.options.albums.list_as_json);
}

// Searches by id because two albums share a name. The result points into the caller's vector,
// which must outlive it, and is null when no id matches.
const SimAlbum* find_album(const std::vector<SimAlbum>& albums, const std::string& id) {
  for (const SimAlbum& album : albums)
    if (album.id == id) return &album;
  return nullptr;
}

void photo_list(SimState& impl, AlbumCounter& counter, const httplib::Request& req, httplib::Response& res) {
  if (auto refused = refusal(impl, counter, req)) return answer(req, res, *refused);
  const std::vector<SimAlbum> albums = albums_now(impl);
  const SimAlbum* album = find_album(albums, req.get_param_value("topicId"));
  // An unknown album and a private one get the same answer. The null test has to stand first,
  // since the second test reads the album.
  if (!album || !album->readable)
    return answer(req, res, Json{{"code", -4009}, {"message", "对不起，您没有访问权限"}});
  const auto start = static_cast<std::size_t>(std::max(0LL, query_number(req, "pageStart", 0, 0)));
  // With the default of 90, an album of 130 photos gives pages of 90 and 40. No next start is sent
  // here; a client compares what it has with totalInAlbum.
  const auto count = static_cast<std::size_t>(std::clamp(query_number(req, "pageNum", 90, 90), 1LL, 500LL));
  Json list = Json::array();
  for (std::size_t i = start; i < album->photos.size() && i < start + count; ++i)
    list.push_back(photo_entry(impl, *album, album->photos[i]));
  Json data = {{"photoList", list}, {"totalInAlbum", album->photos.size()}, {"topic", {{"id", album->id}}}};
  answer(req, res, Json{{"code", 0}, {"subcode", 0}, {"message", ""}, {"data", data}});
}

// Answers with the photo named by picKey and up to postNum photos that follow it in the album. Key
// alb0001_0004 with postNum 2 returns indexes 4, 5 and 6. An unknown key gives code 0 with an
// empty list.
void originals(SimState& impl, AlbumCounter& counter, const httplib::Request& req, httplib::Response& res) {
  if (auto refused = refusal(impl, counter, req)) return answer(req, res, *refused);
  const std::vector<SimAlbum> albums = albums_now(impl);
  const SimAlbum* album = find_album(albums, req.get_param_value("topicId"));
  if (!album || !album->readable)
    return answer(req, res, Json{{"code", -4009}, {"message", "对不起，您没有访问权限"}});
  const std::string key = req.get_param_value("picKey");
  const auto after = static_cast<std::size_t>(std::clamp(query_number(req, "postNum", 0, 0), 0LL, 500LL));
  Json list = Json::array();
  for (std::size_t i = 0; i < album->photos.size(); ++i) {
    if (album->photos[i].key != key) continue;
    for (std::size_t j = i; j < album->photos.size() && j <= i + after; ++j)
      list.push_back(original_entry(impl, *album, album->photos[j]));
    // Keys are unique within an album, so the search ends at the first match.
    break;
  }
  answer(req, res, Json{{"code", 0}, {"message", ""}, {"data", {{"photos", list}}}});
}

// Turns an album id into a number that stays the same between runs. The cast keeps bytes above 127
// from being negative where char is signed, and overflow simply wraps because the type is
// unsigned. The id "a" would give 7 * 131 + 97 = 1014.
std::uint64_t album_seed(const std::string& id) {
  std::uint64_t seed = 7;
  for (const char c : id) seed = seed * 131 + static_cast<unsigned char>(c);
  return seed;
}

void photo_file(SimState& impl, const httplib::Request& req, httplib::Response& res) {
  const std::string album = req.matches[1];
  const std::uint64_t index = std::stoull(req.matches[2]);
  // The route pattern admits exactly one of s, b or m here, so the first character exists.
  const char size = req.matches[3].str()[0];
  constexpr std::uint64_t kDrawings = 4;
  const std::uint64_t seed = album_seed(album);
  // The key names everything the drawing depends on: album seed, drawing number and size. Photos 2
  // and 6 of an album share drawing 2, so each album needs at most four drawings per size.
  const std::string key = "album:" + std::to_string(seed) + ":" + std::to_string(index % kDrawings) + size;
  const std::string drawn = impl.cached_image(
      key, [&] { return draw_picture(seed, index % kDrawings, size, PictureFormat::jpeg); });
  // The label tells apart photos that share a drawing. In size 's' (115), index 2 is labelled 135
  // and index 6 is labelled 175. The letters end in 5, 8 and 9 as numbers, so two sizes cannot
  // meet on one label within an album.
  auto bytes =
      std::make_shared<std::string>(label_jpeg(drawn, index * 10 + static_cast<std::uint64_t>(size)));
  if (size != 's') bytes->append(impl.options.albums.original_padding, '\0');
  // Served from the one copy: benchmarks ask for thousands of large originals.
  res.set_content_provider(
      bytes->size(), "image/jpeg", [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The lambda holds a shared pointer, so the bytes live until the response lets go of it.
        // The length is cut to what remains after the offset.
        return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
      });
}

void video_file(const httplib::Request& req, httplib::Response& res) {
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end at the first one, before any content.
  std::string bytes(
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0mp42isom",
      24);
  // The album and index from the path go into the body, so different videos have different
  // content.
  bytes += "moov video " + req.matches[1].str() + "/" + req.matches[2].str();
  bytes.append(4096, '\x11');
  res.set_content(bytes, "video/mp4");
}

}  // namespace

// Registers the three album requests and the two kinds of files. The handlers hold impl by
// reference, so it must outlive the server's use of them, while the counter is shared by the three
// request handlers and lives as long as they do.
void add_album_routes(httplib::Server& server, SimState& impl) {
  auto counter = std::make_shared<AlbumCounter>();
  // The server treats these paths as regular expressions, hence the escaped dots.
  const std::string prefix = R"(/proxy/domain/photo\.qzone\.qq\.com/fcgi-bin/)";
  server.Get(prefix + "fcg_list_album_v3",
             [&impl, counter](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) album_list(impl, *counter, req, res);
             });
  server.Get(prefix + "cgi_list_photo",
             [&impl, counter](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) photo_list(impl, *counter, req, res);
             });
  server.Get(prefix + "cgi_floatview_photo_list_v2",
             [&impl, counter](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) originals(impl, *counter, req, res);
             });
  // The three groups become matches 1 to 3 in photo_file, so their order and number must stay in
  // step with it.
  server.Get(R"(/album_pic/(\w+)/(\d+)/([sbm]))",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) photo_file(impl, req, res);
             });
  server.Get(R"(/album_video/(\w+)/(\d+))", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (impl.delay()) video_file(req, res);
  });
}

}  // namespace tessaly::sim
