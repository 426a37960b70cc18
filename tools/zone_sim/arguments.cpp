// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/zone_sim/arguments.hpp"

#include <functional>
#include <map>

namespace tessaly::sim {

// Fills SimArguments from the words of the command line: plain flags are handled in the parsing
// loop, and options with a value through a table of setters. The setters convert values with small
// helpers, and a bad value ends as a std::invalid_argument whose text main prints above this usage
// text. Defaults named here, such as port 0 and flavour demo, are set in code elsewhere, so both
// places have to change together.
const char* const sim_usage =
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
    "  --albums             the account has albums (photos, originals, a private album, a video)\n"
    "  --grow N             each login after the first shows N new items at the top (default 0)\n"
    "  --remove N           each login after the first has lost N older items (default 0)\n"
    "  --change-logins N    how many logins after the first bring changes (default 8)\n"
    "  --throttle OFF[:MS]  from the first page request at offset OFF on, every feeds request\n"
    "                       answers \"使用人数过多\" for MS milliseconds (default: until stopped)\n"
    "  --expire-after N     the login expires after N page requests (\"请先登录空间\")\n"
    "  --no-original N      every N-th picture has no original (o) size: 404 (default 3; 0 none)\n"
    "  --no-large N         every N-th picture has no large (b) nor original size (default 6; 0 none)\n"
    "  --distinct-images N  draw only N different pictures, to serve thousands quickly (default 0: all)\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n";

namespace {

// Being noreturn, it may end a function that returns a value without a dummy return after it. The
// exception type matters, because main catches exactly this one around the parsing.
[[noreturn]] void fail(const std::string& message) {
  throw std::invalid_argument(message);
}

// Converts the whole text or fails. No digits, trailing characters and a value out of range all
// end in the same message, since the handler replaces whichever exception arrives.
long long number(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    // stoll stops quietly at the first character it cannot use, so "12x" would pass as 12 without
    // this comparison.
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    fail(option + " needs a number, not \"" + text + "\"");
  }
}

// For values that must not be negative. Several setters cast the result to an unsigned type, where
// -1 would turn into an enormous size.
long long count(const std::string& option, const std::string& text) {
  const long long v = number(option, text);
  if (v < 0) fail(option + " needs a number of at least 0, not \"" + text + "\"");
  return v;
}

FeedFlavour flavour(const std::string& text) {
  if (text == "demo") return FeedFlavour::demo;
  if (text == "varied") return FeedFlavour::varied;
  fail("unknown flavour \"" + text + "\"");
}

// OFF:KIND[:T]
std::pair<long long, PageFault> fault(const std::string& option, const std::string& text) {
  // Splits at the first two colons. For "50:stall:3" they stand at 2 and 8, so the kind is the
  // five characters from position 3, the offset is 50 and the times are 3.
  const auto c1 = text.find(':');
  if (c1 == std::string::npos) fail("bad --fault value \"" + text + "\"");
  const auto c2 = text.find(':', c1 + 1);
  PageFault f;
  f.count = 0;
  if (!parse_fault_kind(text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
                        f.kind))
    fail("bad fault kind in \"" + text + "\"");
  // Uses number rather than count because -1 is a valid T. Without a second colon, times keeps the
  // default of PageFault.
  if (c2 != std::string::npos) f.times = static_cast<int>(number(option, text.substr(c2 + 1)));
  return {number(option, text.substr(0, c1)), f};
}

// OFF[:MS]
Throttling throttling(const std::string& option, const std::string& text) {
  // Without a colon, substr takes the whole text as the offset and lasting keeps its default.
  // "100:5000" means from offset 100 on, for 5000 milliseconds.
  const auto colon = text.find(':');
  Throttling t;
  t.from_offset = count(option, text.substr(0, colon));
  if (colon != std::string::npos)
    t.lasting = std::chrono::milliseconds(count(option, text.substr(colon + 1)));
  return t;
}

using Setter = std::function<void(SimArguments&, const std::string& option, const std::string& value)>;

// The options that take a value.
const std::map<std::string, Setter>& setters() {
  // Built once, on the first call, and only read afterwards. The setters capture nothing and write
  // to the SimArguments they are given, so a new option with a value needs an entry here and a
  // line in the usage text, but no change to the loop.
  static const std::map<std::string, Setter> table = {
      {"--port", [](SimArguments& a, auto& o, auto& v) { a.port = static_cast<int>(number(o, v)); }},
      {"--endpoints", [](SimArguments& a, auto&, auto& v) { a.endpoints_file = v; }},
      {"--size", [](SimArguments& a, auto& o, auto& v) { a.options.feed.size = std::size_t(count(o, v)); }},
      {"--seed", [](SimArguments& a, auto& o, auto& v) { a.options.feed.seed = std::uint64_t(count(o, v)); }},
      {"--flavour", [](SimArguments& a, auto&, auto& v) { a.options.feed.flavour = flavour(v); }},
      {"--uin", [](SimArguments& a, auto&, auto& v) { a.options.uin = v; }},
      {"--nick", [](SimArguments& a, auto&, auto& v) { a.options.nick = v; }},
      {"--scan",
       [](SimArguments& a, auto&, auto& v) {
         if (!parse_scan(v, a.options.scan, a.options.scan_after_polls)) fail("bad --scan value");
       }},
      {"--latency",
       [](SimArguments& a, auto& o, auto& v) { a.options.latency = std::chrono::milliseconds(count(o, v)); }},
      {"--stall",
       [](SimArguments& a, auto& o, auto& v) { a.options.stall = std::chrono::milliseconds(count(o, v)); }},
      {"--fault",
       [](SimArguments& a, auto& o, auto& v) {
         const auto [offset, f] = fault(o, v);
         // Stored by offset, so repeated options add up, and a second fault at the same offset
         // replaces the first.
         a.options.faults[offset] = f;
       }},
      {"--grow",
       [](SimArguments& a, auto& o, auto& v) { a.options.changes.grow = std::size_t(count(o, v)); }},
      {"--remove",
       [](SimArguments& a, auto& o, auto& v) { a.options.changes.remove = std::size_t(count(o, v)); }},
      {"--change-logins",
       [](SimArguments& a, auto& o, auto& v) { a.options.changes.logins = static_cast<int>(count(o, v)); }},
      {"--throttle", [](SimArguments& a, auto& o, auto& v) { a.options.throttling = throttling(o, v); }},
      {"--expire-after", [](SimArguments& a, auto& o,
                            auto& v) { a.options.expire_after_pages = static_cast<int>(count(o, v)); }},
      {"--no-original",
       [](SimArguments& a, auto& o, auto& v) {
         a.options.pictures.no_original_every = static_cast<int>(count(o, v));
       }},
      {"--no-large", [](SimArguments& a, auto& o,
                        auto& v) { a.options.pictures.no_large_every = static_cast<int>(count(o, v)); }},
      {"--distinct-images",
       [](SimArguments& a, auto& o, auto& v) {
         a.options.pictures.distinct_images = static_cast<int>(count(o, v));
       }},
  };
  return table;
}

}  // namespace

// Reads from left to right. The help and version flags do not end the loop, so a bad option after
// --help still throws and main reports the error instead of showing the help.
SimArguments parse_sim_arguments(const std::vector<std::string>& args) {
  SimArguments a;
  // Set before the loop so that --flavour can still override it.
  a.options.feed.flavour = FeedFlavour::demo;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "--always-img") {
      a.options.always_img = true;
    } else if (arg == "--tls") {
      a.options.tls = true;
    } else if (arg == "--albums") {
      a.options.albums.enabled = true;
    } else if (const auto it = setters().find(arg); it != setters().end()) {
      // Only the presence of a next word is checked. It is taken as the value even if it looks
      // like an option: "--nick --tls" sets the nickname to "--tls" and leaves TLS off.
      if (i + 1 >= args.size()) fail(arg + " needs a value");
      // The increment steps over the value, which the loop would otherwise read as an option.
      it->second(a, arg, args[++i]);
    } else {
      fail("unknown option \"" + arg + "\"");
    }
  }
  return a;
}

}  // namespace tessaly::sim
