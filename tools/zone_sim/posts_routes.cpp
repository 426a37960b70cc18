// SPDX-License-Identifier: GPL-3.0-or-later
// The 说说 endpoints: the list, a post's whole text, its pictures beyond
// nine, its comments page by page; with private posts (-4009), throttling
// (-10000) and an expiring login (-3000) as PostsOptions asks.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "tools/zone_sim/posts_generator.hpp"
#include "tools/zone_sim/query_number.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

using nlohmann::json;

// Answers four endpoints from two lists of posts that are built once, when the routes are added.
// Each request goes through serve, which waits, lets refusal count it and perhaps replace its
// answer, picks the list for the current login and wraps the JSON. The list endpoint shortens
// posts, and the other three look up one post by its tid through about_post to give what was left
// out. Refusals and errors are ordinary JSON bodies with a negative code, not HTTP errors.
const std::string kScriptType = "application/x-javascript; charset=utf-8";

// Shared by the four handlers. The lists do not change after make_views and are read without a
// lock, while the mutex guards the two counters.
struct PostsServing {
  // What a login sees: made once, since every request reads them.
  std::vector<SimPost> first_login, later_logins;
  std::mutex mutex;
  int requests = 0;   // every 说说 request so far
  int throttled = 0;  // refusals given
};

// The width and height are fixed values, the same for every picture whatever its largest size is.
json picture_json(const SimPicture& p) {
  return {{"url1", p.small}, {"url2", p.medium}, {"url3", p.large}, {"width", 800}, {"height", 600}};
}

json comment_picture_json(const SimPicture& p) {
  return {{"s_url", p.small}, {"b_url", p.large}};
}

// The uins must be numeric text, since std::stoll throws on anything else.
json comment_json(const SimComment& c, const std::string& owner_uin, const std::string& owner_nick) {
  json replies = json::array();
  // Replies are numbered from 1 by the array's size before each one is added.
  for (const SimReply& r : c.replies)
    replies.push_back({{"tid", replies.size() + 1},
                       {"uin", std::stoll(r.uin.empty() ? owner_uin : r.uin)},
                       {"name", r.uin.empty() ? owner_nick : r.name},
                       {"content", r.content},
                       {"create_time", r.time}});
  json out = {{"tid", c.id},          {"uin", std::stoll(c.uin)}, {"name", c.name},
              {"content", c.content}, {"create_time", c.time},    {"reply_num", c.replies.size()},
              {"list_3", replies}};
  // The pic key is left out altogether when a comment has no pictures.
  if (!c.pictures.empty()) {
    json pics = json::array();
    for (const SimPicture& p : c.pictures) pics.push_back(comment_picture_json(p));
    out["pic"] = pics;
  }
  return out;
}

// With `whole` unset, a cut post gives its beginning and has_more_con 1, and pictures stop at
// list_pictures. With it set, both limits are lifted.
json post_json(const SimPost& post, bool whole, const SimState& impl) {
  const std::string& uin = impl.options.uin;
  json out = {{"tid", post.tid},
              {"uin", std::stoll(uin)},
              {"name", impl.options.nick},
              {"created_time", post.created_time},
              {"cmtnum", post.comments.size()},
              {"content", whole || !post.cut ? post.content : cut_text(post.content)},
              {"has_more_con", whole || !post.cut ? 0 : 1},
              {"pictotal", post.pictures.size()}};
  json pics = json::array();
  // A post of 12 pictures lists 9 while pictotal still says 12, which tells a client to ask for
  // the rest.
  for (std::size_t i = 0; i < post.pictures.size() && (whole || i < list_pictures); ++i)
    pics.push_back(picture_json(post.pictures[i]));
  if (!pics.empty()) out["pic"] = pics;
  json comments = json::array();
  // This limit holds for the whole form too; cmtnum gives the full count, and the comments
  // endpoint pages through them.
  for (std::size_t i = 0; i < post.comments.size() && i < list_comments; ++i)
    comments.push_back(comment_json(post.comments[i], uin, impl.options.nick));
  // A post without comments answers null here, not an empty array.
  out["commentlist"] = comments.empty() ? json(nullptr) : comments;
  if (!post.rt_tid.empty()) {
    out["rt_tid"] = post.rt_tid;
    out["rt_uin"] = std::stoll(post.rt_uin);
    out["rt_uinname"] = post.rt_name;
    out["rt_con"] = {{"content", post.rt_content}};
    out["rt_has_more_con"] = 0;
  }
  return out;
}

std::string wrap(const json& body, const httplib::Request& req) {
  const std::string text = body.dump();
  // Only format=json gives the bare body; without it the same text is wrapped in a callback call.
  return req.get_param_value("format") == "json" ? text : "_Callback(" + text + ");";
}

