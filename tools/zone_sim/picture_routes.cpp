// SPDX-License-Identifier: GPL-3.0-or-later
// Avatars and feed pictures.
#include "tools/zone_sim/images.hpp"
#include "tools/zone_sim/sim_state.hpp"

namespace tessaly::sim {

namespace {

// Serves avatars and feed pictures as generated images, the latter under two path forms, one per
// format. A route first waits on impl.delay(), then asks impl.cached_image for the bytes under a
// key, passing a callback that draws them. Sizes that the options declare missing are answered
// with 404 before any drawing.
void picture(SimState& impl, PictureFormat format, const httplib::Request& req, httplib::Response& res) {
  const std::uint64_t seed = std::stoull(req.matches[1]);
  const std::uint64_t id = std::stoull(req.matches[2]);
  const char size = req.matches[3].str()[0];
  if (picture_missing(impl.options.pictures, id, size)) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  const bool jpeg = format == PictureFormat::jpeg;
  const int distinct = impl.options.pictures.distinct_images;
  // With 10 distinct images, id 23 shares drawing 3. The missing check above still uses the real
  // id.
  const std::uint64_t drawing = distinct > 0 ? id % static_cast<std::uint64_t>(distinct) : id;
  // Holds everything the bytes depend on; leaving out size or format would mix up different
  // images.
  const std::string key =
      "pic:" + std::to_string(seed) + ":" + std::to_string(drawing) + size + (jpeg ? "j" : "p");
  const std::string bytes = impl.cached_image(key, [&] { return draw_picture(seed, drawing, size, format); });
  // Labelled after the cache lookup, so ids that share a cached drawing still get different bytes.
  if (jpeg) {
    res.set_content(label_jpeg(bytes, id), "image/jpeg");
  } else {
    res.set_content(bytes, "image/png");
  }
}

}  // namespace

void add_picture_routes(httplib::Server& server, SimState& impl) {
  server.Get("/g", [&impl](const httplib::Request& req, httplib::Response& res) {
    if (!impl.delay()) return;
    const std::string nk = req.get_param_value("nk");
    res.set_content(impl.cached_image("avatar:" + nk, [&] { return avatar_png(nk, 100); }), "image/png");
  });
  server.Get(R"(/qzone_pic/(\d+)/(\d+)/([smbo])&ek=1&kp=1)",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) picture(impl, PictureFormat::jpeg, req, res);
             });
  server.Get(R"(/psc/(\d+)/(\d+)!/([smbo])/[^/]*)",
             [&impl](const httplib::Request& req, httplib::Response& res) {
               if (impl.delay()) picture(impl, PictureFormat::png, req, res);
             });
}

}  // namespace tessaly::sim
