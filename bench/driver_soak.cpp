// SPDX-License-Identifier: GPL-3.0-or-later
// Soak run of the harvest: many harvests in a row against the in-process
// simulator, each with random page faults (throttling answer, HTTP 500, empty
// body, bytes that are not UTF-8, a stall past the read limit, a reset
// connection) and, in some runs, a logout midway (the harvest's CancelToken
// cancelled from another thread after a random delay, or from the observer
// after a random page). Everything random follows the seed.
//
// Checks: every completed harvest hands over each generated item exactly once,
// in feed order; cancelled harvests stop promptly (the longest stop latency is
// printed); the resident memory (VmRSS, Linux only) after the last run stays
// within 20 MiB of the figure after run 1. Exit status 1 when a check fails.
//
// usage: bench_soak [--runs N] [--items N] [--seed S]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/harvest.hpp"
#include "support/resident_memory.hpp"
#include "tools/zone_sim/zone_simulator.hpp"

namespace {

using namespace tessaly;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using test::resident_kib;

// 1536 KiB becomes "1.5 MiB"; a missing reading becomes "n/a", so the report needs no special case
// for it.
std::string mib_text(std::optional<long long> kib) {
  if (!kib) return "n/a";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(*kib) / 1024.0);
  return buffer;
}

// The switch has no default, so a compiler that checks enum switches can point out a new fault
// kind without a name here. The "?" covers values outside the enumerators.
const char* kind_name(sim::FaultKind kind) {
  switch (kind) {
    case sim::FaultKind::throttle:
      return "throttle";
    case sim::FaultKind::server_error:
      return "500";
    case sim::FaultKind::empty_body:
      return "empty";
    case sim::FaultKind::invalid_utf8:
      return "utf8";
    case sim::FaultKind::stall:
      return "stall";
    case sim::FaultKind::reset:
      return "reset";
  }
  return "?";
}

// Who cancels the run: nobody, a second thread while run_harvest works, or the observer from
// inside one of the harvest's own callbacks.
enum class Logout { none, from_thread, from_observer };

// Keeps what a front end keeps and, when asked, logs out after a given page.
struct SoakObserver : HarvestObserver {
  // A copy of the token given to run_harvest. The logout works because copies of a CancelToken
  // share one state.
  CancelToken token;
  long long cancel_after_page = -1;        // -1: never
  // Atomic because the logout thread writes it and main reads it. It is set before cancel(), so a
  // run that ends as cancelled finds a valid start for its stop latency.
  std::atomic<long long> cancelled_at{0};  // steady_clock ticks of the cancel() call
  std::vector<HarvestBatch> batches;
  HarvestSummary summary;
  // Lets main notice a final report that arrives although the run was cancelled.
  bool finished = false;

  void on_batch(HarvestBatch batch) override { batches.push_back(std::move(batch)); }
  void on_progress(double /*fraction*/, const std::string& /*line*/) override {
    // Waits for a stored batch whose page number has reached the limit; >= still fires if that
    // exact page is not the last one stored when progress is reported. The cancelled() test keeps
    // later progress calls from moving cancelled_at forward, which would make the stop look faster
    // than it was.
    if (cancel_after_page >= 0 && !batches.empty() && batches.back().page >= cancel_after_page &&
        !token.cancelled()) {
      cancelled_at = SteadyClock::now().time_since_epoch().count();
      token.cancel();
    }
  }
  void on_finished(const HarvestSummary& s) override {
    summary = s;
    finished = true;
  }
};

// Every generated item exactly once, in order, each page once. Returns "" or
// what went wrong.
std::string check_complete(const SoakObserver& observer, const sim::Feed& feed) {
  // Tested before the order check, so a repeated page is reported as a duplicate and not as a page
  // out of place.
  std::set<long long> offsets;
  std::size_t index = 0;
  for (const auto& batch : observer.batches) {
    if (!offsets.insert(batch.offset).second)
      return "page at offset " + std::to_string(batch.offset) + " twice";
    // index is the number of items accepted so far, so a batch at offset 20 passes only after
    // exactly 20 items. A gap shows up here at once, not as a mismatch of some later item.
    if (batch.offset != static_cast<long long>(index))
      return "page at offset " + std::to_string(batch.offset) + " where " + std::to_string(index) +
             " was due";
    for (const auto& message : batch.messages) {
      // Must come before the access to feed.items[index], which has no bounds check of its own.
      if (index >= feed.items.size()) return "more items than generated";
      const auto& item = feed.items[index];
      if (!message || message->content != item.expected_content || message->images != item.expected_image)
        return "item " + std::to_string(index) + " does not match the feed";
      ++index;
    }
  }
  // The loop finds surplus, repeated and misplaced items, but a feed that simply stops early
  // passes it; 1 980 of 2 000 items is caught here.
  if (index != feed.items.size())
    return std::to_string(index) + " of " + std::to_string(feed.items.size()) + " items arrived";
  if (observer.summary.pages_lost != 0) return std::to_string(observer.summary.pages_lost) + " pages lost";
  return "";
}

