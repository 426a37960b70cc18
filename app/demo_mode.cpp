// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/demo_mode.hpp"

#include <stdexcept>

#ifdef TESSALY_HAVE_SIM
#include "tools/zone_sim/zone_simulator.hpp"
#endif

namespace tessaly {

#ifdef TESSALY_HAVE_SIM

namespace {

class SimulatorDemo : public DemoService {
 public:
  explicit SimulatorDemo(const Endpoints& defaults) : defaults_(defaults), simulator_(demo_options()) {
    simulator_.start();
  }
  ~SimulatorDemo() override { simulator_.stop(); }

  Endpoints endpoints() const override {
    Endpoints e = simulator_.endpoints();
    // The project's own images stay the bundled ones.
    e.logo_url = defaults_.logo_url;
    e.loading_url = defaults_.loading_url;
    e.maker_url = defaults_.maker_url;
    e.placeholder_avatar_url = defaults_.placeholder_avatar_url;
    return e;
  }

 private:
  static sim::SimulatorOptions demo_options() {
    sim::SimulatorOptions o;
    o.uin = "20240601";
    o.nick = "小岛日记";
    o.feed.flavour = sim::FeedFlavour::demo;
    o.feed.size = 360;
    o.feed.seed = 7;
    o.scan = sim::ScanOutcome::confirm;
    o.scan_after_polls = 3;
    // A little latency so that the progress can be watched.
    o.latency = std::chrono::milliseconds(40);
    // Each new login finds a few new posts, so a second login shows an update.
    o.changes.grow = 6;
    o.changes.remove = 1;
    // Albums, and from the second login on one album and two photos more.
    o.albums.enabled = true;
    o.albums.grow_from_login = 2;
    // The message board and a few blogs (fixed times, so the demo is the
    // same on every start).
    constexpr long long may_2026 = 1780000000;
    o.board->messages = sim::generated_board(40, may_2026);
    o.blogs->blogs = sim::generated_blogs(6, may_2026);
    return o;
  }

  Endpoints defaults_;
  sim::ZoneSimulator simulator_;
};

}  // namespace

std::unique_ptr<DemoService> start_demo_service(const Endpoints& defaults) {
  return std::make_unique<SimulatorDemo>(defaults);
}

#else

std::unique_ptr<DemoService> start_demo_service(const Endpoints&) {
  throw std::runtime_error("this build has no service simulator; --demo is not available");
}

#endif

}  // namespace tessaly
