// SPDX-License-Identifier: GPL-3.0-or-later
// The blog bodies' allow-list on one core: 500 blogs of the simulator's
// kind (ten pictures each, a hostile body in every fourth) made safe with
// their pictures mapped to local files; and one 10 MB body.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parsing/blog_html.hpp"
#include "tools/zone_sim/blog_data.hpp"

using namespace tessaly;

namespace {

std::vector<std::string> bodies(std::size_t count) {
  std::vector<std::string> list;
  for (const sim::SimBlog& blog : sim::generated_blogs(count, 1700000000, 10)) {
    std::string html = blog.html;
    for (auto at = html.find("{pictures}"); at != std::string::npos; at = html.find("{pictures}"))
      html.replace(at, 10, "http://photo.example");
    // A body of a few kilobytes of text, as a real blog has.
    for (int i = 0; i < 20; ++i)
      html += "<p>今天天气很好，我们去了<b>公园</b>散步，看见湖边的柳树发了新芽。</p>";
    list.push_back(std::move(html));
  }
  return list;
}

const LocalPicture local = [](const std::string& remote) {
  return "1001/" + remote.substr(remote.size() - 5);
};

void BM_Sanitize500Blogs(benchmark::State& state) {
  const std::vector<std::string> list = bodies(500);
  std::size_t bytes = 0;
  for (const std::string& b : list) bytes += b.size();
  for (auto _ : state) {
    for (const std::string& body : list) benchmark::DoNotOptimize(sanitize_blog_html(body, local));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Sanitize500Blogs)->Unit(benchmark::kMillisecond);

void BM_SanitizeTenMegabyteBody(benchmark::State& state) {
  std::string body;
  while (body.size() < 10 * 1024 * 1024)
    body += "<p>很长的正文<b>加粗</b><img src=\"http://photo.example/a.jpg\"><br>";
  for (auto _ : state) benchmark::DoNotOptimize(sanitize_blog_html(body, local));
}
BENCHMARK(BM_SanitizeTenMegabyteBody)->Unit(benchmark::kMillisecond);

}  // namespace
