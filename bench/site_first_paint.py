# SPDX-License-Identifier: GPL-3.0-or-later
"""First paint of the offline archive in headless Chromium.

    python3 bench/site_first_paint.py BENCH_SITE [--items N] [--runs R]

BENCH_SITE is the built bench_site program; it writes an archive of N items
(default 100 000). The page is then opened from disk R times (default 3), each
in a fresh tab, and the page's own timings are read: first paint and first
contentful paint (Paint Timing), the first items on screen (the page's
"tessaly-first-items" mark), every data file loaded, and a search over all
items typed into the box (including the 120 ms pause the box waits for more
typing, once the page has made its search texts in idle time). Goal: first
paint <= 2 s.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import pathlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "site"))
import chromium_pipe  # noqa: E402

GOAL_SECONDS = 2.0

TIMINGS = r"""(() => {
  const paint = {};
  for (const e of performance.getEntriesByType('paint')) paint[e.name] = e.startTime;
  const at = name => (performance.getEntriesByName(name)[0] || {}).startTime;
  return {fp: paint['first-paint'], fcp: paint['first-contentful-paint'],
          items: at('tessaly-first-items'), loaded: at('tessaly-all-loaded')};
})()"""

SEARCH = r"""new Promise(resolve => {
  const box = document.getElementById('search');
  const summary = document.getElementById('summary');
  const started = performance.now();
  box.value = '火锅 周末';
  box.dispatchEvent(new Event('input'));
  (function check() {
    if (summary.textContent.includes('匹配')) resolve(performance.now() - started);
    else requestAnimationFrame(check);
  })();
})"""


def measure(browser, url):
    browser.open_page()
    browser.set_viewport(1280, 900)
    browser.navigate(url)
    browser.wait_for("document.body && document.body.dataset.ready === '1'", timeout=60,
                     what="every data file")
    browser.wait_for("performance.getEntriesByType('paint').length > 1", what="the paint timings")
    result = browser.evaluate(TIMINGS)
    browser.wait_for("document.body.dataset.searchReady === '1'", timeout=60, what="the search texts")
    result["search"] = browser.evaluate(SEARCH)
    problems = browser.problems(pathlib.Path(url[len("file://"):]).parent.as_uri() + "/")
    return result, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("generator", help="the bench_site program")
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    binary = chromium_pipe.find_chromium()
    if not binary:
        print("no Chromium found; install Debian's chromium package")
        return 77
    with tempfile.TemporaryDirectory(prefix="tessaly-bench-site-") as scratch:
        written = subprocess.run([args.generator, str(args.items), scratch], check=True, capture_output=True,
                                 text=True)
        print(written.stdout.strip())
        url = pathlib.Path(scratch, "index.html").as_uri()
        runs = []
        for _ in range(args.runs):
            browser = chromium_pipe.Chromium(binary)
            try:
                result, problems = measure(browser, url)
            finally:
                browser.close()
            if problems:
                print("page problems: %s" % problems)
                return 1
            runs.append(result)
            print("  first paint %6.0f ms  first contentful paint %6.0f ms  first items %6.0f ms  "
                  "all %d items loaded %6.0f ms  search %5.0f ms" %
                  (result["fp"], result["fcp"], result["items"], args.items, result["loaded"], result["search"]))
    median = statistics.median(r["fp"] for r in runs) / 1000
    items = statistics.median(r["items"] for r in runs) / 1000
    print("median first paint %.2f s, first items %.2f s (goal: first paint <= %.1f s): %s" %
          (median, items, GOAL_SECONDS, "met" if median <= GOAL_SECONDS else "MISSED"))
    return 0 if median <= GOAL_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
