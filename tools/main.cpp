// tessaly-zone-sim: the local zone service simulator as a program of its own.
// Prints its address, optionally writes an endpoints file for the client's
// --endpoints option, and serves until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "tessaly_version.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

const char* usage =
    "usage: tessaly-zone-sim [options]\n"
    "  --port N             port to listen on (default 0: any free port)\n"
    "  --endpoints FILE     write the endpoint table (JSON) for the client\n"
    "  --size N             feed items (default 250)\n"
    "  --seed N             feed seed (default 1)\n"
    "  --flavour F          varied | demo (default demo)\n"
    "  --uin N              account number (default 123456789)\n"
    "  --nick TEXT          nickname (default 测试用户)\n"
    "  --scan S[:K]         confirm | refuse | expire | none, on the K-th status check (default confirm:2)\n"
    "  --latency MS         delay before every answer (default 0)\n"
    "  --fault OFF:KIND[:T] feeds fault at offset OFF: throttle | 500 | empty | utf8 | stall | reset,\n"
    "                       T times (default 1; -1 always); may repeat\n"
    "  --stall MS           how long a stalled answer stays silent (default 60000)\n"
    "  --always-img         every feeds answer holds \"img\"\n"
    "  --tls                serve https with a fresh self-signed certificate\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n";

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "tessaly-zone-sim: " << message << "\n" << usage;
  std::exit(2);
}

long long number(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    fail(option + " needs a number, not \"" + text + "\"");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaly::sim;
  SimulatorOptions options;
  options.feed.flavour = FeedFlavour::demo;
  int port = 0;
  std::string endpoints_file;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "tessaly-zone-sim " << tessaly::kVersion << "\n";
      return 0;
    } else if (arg == "--port") {
      port = static_cast<int>(number(arg, value()));
    } else if (arg == "--endpoints") {
      endpoints_file = value();
    } else if (arg == "--size") {
      options.feed.size = static_cast<std::size_t>(number(arg, value()));
    } else if (arg == "--seed") {
      options.feed.seed = static_cast<std::uint64_t>(number(arg, value()));
    } else if (arg == "--flavour") {
      const std::string f = value();
      if (f == "demo")
        options.feed.flavour = FeedFlavour::demo;
      else if (f == "varied")
        options.feed.flavour = FeedFlavour::varied;
      else
        fail("unknown flavour \"" + f + "\"");
    } else if (arg == "--uin") {
      options.uin = value();
    } else if (arg == "--nick") {
      options.nick = value();
    } else if (arg == "--scan") {
      if (!parse_scan(value(), options.scan, options.scan_after_polls)) fail("bad --scan value");
    } else if (arg == "--latency") {
      options.latency = std::chrono::milliseconds(number(arg, value()));
    } else if (arg == "--stall") {
      options.stall = std::chrono::milliseconds(number(arg, value()));
    } else if (arg == "--fault") {
      const std::string fault_text = value();
      const auto c1 = fault_text.find(':');
      if (c1 == std::string::npos) fail("bad --fault value \"" + fault_text + "\"");
      const auto c2 = fault_text.find(':', c1 + 1);
      PageFault fault;
      fault.count = 0;
      if (!parse_fault_kind(
              fault_text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
              fault.kind))
        fail("bad fault kind in \"" + fault_text + "\"");
      if (c2 != std::string::npos) fault.times = static_cast<int>(number(arg, fault_text.substr(c2 + 1)));
      options.faults[number(arg, fault_text.substr(0, c1))] = fault;
    } else if (arg == "--always-img") {
      options.always_img = true;
    } else if (arg == "--tls") {
      options.tls = true;
    } else {
      fail("unknown option \"" + arg + "\"");
    }
  }

#ifndef _WIN32
  // Wait for SIGINT/SIGTERM with sigwait: block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

  ZoneSimulator simulator(options);
  try {
    simulator.start(port);
  } catch (const std::exception& e) {
    std::cerr << "tessaly-zone-sim: " << e.what() << "\n";
    return 1;
  }
  if (!endpoints_file.empty()) {
    const std::string tmp = endpoints_file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << tessaly::endpoints_to_json(simulator.endpoints()) << "\n";
      if (!out) {
        std::cerr << "tessaly-zone-sim: cannot write " << endpoints_file << "\n";
        return 1;
      }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, endpoints_file, ec);
    if (ec) {
      std::cerr << "tessaly-zone-sim: cannot write " << endpoints_file << ": " << ec.message() << "\n";
      return 1;
    }
  }
  std::cout << "tessaly-zone-sim listening on " << simulator.origin() << "\n";
  if (options.tls) std::cout << "certificate: " << simulator.ca_file() << "\n";
  std::cout << "feed: " << simulator.feed().items.size() << " items; press Ctrl+C to stop" << std::endl;

#ifndef _WIN32
  int received = 0;
  sigwait(&signals, &received);
#else
  std::cout << "press Enter to stop" << std::endl;
  std::string line;
  std::getline(std::cin, line);
#endif
  simulator.stop();
  return 0;
}
