// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/posts_answer.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>

#include "core/utf8.hpp"

namespace tessaly {

namespace {

using nlohmann::json;

// Turns the service's JSON or JSONP answers about posts into typed records. Each read function
// first calls open_answer, which unwraps the body, parses it and sets the status; only an ok
// answer yields a root object to read from. Post, picture, comment and reply readers then build on
// small field readers that give an empty or missing value for a field of the wrong type. Posts and
// comments without a usable id are removed and added to the answer's dropped count, which is
// passed down by reference.
constexpr std::size_t kAddressLimit = 2048;
constexpr std::size_t kListLimit = 1000;  // records of one kind read from one answer

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Line breaks kept (CR LF and CR become LF), tabs kept, other controls dropped.
std::string clean_text(const std::string& raw, std::size_t limit = kPostTextLimit) {
  std::string out;
  out.reserve(std::min(raw.size(), limit));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c >= 0x20 || c == '\n' || c == '\t') {
      if (c != 0x7F) out += static_cast<char>(c);
    }
  }
  if (out.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && utf8::is_continuation(static_cast<unsigned char>(out[cut]))) --cut;
    out.resize(cut);
  }
  return out;
}

const json* field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // A JSON null is treated like a missing key, so callers need no separate test for it.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text_of(const json& object, const char* key) {
  const json* value = field(object, key);
  if (!value) return {};
  if (value->is_string()) return clean_text(value->get_ref<const std::string&>());
  // Whole numbers are spelled out, so an id sent as 123 reads like "123". Fractions, booleans and
  // nested values give empty text.
  if (value->is_number_integer() || value->is_number_unsigned()) return value->dump();
  return {};
}

