// SPDX-License-Identifier: GPL-3.0-or-later
// Times each export of 100 000 messages and measures its peak memory beyond
// the records themselves.
//
//   bench_export [messages] [runs]
//
// Prints one line per export: best and median wall time over the runs, the
// file size, and the peak resident memory above the level before the export
// (Linux: the high-water mark is reset before each run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <fstream>
#else
#include <sys/resource.h>
#endif

#include <xlsxwriter.h>

#include "export/exporters.hpp"

using namespace tessaly;
namespace fs = std::filesystem;

namespace {

// Resident memory now and its high-water mark, in KiB.
long status_kib(const char* key) {
#ifdef __linux__
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon makes the key match a whole field name. For "VmRSS:   20480 kB", atol skips the
  // blanks, stops at the unit and gives 20480.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
#else
  (void)key;
  // The key has no effect here: both queries return the process's peak, so the difference main
  // takes is only how far a run raised it. The division turns bytes, the unit macOS reports, into
  // KiB.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
#endif
}

// On Linux, writing 5 to clear_refs lowers VmHWM to the current resident size. Without it, a later
// export would inherit the peak of an earlier, larger one. Elsewhere this does nothing.
void reset_peak() {
#ifdef __linux__
  std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

std::vector<MessagePtr> make_messages(const Endpoints& e, std::size_t count) {
  // A fixed seed gives the same records on each run of a build, so timings can be compared.
  std::mt19937 rng(20240305);
  std::vector<UserPtr> authors;
  for (int i = 0; i < 500; ++i)
    authors.push_back(make_user(e, std::to_string(100000 + i * 37), "好友" + std::to_string(i) + "号"));
  // Quotes, backslashes, markup and multi-byte characters make the exporters' escaping part of
  // what is timed.
  const std::string phrases[] = {"今天天气不错，出去走走。", "Hello world! 分享一张照片 😀",
                                 "转发：\"一段带引号的话\" \\ 以及反斜杠", "<b>标记</b> & 符号 'quote'",
                                 "长一点的内容，用来模拟真实的说说，里面有很多中文字符和一些标点符号。"};
  std::vector<MessagePtr> messages;
  messages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto m = std::make_shared<Message>();
    m->user = authors[rng() % authors.size()];
    // Days stop at 28 so that the date exists in every month. Every fourth record has a random
    // last argument, the others 0.
    m->time = make_datetime(2015 + int(rng() % 10), 1 + rng() % 12, 1 + rng() % 28, int(rng() % 24),
                            int(rng() % 60), int(rng() % 60), (i % 4 == 0) ? int(rng() % 1000000) : 0);
    m->content = phrases[rng() % 5] + phrases[rng() % 5];
    if (i % 2 == 0) m->images = "http://img.example/" + std::to_string(i) + "/photo.jpg";
    if (i % 3 == 0)
      m->comment =
          std::make_shared<Comment>(Comment{m->user, m->time, "评论：好！第" + std::to_string(i) + "条"});
    messages.push_back(std::move(m));
  }
  return messages;
}

// The library alone: the same number of rows of seven strings, written
// straight to a workbook in constant-memory mode. Tells the library's own
// cost (and the machine's state) apart from the export's.
bool library_baseline(const fs::path& file, std::size_t rows) {
  lxw_workbook_options options{};
  // In this mode the library keeps only the current row in memory, so cells have to be written row
  // by row, as the loops below do.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(file.string().c_str(), &options);
  if (!workbook) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  const std::string cell = "今天天气不错，出去走走。Hello world! 分享一张照片";
  // The bound is inclusive: 100000 messages give 100001 rows.
  for (lxw_row_t r = 0; r <= rows; ++r) {
    for (lxw_col_t c = 0; c < 7; ++c) worksheet_write_string(sheet, r, c, cell.c_str(), nullptr);
  }
  // Closing assembles the file and frees the workbook, so this step belongs in the measured time.
  return workbook_close(workbook) == LXW_NO_ERROR;
}

}  // namespace

// Exits with 0 when every goal is met, 1 as soon as an export fails and 2 when one is over its
// goal.
int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  // Must be at least 1, since the best and median below are read from the list of timings.
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  Endpoints endpoints = default_endpoints();
  endpoints.avatar_host = "http://avatar.example";
  const auto messages = make_messages(endpoints, count);

  // The random suffix keeps benchmarks running at the same time out of each other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("tessaly-bench-export-" + std::to_string(std::random_device{}()));
  const fs::path save = dir / "10001";
  fs::create_directories(save);
  StatusLog log;
  const ExportContext context{"说说列表", save.string(), "10001", endpoints, log};

  struct Export {
    const char* name;
    // Completes the file name looked up for the size, so it must match what the export writes.
    const char* extension;
    // In seconds; a negative value marks a reference entry that cannot fail the benchmark.
    double goal_seconds;
    std::function<bool()> run;
  };
  const Export exports[] = {
      {"json", "json", 0.25, [&] { return export_json(messages, context); }},
      {"markdown", "md", 0.15, [&] { return export_markdown(messages, context); }},
      {"html", "html", 0.15, [&] { return export_html(messages, context); }},
      {"xlsx", "xlsx", 1.2, [&] { return export_excel(messages, context); }},
      {"xlsx-lib", "lib.xlsx", -1,
       [&] { return library_baseline(save / "10001_说说列表_data.lib.xlsx", count); }},
  };

  std::printf("%zu messages, %d runs each; records take %ld MiB resident\n", count, runs,
              status_kib("VmRSS") / 1024);
  bool all_within = true;
  for (const auto& ex : exports) {
    std::vector<double> seconds;
    long peak_extra_kib = 0;
    for (int r = 0; r < runs; ++r) {
      // Taken before the run, so the memory of the records themselves is left out of the peak.
      const long before = status_kib("VmRSS");
      reset_peak();
      const auto start = std::chrono::steady_clock::now();
      if (!ex.run()) {
        std::printf("%s: failed: %s\n", ex.name, log.last().message.c_str());
        return 1;
      }
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // Memory keeps the worst run, while time is judged by the best.
      peak_extra_kib = std::max(peak_extra_kib, status_kib("VmHWM") - before);
    }
    // Sorting puts the best time first and the median in the middle: index 2 of 5 runs, and also
    // index 2 of 4, the upper of the two middle values.
    std::sort(seconds.begin(), seconds.end());
    const auto size = fs::file_size(save / ("10001_说说列表_data." + std::string(ex.extension)));
    const bool reference = ex.goal_seconds < 0;  // the library alone has no goal of its own
    // Both limits must hold: the best time within the goal and less than 150 MiB of extra memory,
    // compared in KiB.
    const bool within = reference || (seconds.front() <= ex.goal_seconds && peak_extra_kib < 150 * 1024);
    all_within = all_within && within;
    std::printf("%-9s best %.3f s  median %.3f s  (goal %.2f s)  peak +%.1f MiB  file %.1f MiB  %s\n",
                ex.name, seconds.front(), seconds[seconds.size() / 2], ex.goal_seconds,
                peak_extra_kib / 1024.0, double(size) / (1024.0 * 1024.0),
                reference ? "reference"
                : within  ? "ok"
                          : "OVER GOAL");
  }
  std::error_code ec;
  // With an error code a failed cleanup does not throw, so the exit status still reflects the
  // measurements.
  fs::remove_all(dir, ec);
  return all_within ? 0 : 2;
}