// Accepts a whole decimal number of zero or more. An empty string, trailing characters as in "12x"
// and negative values end the program with status 2, which keeps usage errors apart from status 1
// for a failed check.
long long parse_number(const char* text, const char* flag) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "bench_soak: bad value for %s: %s\n", flag, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  long long runs = 50;
  long long items = 2000;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A flag in last place has no value to read and falls through to the usage message.
    if ((arg == "--runs" || arg == "--items" || arg == "--seed") && i + 1 < argc) {
      const long long value = parse_number(argv[++i], arg.c_str());
      if (arg == "--runs")
        runs = value;
      else if (arg == "--items")
        items = value;
      else
        seed = static_cast<std::uint64_t>(value);
    } else {
      std::fprintf(stderr, "usage: bench_soak [--runs N] [--items N] [--seed S]\n");
      return 2;
    }
  }
  // At least one run is needed to give the memory baseline.
  if (runs < 1) runs = 1;

  // Stalls outlast the read limit, so only the limit (or a logout) ends them.
  const auto read_limit = 200ms;
  sim::SimulatorOptions so;
  so.feed.size = static_cast<std::size_t>(items);
  so.feed.seed = seed;
  so.feed.flavour = sim::FeedFlavour::varied;
  so.latency = 1ms;
  so.stall = 1s;
  sim::ZoneSimulator simulator(so);
  simulator.start();
  // A reference into the simulator, which outlives all runs; check_complete compares each harvest
  // with this one feed.
  const sim::Feed& feed = simulator.feed();

  ServiceOptions options;
  options.endpoints = simulator.endpoints();
  options.timeouts.feeds = {2000ms, read_limit, 0ms, mebibytes(8)};
  // Waits of a few milliseconds, here and in the pacing below, keep many runs with many faults
  // short.
  options.timeouts.retry_backoff = {1ms, 2ms, 3ms};
  options.timeouts.module_pace = 0ms;
  options.trace = [](std::string_view) {};

  std::mt19937_64 rng(seed);
  // Uniform enough for a test: 0 to n - 1, and 0 for n <= 0, where the remainder would divide by
  // zero. For positive n it takes exactly one value from the engine.
  auto below = [&rng](long long n) {
    return n <= 0 ? 0LL : static_cast<long long>(rng() % static_cast<std::uint64_t>(n));
  };
  // The draws below use below(6), so a kind added here needs that bound raised too.
  const sim::FaultKind kinds[] = {sim::FaultKind::throttle,   sim::FaultKind::server_error,
                                  sim::FaultKind::empty_body, sim::FaultKind::invalid_utf8,
                                  sim::FaultKind::stall,      sim::FaultKind::reset};
  // Rounded up, so one item beyond a full page adds a page. An empty feed counts as one page,
  // which leaves offset 0 as a place for faults.
  const long long page_count = items == 0 ? 1 : (items - 1) / feed_page_size + 1;

  long long completed = 0, cancelled = 0, failed = 0, bad = 0;
  long long items_total = 0, faults_total = 0, retries_total = 0;
  double max_stop_ms = 0.0;
  // Sets the range of the logout delay until a completed run supplies a real time: the first delay
  // lies between 0 and 120 ms.
  double last_wall_ms = 100.0;
  std::optional<long long> rss_baseline, rss_final, rss_max;
  const auto soak_start = SteadyClock::now();

  for (long long run = 1; run <= runs; ++run) {
    // This run's faults: up to three pages, and sometimes the first count
    // probe, each failing 1 to 3 times (fewer than the retries, so every page
    // arrives in the end).
    simulator.clear_faults();
    // Request records are counted per run below, so those of the previous run must go first.
    simulator.clear_requests();
    // Keyed by offset: a page drawn twice keeps the later fault, so a run may have fewer faulty
    // pages than page_faults says. The map also sorts the printed list by offset.
    std::map<long long, sim::PageFault> faults;
    const long long page_faults = below(4);
    for (long long f = 0; f < page_faults; ++f)
      faults[below(page_count) * feed_page_size] = {kinds[below(6)], static_cast<int>(1 + below(3)),
                                                    feed_page_size};
    if (below(4) == 0)
      faults[count_search_upper / 2] = {kinds[below(6)], static_cast<int>(1 + below(3)), count_probe_size};
    long long planned = 0;
    std::string fault_text;
    // Builds entries such as "stall@0x2": kind, offset and number of failing answers. planned adds
    // up those numbers, not the pages.
    for (const auto& [offset, fault] : faults) {
      simulator.set_fault(offset, fault);
      planned += fault.times;
      fault_text += (fault_text.empty() ? "" : ",") + std::string(kind_name(fault.kind)) + "@" +
                    std::to_string(offset) + "x" + std::to_string(fault.times);
    }

    // This run's logout, if any.
    const long long pick = below(4);
    const Logout logout = pick == 0 ? Logout::from_thread : pick == 1 ? Logout::from_observer : Logout::none;
    // Up to 20 % longer than the last completed harvest, so some logouts come just before the end
    // and some too late. After a harvest of 50 ms the delay is 0 to 60 ms.
    const auto delay = std::chrono::milliseconds(below(static_cast<long long>(last_wall_ms * 1.2) + 1));
    // Drawn in every run, like the delay, even when the logout does not use it. Each run thus
    // takes the same draws whatever its timing, and the faults and logout kinds of later runs
    // follow the seed; only the length of the delay depends on measured time.
    const long long after_page = below(page_count);

    // Session, log, tokens and observer are new in each run, so a logout or a failure does not
    // carry over to the next.
    LoginSession session;
    session.set_user_cookies({{"p_skey", simulator.p_skey()},
                              {"uin", simulator.uin_cookie()},
                              {"skey", "@unused"},
                              {"p_uin", simulator.uin_cookie()}});
    StatusLog log;
    CancelToken cancel;
    SoakObserver observer;
    observer.token = cancel;
    if (logout == Logout::from_observer) observer.cancel_after_page = after_page;

    CancelToken done;  // ends the logout thread's wait early
    std::thread logout_thread;
    if (logout == Logout::from_thread) {
      // The tokens are captured by value, the observer by reference, so the thread has to be
      // joined before this iteration ends.
      logout_thread = std::thread([&observer, cancel, done, delay] {
        // True once the whole delay has passed; cancelling done ends the wait with false, and then
        // no logout happens.
        if (done.sleep_for(delay)) {
          observer.cancelled_at = SteadyClock::now().time_since_epoch().count();
          cancel.cancel();
        }
      });
    }

    const auto start = SteadyClock::now();
    const HarvestOutcome outcome = run_harvest(options, session, log, observer, cancel);
    const auto end = SteadyClock::now();
    // Must precede the join, which would otherwise wait out the rest of the delay. Since end is
    // already taken, neither call counts towards the wall time. The join also ensures that the
    // thread no longer touches the observer when its fields are read below.
    done.cancel();
    if (logout_thread.joinable()) logout_thread.join();
    const double wall_ms = std::chrono::duration<double, std::milli>(end - start).count();

    // Retries: feeds requests beyond the first of each (offset, count).
    const auto requests = simulator.requests_to("/proxy/domain/");
    std::set<std::pair<std::string, std::string>> distinct;
    long long feeds_requests = 0;
    for (const auto& r : requests) {
      // Other requests through the same proxy path are not feed pages and would inflate the count.
      if (r.path.find("feeds2_html_pav_all") == std::string::npos) continue;
      ++feeds_requests;
      distinct.emplace(r.query_value("offset").value_or(""), r.query_value("count").value_or(""));
    }
    // A page that fails twice and then arrives makes three requests but one distinct pair, hence 2
    // retries.
    const long long retries = feeds_requests - static_cast<long long>(distinct.size());
    // Counts planned failures, also those on pages that a cancelled run did not reach, so the
    // total can exceed the retries.
    faults_total += planned;
    retries_total += retries;

    long long got = 0;
    for (const auto& b : observer.batches) got += static_cast<long long>(b.messages.size());
    items_total += got;

    std::string verdict;
    // A cancelled run is judged by its silence after the logout; its batches are not compared with
    // the feed, since a partial result is expected.
    if (outcome == HarvestOutcome::cancelled) {
      ++cancelled;
      // cancelled_at holds raw ticks of the same steady clock, so it is turned back into a
      // duration before the subtraction.
      const double stop_ms = std::chrono::duration<double, std::milli>(
                                 end.time_since_epoch() - SteadyClock::duration(observer.cancelled_at.load()))
                                 .count();
      max_stop_ms = std::max(max_stop_ms, stop_ms);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "cancelled, stopped in %.1f ms", stop_ms);
      verdict = buffer;
      if (observer.finished) {
        verdict += "; BAD: on_finished after the logout";
        ++bad;
      }
    } else if (outcome == HarvestOutcome::finished) {
      ++completed;
      // Taken from finished runs only: a cancelled one is cut short and would shrink the delay
      // range for the runs after it.
      last_wall_ms = wall_ms;
      // Also applies when a logout was planned but came too late: a harvest that reports itself
      // finished must be complete.
      const std::string problem = check_complete(observer, feed);
      if (problem.empty()) {
        verdict = "complete";
      } else {
        verdict = "BAD: " + problem;
        ++bad;
      }
    } else {
      // No planned fault outlasts the retries, so a failed harvest counts as bad in itself.
      ++failed;
      ++bad;
      verdict = "BAD: failed (" + log.last().message + ")";
    }

    // Read while this run's observer still holds its batches, so each figure includes the data of
    // the current harvest and not just what earlier runs left behind.
    const auto rss = resident_kib();
    if (run == 1) rss_baseline = rss;
    rss_final = rss;
    if (rss && (!rss_max || *rss > *rss_max)) rss_max = rss;

    const char* logout_text = logout == Logout::none          ? "none"
                              : logout == Logout::from_thread ? "thread"
                                                              : "observer";
    std::printf("run %3lld  %-9s %6lld items  %7.1f ms  faults %-40s retries %2lld  logout %-8s rss %s  %s\n",
                run,
                outcome == HarvestOutcome::finished    ? "finished"
                : outcome == HarvestOutcome::cancelled ? "cancelled"
                                                       : "failed",
                got, wall_ms, fault_text.empty() ? "-" : fault_text.c_str(), retries, logout_text,
                mib_text(rss).c_str(), verdict.c_str());
    // Shows each line at once even when the output goes to a pipe or file, so a run that hangs can
    // be told from the last line printed.
    std::fflush(stdout);
  }
  simulator.stop();

  const double soak_s = std::chrono::duration<double>(SteadyClock::now() - soak_start).count();
  std::printf("\nsoak of %lld harvests of %lld items (seed %llu)\n", runs, items,
              static_cast<unsigned long long>(seed));
  std::printf("  runs              %lld completed, %lld cancelled, %lld failed\n", completed, cancelled,
              failed);
  std::printf("  bad runs          %lld (lost or duplicated items, or a report after logout)\n", bad);
  std::printf("  items received    %lld\n", items_total);
  std::printf("  faults injected   %lld (planned hits), retries %lld\n", faults_total, retries_total);
  std::printf("  max stop latency  %.1f ms\n", max_stop_ms);
  std::printf("  wall time         %.2f s\n", soak_s);
  bool rss_ok = true;
  // Without readings the memory check is skipped and rss_ok stays true, so the result rests on the
  // bad runs alone.
  if (rss_baseline && rss_final && rss_max) {
    const double growth_mib = static_cast<double>(*rss_final - *rss_baseline) / 1024.0;
    const double max_growth_mib = static_cast<double>(*rss_max - *rss_baseline) / 1024.0;
    // Judges the last reading, not the peak, which is just printed. From 51 200 to 61 440 KiB is a
    // growth of 10.0 MiB and passes, as does a negative growth.
    rss_ok = growth_mib <= 20.0;
    std::printf(
        "  RSS               baseline %s, final %s, max %s; growth %.1f MiB, max growth %.1f MiB (limit "
        "20)\n",
        mib_text(rss_baseline).c_str(), mib_text(rss_final).c_str(), mib_text(rss_max).c_str(), growth_mib,
        max_growth_mib);
  } else {
    std::printf("  RSS               n/a\n");
  }
  // The stop latency is reported above but has no limit here, so a slow stop does not change the
  // exit status.
  const bool ok = bad == 0 && rss_ok;
  std::printf("  result            %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