std::optional<long long> number_of(const json& object, const char* key) {
  const json* value = field(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<long long>();
  if (value->is_number_unsigned()) {
    const auto n = value->get<unsigned long long>();
    if (n <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return static_cast<long long>(n);
    return std::nullopt;
  }
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // Below 9e15 a double still holds whole numbers exactly (the bound is 2^53, about 9.007e15); a
    // fraction is cut off.
    if (std::isfinite(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    // Eighteen characters, the sign included, keep the sum below 10^18, so the loop cannot
    // overflow a long long. A lone "-" has no digits and is refused.
    if (s.empty() || s == "-" || s.size() > 18) return std::nullopt;
    long long n = 0;
    for (std::size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      n = n * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -n : n;
  }
  return std::nullopt;
}

bool flag_of(const json& object, const char* key) {
  const json* value = field(object, key);
  if (value && value->is_boolean()) return value->get<bool>();
  const auto n = number_of(object, key);
  // Numeric strings count as well: 1 and "1" are true, while 0, "0" and a word such as "true" are
  // false.
  return n && *n != 0;
}

// An id the archive and file names can hold: ASCII letters, digits, '_' and '-'.
std::string id_of(const json& object, const char* key) {
  std::string raw = text_of(object, key);
  // An id that is too long or holds a foreign character is given up as a whole; a shortened one
  // could name another record.
  if (raw.empty() || raw.size() > kPostIdLimit) return {};
  for (const char c : raw)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
      return {};
  return raw;
}

std::string address_of(const json& object, const char* key) {
  const json* value = field(object, key);
  // text_of would also spell out a number, which is no address, so only strings go on.
  if (!value || !value->is_string()) return {};
  std::string raw = text_of(object, key);
  if (raw.size() > kAddressLimit) return {};
  // A space, tab or line break voids the address. clean_text keeps those three, so they have to be
  // caught here.
  for (const char c : raw)
    if (static_cast<unsigned char>(c) <= 0x20) return {};
  return raw;
}

std::string first_address(const json& object, std::initializer_list<const char*> keys) {
  // Tries the keys in the order given, and one whose address was refused counts as missing.
  for (const char* key : keys)
    if (std::string found = address_of(object, key); !found.empty()) return found;
  return {};
}

template <typename Read>
auto array_of(const json& object, const char* key, Read read) {
  // The element type is whatever read returns; the call inside decltype is not evaluated.
  std::vector<decltype(read(json{}))> out;
  const json* value = field(object, key);
  if (!value || !value->is_array()) return out;
  for (const json& entry : *value) {
    // The limit counts records kept, so entries that are no objects are skipped without using it
    // up.
    if (out.size() >= kListLimit) break;
    if (entry.is_object()) out.push_back(read(entry));
  }
  return out;
}

PostPicture picture_of(const json& p) {
  // The three addresses are filled by position and must follow the member order of PostPicture.
  // Each has a second key to fall back on.
  return {first_address(p, {"s_url", "url1"}), first_address(p, {"url2", "b_url"}),
          first_address(p, {"o_url", "url3"})};
}

std::vector<PostPicture> pictures_of(const json& object, const char* key) {
  std::vector<PostPicture> pictures = array_of(object, key, picture_of);
  // An entry whose best() is empty is no use as a picture, and removing it here keeps it out of
  // the picture count in post_of.
  std::erase_if(pictures, [](const PostPicture& p) { return p.best().empty(); });
  return pictures;
}

PostReply reply_of(const json& r) {
  return {id_of(r, "tid"), id_of(r, "uin"), text_of(r, "name"), text_of(r, "content"),
          number_of(r, "create_time")};
}

PostComment comment_of(const json& c) {
  // The members are set by position, so this order must match PostComment. Replies are read one
  // level deep, from "list_3".
  PostComment comment{id_of(c, "tid"),
                      id_of(c, "uin"),
                      text_of(c, "name"),
                      text_of(c, "content"),
                      number_of(c, "create_time"),
                      pictures_of(c, "pic"),
                      array_of(c, "list_3", reply_of)};
  // The second time field is consulted only when "create_time" gave no number.
  if (!comment.time) comment.time = number_of(c, "createTime2");
  return comment;
}

std::vector<PostComment> comments_of(const json& object, const char* key, std::size_t& dropped) {
  std::vector<PostComment> comments = array_of(object, key, comment_of);
  // A comment without a usable id is removed but counted, so the caller can tell that the list is
  // short.
  dropped +=
      static_cast<std::size_t>(std::erase_if(comments, [](const PostComment& c) { return c.id.empty(); }));
  return comments;
}

PostRecord post_of(const json& m, std::size_t& dropped) {
  PostRecord post;
  post.tid = id_of(m, "tid");
  post.created_time = number_of(m, "created_time");
  post.content = text_of(m, "content");
  post.cut = flag_of(m, "has_more_con");
  // A missing count reads as 0 and a negative one is raised to 0.
  post.comment_count = std::max(0LL, number_of(m, "cmtnum").value_or(0));
  post.pictures = pictures_of(m, "pic");
  // Needs the pictures read above. The total is never below the number at hand: no "pictotal" with
  // 3 pictures gives 3, while 12 with 9 pictures stays 12.
  post.picture_total =
      std::max<long long>(number_of(m, "pictotal").value_or(0), static_cast<long long>(post.pictures.size()));
  post.comments = comments_of(m, "commentlist", dropped);
  const json* rt = field(m, "rt_con");
  const std::string rt_tid = id_of(m, "rt_tid");
  // Either sign is enough for a forward: a non-null "rt_con" or a usable id of the forwarded post.
  // Its content stays empty when only the id is there.
  if (rt || !rt_tid.empty()) {
    PostForward forward{
        rt_tid, id_of(m, "rt_uin"), text_of(m, "rt_uinname"), {}, flag_of(m, "rt_has_more_con")};
    if (rt && rt->is_object()) forward.content = text_of(*rt, "content");
    // "rt_con" may be the text itself instead of an object that holds it.
    if (rt && rt->is_string()) forward.content = clean_text(rt->get_ref<const std::string&>());
    post.forward = std::move(forward);
  }
  return post;
}

// The JSON object of an answer and its status by `code`.
template <typename Answer>
std::optional<json> open_answer(const std::string& body, Answer& answer) {
  const std::optional<std::string> text = unwrap_jsonp(body);
  json root = text ? json::parse(*text, nullptr, false) : json();
  // The three tests cover a body with no JSON in it, broken JSON, and valid JSON that is no
  // object.
  if (!text || root.is_discarded() || !root.is_object()) {
    answer.status = PostsStatus::failed;
    answer.problem = "服务返回的内容不是预期的 JSON";
    return std::nullopt;
  }
  // An answer without a readable code counts as success, because 0 is the ok case below.
  const long long code = number_of(root, "code").value_or(0);
  switch (code) {
    case 0:
      answer.status = PostsStatus::ok;
      return root;
    case -10000:
      answer.status = PostsStatus::throttled;
      answer.problem = "服务繁忙（使用人数过多）";
      return std::nullopt;
    case -3000:
      answer.status = PostsStatus::login_expired;
      answer.problem = "登录已失效";
      return std::nullopt;
    case -4009:
      answer.status = PostsStatus::no_permission;
      answer.problem = "没有权限（私密说说）";
      return std::nullopt;
    default:
      answer.status = PostsStatus::failed;
      answer.problem = "服务返回错误 " + std::to_string(code);
      return std::nullopt;
  }
}

}  // namespace

// Finds the JSON text without parsing it: begin and end close in on the body, and name moves to
// the '(' of a callback. The result may be empty, as for "cb()", and then fails in the parser.
std::optional<std::string> unwrap_jsonp(const std::string& body) {
  std::size_t begin = 0, end = body.size();
  while (begin < end && is_space(body[begin])) ++begin;
  while (end > begin && is_space(body[end - 1])) --end;
  if (begin == end) return std::nullopt;
  if (body[begin] == '{') return body.substr(begin, end - begin);
  std::size_t name = begin;
  while (name < end && (std::isalnum(static_cast<unsigned char>(body[name])) || body[name] == '_' ||
                        body[name] == '$' || body[name] == '.'))
    ++name;
  // The '(' must follow the name directly, and a call without a name is refused.
  if (name == begin || name >= end || body[name] != '(') return std::nullopt;
  if (body[end - 1] == ';') --end;
  while (end > name && is_space(body[end - 1])) --end;
  // Makes sure that the ')' is not missing and lies behind the '(', so the length below cannot
  // wrap: "cb(" has end 3 and name 2 and is refused.
  if (end <= name + 1 || body[end - 1] != ')') return std::nullopt;
  // For "cb({});" name is 2 and end is 6 once the ';' is gone, so 2 characters from index 3 are
  // returned: "{}".
  return body.substr(name + 1, end - name - 2);
}

PostsListAnswer read_posts_list(const std::string& body) {
  PostsListAnswer answer;
  const std::optional<json> root = open_answer(body, answer);
  if (!root) return answer;
  answer.total = number_of(*root, "total");
  // The lambda hands the answer's own counter to post_of, so comments dropped inside the posts and
  // the posts dropped below add up in one number.
  answer.posts = array_of(*root, "msglist", [&answer](const json& m) { return post_of(m, answer.dropped); });
  answer.dropped += static_cast<std::size_t>(
      std::erase_if(answer.posts, [](const PostRecord& p) { return p.tid.empty(); }));
  return answer;
}

PostDetailAnswer read_post_detail(const std::string& body) {
  PostDetailAnswer answer;
  const std::optional<json> root = open_answer(body, answer);
  if (!root) return answer;
  // In a detail answer the root object is itself the post, not a list entry.
  PostRecord post = post_of(*root, answer.dropped);
  // There is no list to drop the post from, so an unusable id turns an answer already marked ok
  // into a failed one.
  if (post.tid.empty()) {
    answer.status = PostsStatus::failed;
    answer.problem = "服务返回的说说没有可用的编号";
    return answer;
  }
  answer.post = std::move(post);
  return answer;
}

PostPicturesAnswer read_post_pictures(const std::string& body) {
  PostPicturesAnswer answer;
  const std::optional<json> root = open_answer(body, answer);
  // On failure the list stays empty, and status and problem tell why.
  if (root) answer.pictures = pictures_of(*root, "pic");
  return answer;
}

PostCommentsAnswer read_post_comments(const std::string& body) {
  PostCommentsAnswer answer;
  const std::optional<json> root = open_answer(body, answer);
  if (!root) return answer;
  // The total is the service's own figure and may differ from the number of comments returned
  // here.
  answer.total = number_of(*root, "cmtnum");
  answer.comments = comments_of(*root, "commentlist", answer.dropped);
  return answer;
}

}  // namespace tessaly
