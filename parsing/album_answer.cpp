// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/album_answer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "parsing/time_text.hpp"

namespace tessaly {

namespace {

using Json = nlohmann::json;

// Turns the body of an album answer into albums or photos. Each parse function strips a JSONP
// wrapper, parses the JSON and lets head_of judge the code; only an ok head leads on to the data
// object. The readers for one album or photo then fetch their fields through small helpers that
// give a default for a missing or mistyped value. The JSON document lives only inside the parse
// call, and the results are copies that outlive it.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_callback_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         c == '.';
}

// A text cut at `limit` bytes without splitting a character.
std::string cut(std::string text, std::size_t limit) {
  if (!utf8::is_valid(text)) text = utf8::decode_lossy(text);
  if (text.size() <= limit) return text;
  // Steps back to the first byte of a character, as a cut before a continuation byte would leave
  // half of one. With limit 4, two ASCII letters and a three-byte character are cut to 2 bytes.
  std::size_t end = limit;
  while (end > 0 && utf8::is_continuation(static_cast<unsigned char>(text[end]))) --end;
  text.resize(end);
  return text;
}

std::optional<long long> number_of(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Converting a double outside the range of long long is undefined, so large values are refused
    // before the cast. The cast drops the fraction: 3.7 becomes 3.
    if (!std::isfinite(d) || std::fabs(d) > 9e15) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be the number: "42" is read, "42px" is not. time_of relies on this to
    // tell "2020-05-01" from seconds.
    if (error == std::errc() && end == text.data() + text.size()) return n;
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return std::nullopt;
}

// The pointer refers into the document and is valid only as long as that is. Asking a value that
// is no object gives nullptr, so callers need not test the type first.
const Json* field(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

long long field_number(const Json& object, const char* name, long long fallback = 0) {
  const Json* value = field(object, name);
  if (!value) return fallback;
  return number_of(*value).value_or(fallback);
}

std::string field_text(const Json& object, const char* name, std::size_t limit = kAlbumNameLimit) {
  const Json* value = field(object, name);
  if (!value) return {};
  if (value->is_string()) return cut(value->get<std::string>(), limit);
  if (value->is_number_integer()) return std::to_string(value->get<long long>());
  return {};
}

// Only http(s) addresses are kept; anything else is no address.
std::string address(const Json& object, const char* name) {
  // Reading one byte past the limit makes an overlong address noticeable: 5000 ASCII bytes come
  // back as 4001 and are dropped, not shortened into a different address.
  std::string value = field_text(object, name, kAlbumAddressLimit + 1);
  if (value.size() > kAlbumAddressLimit) return {};
  const auto starts = [&](std::string_view prefix) { return value.compare(0, prefix.size(), prefix) == 0; };
  if (!starts("http://") && !starts("https://")) return {};
  for (const char c : value)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return {};
  return value;
}

// The earliest and latest moments a photo time may name (1990 to 2100).
constexpr long long kEarliest = 631152000;
constexpr long long kLatest = 4102444800;

std::optional<DateTime> time_of(const Json& object, const char* name) {
  const Json* value = field(object, name);
  if (!value) return std::nullopt;
  if (const auto seconds = number_of(*value)) {
    // Seconds out of range mean no time, so a 0 reads as none and not as 1970.
    if (*seconds < kEarliest || *seconds > kLatest) return std::nullopt;
    return local_from_unix(*seconds);
  }
  if (!value->is_string()) return std::nullopt;
  const std::string& written = value->get_ref<const std::string&>();
  // The length test has to come first, so that index 4 exists.
  if (written.size() < 10 || written.size() > 40 || written[4] != '-') return std::nullopt;
  return read_time_strings(written);
}

std::optional<Json> document(std::string_view body) {
  const auto json = album_json_text(body);
  if (!json) return std::nullopt;
  // With exceptions turned off, a syntax error yields a discarded value, which the next test turns
  // into nullopt.
  Json doc = Json::parse(json->begin(), json->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// No document leaves the kind at unreadable. A missing code counts as 0, but ok also needs a data
// object; the parse functions dereference data_of on the strength of that.
AnswerHead head_of(const std::optional<Json>& doc) {
  AnswerHead head;
  if (!doc) return head;
  head.code = field_number(*doc, "code", 0);
  head.message = field_text(*doc, "message");
  if (head.code == 0) {
    const Json* data = field(*doc, "data");
    head.kind = data && data->is_object() ? AnswerKind::ok : AnswerKind::unreadable;
  } else if (head.code == -10000) {
    head.kind = AnswerKind::throttled;
  } else if (head.code == -3000) {
    head.kind = AnswerKind::login_expired;
  } else if (head.code <= -4000 && head.code > -4100) {
    // Covers -4000 down to -4099: -4009 lands here, -4100 is refused.
    head.kind = AnswerKind::not_readable;
  } else {
    head.kind = AnswerKind::refused;
  }
  return head;
}

Album album_of(const Json& entry) {
  Album album;
  album.id = field_text(entry, "id", 200);
  album.name = field_text(entry, "name");
  album.description = field_text(entry, "desc", kAlbumTextLimit);
  album.created = time_of(entry, "createtime");
  album.last_upload = time_of(entry, "lastuploadtime");
  album.photo_count = std::max(0LL, field_number(entry, "total"));
  album.privacy = static_cast<int>(field_number(entry, "priv", 1));
  album.cover_url = address(entry, "pre");
  return album;
}

void add_albums(const Json* list, std::vector<Album>& albums) {
  if (!list || !list->is_array()) return;
  for (const Json& entry : *list) {
    Album album = album_of(entry);
    // This also skips entries that are not objects, since each of their fields reads as empty.
    if (!album.id.empty()) albums.push_back(std::move(album));
  }
}

// The flag is not the only sign: a vid or a usable address in video_info marks a video even when
// is_video is 0 or missing.
void read_video(const Json& entry, AlbumPhoto& photo) {
  photo.is_video = field_number(entry, "is_video") != 0;
  if (const Json* video = field(entry, "video_info"); video && video->is_object()) {
    photo.video_url = address(*video, "video_url");
    if (photo.video_url.empty()) photo.video_url = address(*video, "download_url");
    if (!field_text(*video, "vid").empty() || !photo.video_url.empty()) photo.is_video = true;
  }
}

AlbumPhoto photo_of(const Json& entry) {
  AlbumPhoto photo;
  photo.key = field_text(entry, "lloc", 200);
  if (photo.key.empty()) photo.key = field_text(entry, "picKey", 200);
  photo.name = field_text(entry, "name");
  photo.description = field_text(entry, "desc", kAlbumTextLimit);
  photo.uploaded = time_of(entry, "uploadtime");
  photo.shot = time_of(entry, "rawshoottime");
  if (!photo.shot) photo.shot = time_of(entry, "shoottime");
  // Clamped before the narrowing, so that a huge value cannot wrap in the int; -5 becomes 0.
  photo.width = static_cast<int>(std::clamp(field_number(entry, "width"), 0LL, 1000000LL));
  photo.height = static_cast<int>(std::clamp(field_number(entry, "height"), 0LL, 1000000LL));
  photo.url = address(entry, "url");
  photo.origin_url = address(entry, "origin_url");
  if (field_number(entry, "raw_upload") == 1) photo.raw_url = address(entry, "raw");
  read_video(entry, photo);
  return photo;
}

std::vector<AlbumPhoto> photos_in(const Json* list) {
  std::vector<AlbumPhoto> photos;
  if (!list || !list->is_array()) return photos;
  for (const Json& entry : *list) {
    AlbumPhoto photo = photo_of(entry);
    if (!photo.key.empty()) photos.push_back(std::move(photo));
  }
  return photos;
}

const Json* data_of(const std::optional<Json>& doc) {
  return doc ? field(*doc, "data") : nullptr;
}

}  // namespace

// The result is a view into `body`, which has to outlive it. Whether the inside really is JSON
// shows only when document() parses it.
std::optional<std::string_view> album_json_text(std::string_view body) {
  body = trimmed(body);
  if (body.empty()) return std::nullopt;
  if (body.front() == '{') return body;
  std::size_t i = 0;
  while (i < body.size() && is_callback_character(body[i])) ++i;
  if (i == 0) return std::nullopt;
  std::string_view rest = trimmed(body.substr(i));
  if (rest.empty() || rest.front() != '(') return std::nullopt;
  rest.remove_prefix(1);
  // The end is peeled from the outside in: cb({"code":0}); loses the semicolon, then any blanks,
  // then the bracket. The semicolon may be missing, the bracket may not.
  if (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  rest = trimmed(rest);
  if (rest.empty() || rest.back() != ')') return std::nullopt;
  rest.remove_suffix(1);
  return trimmed(rest);
}

AlbumListAnswer parse_album_list(std::string_view body) {
  const std::optional<Json> doc = document(body);
  AlbumListAnswer answer;
  answer.head = head_of(doc);
  if (answer.head.kind != AnswerKind::ok) return answer;
  const Json& data = *data_of(doc);
  // Albums are gathered from three places in this order, without a check for duplicates. A place
  // the answer lacks is a null pointer, which add_albums ignores.
  add_albums(field(data, "albumListModeSort"), answer.albums);
  if (const Json* classes = field(data, "albumListModeClass"); classes && classes->is_array())
    for (const Json& group : *classes) add_albums(field(group, "albumList"), answer.albums);
  add_albums(field(data, "albumList"), answer.albums);
  answer.total = field_number(data, "albumsInUser", -1);
  if (const Json* next = field(data, "nextPageStart"))
    if (const auto start = number_of(*next); start && *start >= 0) answer.next_start = start;
  return answer;
}

PhotoListAnswer parse_photo_list(std::string_view body) {
  const std::optional<Json> doc = document(body);
  PhotoListAnswer answer;
  answer.head = head_of(doc);
  if (answer.head.kind != AnswerKind::ok) return answer;
  const Json& data = *data_of(doc);
  answer.photos = photos_in(field(data, "photoList"));
  answer.total = field_number(data, "totalInAlbum", -1);
  return answer;
}

OriginalsAnswer parse_originals(std::string_view body) {
  const std::optional<Json> doc = document(body);
  OriginalsAnswer answer;
  answer.head = head_of(doc);
  if (answer.head.kind != AnswerKind::ok) return answer;
  answer.photos = photos_in(field(*data_of(doc), "photos"));
  return answer;
}

}  // namespace tessaly