json error_json(int code, const std::string& message) {
  return {{"code", code}, {"subcode", code}, {"message", message}, {"default", 0}};
}

// The posts each login sees: the newest hidden before the second login,
// and afterwards one comment more and some deleted where asked.
void make_views(const PostsOptions& options, std::vector<SimPost> all, PostsServing& serving) {
  const std::size_t hidden = std::min(options.new_on_second_login, all.size());
  // Copied before the changes below, so the first login sees neither the extra comment nor the
  // deletions.
  serving.first_login.assign(all.begin() + static_cast<std::ptrdiff_t>(hidden), all.end());
  if (options.commented_on_second_login) {
    // The option counts from the first visible post of the first login, so the hidden ones are
    // added: with 2 new posts, place 0 is index 2 of the full list. An index past the end adds
    // nothing.
    const std::size_t at = *options.commented_on_second_login + options.new_on_second_login;
    if (at < all.size()) {
      SimPost& post = all[at];
      post.comments.push_back({static_cast<long long>(post.comments.size() + 1),
                               "10003",
                               "老周",
                               "新的评论",
                               post.created_time + 86400,
                               {},
                               {}});
    }
  }
  std::vector<std::size_t> removed = options.removed_on_second_login;
  // Erasing from the highest index down keeps the lower ones valid, and dropping duplicates stops
  // a second erase from hitting the next post. Places 1, 4 and 4 become 4, then 1. The comment is
  // added earlier, while the indices still match the full list.
  std::sort(removed.rbegin(), removed.rend());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  for (const std::size_t at : removed)
    if (at < all.size()) all.erase(all.begin() + static_cast<std::ptrdiff_t>(at));
  serving.later_logins = std::move(all);
}

const std::vector<SimPost>& visible_posts(const SimState& impl, const PostsServing& serving) {
  // The lock covers only the reading of impl.logins. The returned reference stays usable after it,
  // because the lists no longer change.
  std::lock_guard lock(impl.mutex);
  return impl.logins > 1 ? serving.later_logins : serving.first_login;
}

// The answer that replaces this request's (login, expiry, throttling), if any.
std::optional<json> refusal(SimState& impl, PostsServing& serving, const httplib::Request& req) {
  const PostsOptions& options = impl.options.posts;
  std::lock_guard lock(serving.mutex);
  // Counted before any check, so refused requests also move the count towards the expiry and
  // throttling thresholds.
  const int n = ++serving.requests;
  // Comes before throttling, so a request without a valid session does not use up a refusal. Once
  // the expiry number is reached, every later request fails as well.
  if (!session_ok(impl, req) || (options.expire_from_request && n >= *options.expire_from_request))
    return error_json(-3000, "请先登录空间");
  // From request 5 with 3 refusals, requests 5, 6 and 7 are refused and 8 passes, provided that
  // the session holds. A negative number of refusals never runs out.
  if (options.throttle_from_request && n >= *options.throttle_from_request &&
      (options.throttle_refusals < 0 || serving.throttled < options.throttle_refusals)) {
    ++serving.throttled;
    return error_json(-10000, "使用人数过多，请稍后再试");
  }
  return std::nullopt;
}

// The pointer refers into the given list and is valid as long as that list is unchanged; null
// means that no post has this tid.
const SimPost* find_post(const std::vector<SimPost>& posts, const std::string& tid) {
  const auto it = std::find_if(posts.begin(), posts.end(), [&tid](const SimPost& p) { return p.tid == tid; });
  return it == posts.end() ? nullptr : &*it;
}

json list_answer(const SimState& impl, const std::vector<SimPost>& posts, const httplib::Request& req) {
  const long long pos = std::max(0LL, query_number(req, "pos", 0, 0));
  // A page holds 1 to 20 posts, whatever number is asked for.
  const long long num = std::clamp(query_number(req, "num", 20, 20), 1LL, 20LL);
  json list = json::array();
  // A pos at or past the end runs no step, so msglist is null while total still gives the full
  // count.
  for (long long i = pos; i < pos + num && i < static_cast<long long>(posts.size()); ++i)
    list.push_back(post_json(posts[static_cast<std::size_t>(i)], false, impl));
  return {{"code", 0},
          {"subcode", 0},
          {"message", ""},
          {"total", posts.size()},
          {"msglist", list.empty() ? json(nullptr) : list},
          {"num", num}};
}

