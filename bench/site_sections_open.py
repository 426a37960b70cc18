# SPDX-License-Identifier: GPL-3.0-or-later
"""Opening the offline archive's sections in headless Chromium.

    python3 bench/site_sections_open.py BENCH_SITE_SECTIONS [--posts N] [--photos N]

BENCH_SITE_SECTIONS is the built bench_site_sections program; it writes an
archive of N posts (default 2 000) and N photos (default 5 000) with a board
and blogs. The page is opened from disk and each section's tab clicked: the
time until its first entries are on screen (its data file read included),
the biggest album opened, a search typed in the 说说 section, and the longest
task the page ran meanwhile (Long Tasks API). Goal: every step on screen
within 1 s, no task over 500 ms (the page never hangs).
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "site"))
import chromium_pipe  # noqa: E402

GOAL_STEP_MS = 1000
GOAL_TASK_MS = 500

# Runs `action`, then resolves with the milliseconds until `done()` holds and a frame was painted.
TIMED = r"""new Promise(resolve => {
  const started = performance.now();
  (%s)();
  (function check() {
    if ((%s)()) requestAnimationFrame(() => resolve(performance.now() - started));
    else setTimeout(check, 5);
  })();
})"""

LONG_TASKS = r"""window.longest = 0;
new PerformanceObserver(list => {
  for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
}).observe({type: 'longtask', buffered: true});"""


def timed(browser, action, done):
    return browser.evaluate(TIMED % (action, done))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("generator", help="the bench_site_sections program")
    parser.add_argument("--posts", type=int, default=2000)
    parser.add_argument("--photos", type=int, default=5000)
    args = parser.parse_args()
    binary = chromium_pipe.find_chromium()
    if not binary:
        print("no Chromium found; install Debian's chromium package")
        return 77
    with tempfile.TemporaryDirectory(prefix="tessaly-bench-sections-") as scratch:
        written = subprocess.run([args.generator, str(args.posts), str(args.photos), scratch], check=True,
                                 capture_output=True, text=True)
        print(written.stdout.strip())
        browser = chromium_pipe.Chromium(binary)
        steps = {}
        try:
            browser.open_page()
            browser.set_viewport(1280, 900)
            browser.navigate(pathlib.Path(scratch, "index.html").as_uri())
            browser.wait_for("document.body && document.body.dataset.ready === '1'", what="the page")
            browser.wait_for("document.querySelectorAll('.tab').length > 1", what="the sections' tabs")
            browser.evaluate(LONG_TASKS)
            for key, selector in (("posts", ".post"), ("albums", ".album-card"), ("board", ".message"),
                                  ("blogs", ".blog")):
                steps["open " + key] = timed(
                    browser, "() => document.querySelector('.tab[data-section=\"%s\"]').click()" % key,
                    "() => document.body.dataset.sectionReady === '%s' && "
                    "document.querySelector('#section %s')" % (key, selector))
            browser.evaluate("document.querySelector('.tab[data-section=\"albums\"]').click()")
            browser.wait_for("!!document.querySelector('#section .album-card')", what="the albums")
            steps["open the biggest album"] = timed(
                browser,
                "() => [...document.querySelectorAll('#section .album-card')].sort((a, b) => "
                "parseInt(b.querySelector('.album-meta').textContent) - "
                "parseInt(a.querySelector('.album-meta').textContent))[0].click()",
                "() => document.querySelector('#section .photo-grid .photo-tile')")
            browser.evaluate("document.querySelector('.tab[data-section=\"posts\"]').click()")
            steps["search the posts"] = timed(
                browser,
                "() => { const s = document.getElementById('search'); s.value = '火锅 周末';"
                " s.dispatchEvent(new Event('input')); }",
                "() => document.querySelector('#section .section-title').textContent.includes('匹配')")
            longest = browser.evaluate("window.longest")
        finally:
            browser.close()
    for name, ms in steps.items():
        print("  %-24s %6.0f ms" % (name, ms))
    print("  longest task             %6.0f ms" % longest)
    met = all(ms <= GOAL_STEP_MS for ms in steps.values()) and longest <= GOAL_TASK_MS
    print("goal (each step <= %d ms, no task over %d ms): %s" % (GOAL_STEP_MS, GOAL_TASK_MS,
                                                                 "met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
