// SPDX-License-Identifier: GPL-3.0-or-later
// The blogs: get_abs (the list), blog_output_data (a blog's page, 403
// without a Referer from the space), get_comment_list, and the pictures.
#include <nlohmann/json.hpp>

#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/query_number.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// Answers for the list, a blog's page and its comments all come from one shared BlogScript, which
// each of those three handlers locks before it counts the request and builds the answer. The
// helpers take no lock themselves and hand around references and pointers into script.blogs, so
// they may run only while the handler holds the mutex. Only page requests advance the counter that
// both fault thresholds read, so the list and the comments start failing as a result of earlier
// page requests. Pictures depend on the URL alone and leave the script untouched.
const char* kJsonp = "application/x-javascript; charset=utf-8";

std::string jsonp(const nlohmann::json& answer) {
  return "_Callback(" + answer.dump() + ");";
}

const nlohmann::json kThrottled = {{"code", -10000}, {"message", "使用人数过多，请稍后再试"}};
const nlohmann::json kLogin = {{"code", -3000}, {"message", "请先登录"}};

// The comparison is strict and page_answer counts its own request first: with a limit of 2, pages
// one and two are served and the third is throttled. expired() below counts the same way.
bool throttled(const BlogScript& script) {
  return script.throttle_after_pages && script.page_requests > *script.throttle_after_pages;
}

bool expired(const BlogScript& script) {
  return script.expire_after_pages && script.page_requests > *script.expire_after_pages;
}

// The pointer leads into script.blogs, so it holds only under the lock and until the vector
// changes. It is null for an unknown id, and the first match wins if an id occurs twice.
const SimBlog* find_blog(const BlogScript& script, const std::string& id) {
  for (const SimBlog& blog : script.blogs)
    if (blog.id == id) return &blog;
  return nullptr;
}

std::string list_answer(const SimState& impl, const BlogScript& script, const httplib::Request& req) {
  // Login comes before throttling, so once both thresholds are passed the list answers -3000.
  if (!session_ok(impl, req) || expired(script)) return jsonp(kLogin);
  if (throttled(script)) return jsonp(kThrottled);
  // Odd values are pulled into range instead of refused. With 20 blogs, pos=15 and num=15 the loop
  // stops at min(20, 30) and lists five; a pos past the end gives an empty list with code 0.
  const long long pos = std::max(0LL, query_number(req, "pos", 0, -1));
  const long long num = std::clamp(query_number(req, "num", 15, -1), 1LL, 100LL);
  nlohmann::json list = nlohmann::json::array();
  const auto total = static_cast<long long>(script.blogs.size());
  for (long long i = pos; i < std::min(total, pos + num); ++i) {
    const SimBlog& b = script.blogs[i];
    // Ids are kept as text but sent as numbers, so a script's ids must be decimal: std::stoll
    // throws on anything it can't read as a number.
    list.push_back({{"blogId", std::stoll(b.id)},
                    {"title", b.title},
                    {"pubTime", b.pubtime},
                    {"cate", b.category},
                    {"commentNum", b.comments.size()}});
  }
  return jsonp({{"code", 0}, {"data", {{"totalNum", total}, {"list", list}}}});
}

// Takes the body by value, so the script's copy keeps its placeholder. The search resumes behind
// the inserted origin and never looks at replaced text again.
std::string with_origin(std::string html, const std::string& origin) {
  const std::string mark = "{pictures}";
  for (auto at = html.find(mark); at != std::string::npos; at = html.find(mark, at + origin.size()))
    html.replace(at, mark.size(), origin);
  return html;
}