// Pages like list_answer, but an empty page is an empty array here. Of 25 comments, start 20 gives
// the last 5.
json comments_answer(const SimState& impl, const SimPost& post, const httplib::Request& req) {
  const long long start = std::max(0LL, query_number(req, "start", 0, 0));
  const long long num = std::clamp(query_number(req, "num", 20, 20), 1LL, 20LL);
  json list = json::array();
  for (long long i = start; i < start + num && i < static_cast<long long>(post.comments.size()); ++i)
    list.push_back(
        comment_json(post.comments[static_cast<std::size_t>(i)], impl.options.uin, impl.options.nick));
  return {{"code", 0}, {"message", ""}, {"cmtnum", post.comments.size()}, {"commentlist", list}};
}

using Answer = std::function<json(const std::vector<SimPost>&, const httplib::Request&)>;

void serve(SimState& impl, PostsServing& serving, const httplib::Request& req, httplib::Response& res,
           const Answer& answer) {
  if (!impl.delay()) return;
  const std::optional<json> refused = refusal(impl, serving, req);
  // The view is chosen anew for each request, so a second login changes the answers without
  // rebuilding anything. It is not looked up when the request is refused.
  res.set_content(wrap(refused ? *refused : answer(visible_posts(impl, serving), req), req), kScriptType);
}

// A post's own answer, or -4009 for a private one and -1 for an unknown one.
json about_post(const std::vector<SimPost>& posts, const std::string& tid,
                const std::function<json(const SimPost&)>& make) {
  const SimPost* post = find_post(posts, tid);
  if (!post) return error_json(-1, "说说不存在");
  // Checked before make runs, so a private post yields only the error on every endpoint that goes
  // through here.
  if (post->is_private) return error_json(-4009, "没有权限访问");
  return make(*post);
}

std::string tid_of_topic(const std::string& topic) {
  // Drops everything up to the first underscore: "10001_1p100020" gives "1p100020". A topic
  // without one is taken as the tid itself.
  const auto underscore = topic.find('_');
  return underscore == std::string::npos ? topic : topic.substr(underscore + 1);
}

}  // namespace

void add_posts_routes(httplib::Server& server, SimState& impl) {
  // Each handler holds a copy of this pointer, so the lists live as long as the routes do; impl is
  // held by reference and must outlive them.
  auto serving = std::make_shared<PostsServing>();
  // Keeps the feed alive while generate_posts reads it, as PostsSource holds only a reference. The
  // finished posts own copies of their strings.
  const std::shared_ptr<const FeedVersion> first = impl.timeline->at_login(1);
  make_views(impl.options.posts,
             generate_posts(impl.options.posts, {first->feed, impl.options.uin, impl.origin,
                                                 impl.options.feed.seed, impl.options.pictures}),
             *serving);
  // The middle part matches any single path segment, so one pattern covers whatever domain the
  // client names there.
  const std::string base = R"(/proxy/domain/[^/]+/cgi-bin/)";
  server.Get(base + "emotion_cgi_msglist_v6",
             [&impl, serving](const httplib::Request& req, httplib::Response& res) {
               serve(impl, *serving, req, res,
                     [&impl](const auto& posts, const auto& r) { return list_answer(impl, posts, r); });
             });
  server.Get(base + "emotion_cgi_msgdetail_v6",
             [&impl, serving](const httplib::Request& req, httplib::Response& res) {
               serve(impl, *serving, req, res, [&impl](const auto& posts, const auto& r) {
                 return about_post(posts, r.get_param_value("tid"), [&impl](const SimPost& post) {
                   json out = post_json(post, true, impl);
                   // post_json sets no code, because in a list the code belongs to the outer
                   // answer; here the post is the answer itself.
                   out["code"] = 0;
                   return out;
                 });
               });
             });
  server.Get(base + "emotion_cgi_get_pics_v6",
             [&impl, serving](const httplib::Request& req, httplib::Response& res) {
               serve(impl, *serving, req, res, [](const auto& posts, const auto& r) {
                 return about_post(posts, r.get_param_value("tid"), [](const SimPost& post) {
                   json pics = json::array();
                   // All pictures are given, without the limit of nine, and in the order of the
                   // list.
                   for (const SimPicture& p : post.pictures) pics.push_back(picture_json(p));
                   return json{{"code", 0}, {"pic", pics}, {"pictotal", post.pictures.size()}};
                 });
               });
             });
  server.Get(base + "emotion_cgi_getcmtreply_v6", [&impl, serving](const httplib::Request& req,
                                                                   httplib::Response& res) {
    serve(impl, *serving, req, res, [&impl](const auto& posts, const auto& r) {
      // The topicId is reduced to a tid before the lookup. The inner lambda may hold r by
      // reference, because about_post calls it before returning.
      return about_post(posts, tid_of_topic(r.get_param_value("topicId")),
                        [&impl, &r](const SimPost& post) { return comments_answer(impl, post, r); });
    });
  });
}

}  // namespace tessaly::sim