void page_answer(const SimState& impl, BlogScript& script, const httplib::Request& req,
                 httplib::Response& res) {
  // Counted before any check, so a page refused with 403 also moves the script towards its
  // thresholds.
  ++script.page_requests;
  const std::string referer = req.get_header_value("Referer");
  // The slash after the uin matters: without it a Referer for 1234 would pass as one for 123.
  if (!referer.starts_with(impl.endpoints.profile_host + "/" + impl.options.uin + "/")) {
    ++script.refused;
    res.status = 403;
    res.set_content("<html><body>403 Forbidden</body></html>", "text/html");
    return;
  }
  // A missing session, an expired login and an unknown blogid all end as a null pointer and share
  // the -3000 answer below. Throttling is tested ahead of them there, so here -10000 wins when
  // both apply.
  const SimBlog* blog =
      session_ok(impl, req) && !expired(script) ? find_blog(script, req.get_param_value("blogid")) : nullptr;
  if (throttled(script) || !blog) {
    res.set_content(jsonp(throttled(script) ? kThrottled : kLogin), kJsonp);
    return;
  }
  const nlohmann::json data = {{"data",
                                {{"blogid", std::stoll(blog->id)},
                                 {"title", blog->title},
                                 {"pubtime", blog->pubtime},
                                 {"category", blog->category},
                                 {"html", with_origin(blog->html, impl.origin)}}}};
  // Success is an HTML page that assigns the data to a script variable, while the two error
  // answers above are JSONP, so a client has to tell the two forms apart.
  res.set_content("<!DOCTYPE html><html><head><script type=\"text/javascript\">\nvar g_oBlogData=" +
                      data.dump() + ";\n</script></head><body></body></html>",
                  "text/html; charset=utf-8");
}

std::string comments_answer(const SimState& impl, const BlogScript& script, const httplib::Request& req) {
  if (!session_ok(impl, req) || expired(script)) return jsonp(kLogin);
  if (throttled(script)) return jsonp(kThrottled);
  const std::string topic = req.get_param_value("topicId");
  const std::string prefix = impl.options.uin + "_";
  // A topicId is the space's uin, an underscore and the blog id: for uin 123456, "123456_7" looks
  // up blog "7". A different uin or an unknown id gives -4009.
  const SimBlog* blog = topic.starts_with(prefix) ? find_blog(script, topic.substr(prefix.size())) : nullptr;
  if (!blog) return jsonp({{"code", -4009}, {"message", "日志不存在"}});
  const long long start = std::max(0LL, query_number(req, "start", 0, -1));
  const long long num = std::clamp(query_number(req, "num", 50, -1), 1LL, 100LL);
  nlohmann::json list = nlohmann::json::array();
  const auto total = static_cast<long long>(blog->comments.size());
  for (long long i = start; i < std::min(total, start + num); ++i) {
    const SimBlogComment& c = blog->comments[i];
    list.push_back(
        {{"poster", {{"id", c.uin}, {"name", c.nick}}}, {"content", c.content}, {"postTime", c.time}});
  }
  return jsonp({{"code", 0}, {"data", {{"total", total}, {"comments", list}}}});
}

}  // namespace

// The handlers keep a reference to `impl`, which must therefore outlive the server's use of them.
void add_blog_routes(httplib::Server& server, SimState& impl) {
  const std::string base = R"(/proxy/domain/([^/]+)/cgi-bin/blognew/)";
  server.Get(base + "get_abs", [&impl](const httplib::Request& req, httplib::Response& res) {
    // Called before the lock is taken, so time spent here doesn't block other requests or a test
    // that is changing the script. On false the handler leaves without setting a body.
    if (!impl.delay()) return;
    BlogScript& script = *impl.options.blogs;
    const std::lock_guard lock(script.mutex);
    ++script.list_requests;
    res.set_content(list_answer(impl, script, req), kJsonp);
  });
  server.Get(base + "blog_output_data", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (!impl.delay()) return;
    BlogScript& script = *impl.options.blogs;
    const std::lock_guard lock(script.mutex);
    page_answer(impl, script, req, res);
  });
  server.Get(base + "get_comment_list", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (!impl.delay()) return;
    BlogScript& script = *impl.options.blogs;
    const std::lock_guard lock(script.mutex);
    ++script.comment_requests;
    res.set_content(comments_answer(impl, script, req), kJsonp);
  });
  server.Get(R"(/blogpic/(\d+)/(\d+)\.png)", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (!impl.delay()) return;
    // Blog 3, picture 2 gives seed 302. Seeds stay distinct while picture numbers are below 100,
    // and the seed is also the cache key, so equal seeds share one image.
    const std::uint64_t seed = std::stoull(req.matches[1]) * 100 + std::stoull(req.matches[2]);
    res.set_content(
        impl.cached_image("blogpic" + std::to_string(seed), [seed] { return picture_png(seed, 64, 48); }),
        "image/png");
  });
}

}  // namespace tessaly::sim
