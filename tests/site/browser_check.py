# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens the offline archive in headless Chromium with the network off.

The fixture writer puts a hostile archive into a scratch directory; the page
is opened from disk and must load without any console error and without any
request that leaves the directory. The hostile texts must show as text, the
pictures only from pictures/, the search must filter as one types, the month
index and the picture viewer must work. Screenshots go to --out for review.
Exit status 77 (skipped) when no Chromium is installed.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_pipe  # noqa: E402

UNIQUE_WORD = "独一无二"
HOSTILE_SNIPPET = "<img src=x onerror="
GONE_LABEL = "已从空间删除"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def page_facts(browser):
    return browser.evaluate(r"""(() => {
      const items = [...document.querySelectorAll('#feed .item')];
      const pictures = [...document.querySelectorAll('#feed img.picture')];
      return {
        title: document.title,
        items: items.length,
        firstText: items.length ? (items[0].querySelector('.text') || {}).textContent : null,
        firstComment: items.length ? (items[0].querySelector('.comment-text') || {}).textContent : null,
        injected: document.querySelectorAll('#feed .text *, #feed .comment-text *, #feed .author *, ' +
                                            '#people .person-name *, a[href]').length,
        scripts: [...document.scripts].map(s => s.getAttribute('src')),
        pictures: pictures.map(p => p.getAttribute('src')),
        picturesLoaded: pictures.filter(p => p.complete && p.naturalWidth > 0).length,
        missing: document.querySelectorAll('#feed .picture.missing').length,
        gone: [...document.querySelectorAll('#feed .gone-badge')].map(b => b.textContent),
        months: [...document.querySelectorAll('#feed h2.month')].map(h => h.textContent),
        indexLinks: document.querySelectorAll('#index .month-link').length,
        people: [...document.querySelectorAll('#people .person-name')].map(p => p.textContent),
        summary: document.getElementById('summary').textContent,
      };
    })()""")


def run(args):
    binary = chromium_pipe.find_chromium()
    if not binary:
        print("SKIPPED: no Chromium found (install Debian's chromium package); the offline archive "
              "was not checked in a browser")
        return 77
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tessaly-site-") as scratch:
        account = pathlib.Path(scratch) / "10001"
        account.mkdir()
        written = subprocess.run([args.writer, str(account)], check=True, capture_output=True, text=True,
                                 timeout=60)
        saved, missing, total = (int(x) for x in written.stdout.split())
        index_url = account.joinpath("index.html").as_uri()
        allowed = account.as_uri() + "/"

        browser = chromium_pipe.Chromium(binary)
        try:
            browser.open_page()
            browser.set_viewport(1280, 900)
            browser.navigate(index_url)
            browser.wait_for("document.body && document.body.dataset.ready === '1'", what="the page to load")
            browser.wait_for("[...document.querySelectorAll('#feed img.picture')]"
                             ".every(p => p.complete && p.naturalWidth > 0)", what="the pictures to load")
            facts = page_facts(browser)
            print(json.dumps(facts, ensure_ascii=False, indent=1))

            check(facts["title"].startswith("小明 <i>"), "title set from the owner, as text: %r" % facts["title"])
            check(facts["firstText"] is not None and HOSTILE_SNIPPET in facts["firstText"],
                  "the hostile text shows as text")
            check(facts["firstText"] is not None and "\n第二行" in facts["firstText"], "line breaks kept")
            check(facts["firstComment"] is not None and "<a href=" in facts["firstComment"],
                  "the hostile comment shows as text")
            check(facts["injected"] == 0, "no element made from archived text (%d)" % facts["injected"])
            check(all(s.startswith("site/") for s in facts["scripts"]),
                  "only the site's own scripts: %s" % facts["scripts"])
            check(len(facts["pictures"]) == saved and all(p.startswith("pictures/") for p in facts["pictures"]),
                  "saved pictures from pictures/ only: %s" % facts["pictures"])
            check(facts["picturesLoaded"] == saved, "every saved picture loaded")
            check(facts["missing"] == missing, "placeholders for pictures not kept: %d" % facts["missing"])
            check(facts["gone"] == [GONE_LABEL], "the gone item labelled: %s" % facts["gone"])
            check(facts["months"][:2] == ["2024 年 3 月", "2023 年 12 月"], "month headings %s" % facts["months"])
            check(facts["indexLinks"] >= 10, "month index filled")
            check(any("坏人<b" in p for p in facts["people"]), "people met listed, names as text")
            twice = browser.evaluate(r"""[...document.querySelectorAll('#feed .item')].filter(i => {
                const t = i.querySelector('.comment-time');
                return t && i.querySelector('.meta').textContent.startsWith(t.textContent); }).length""")
            check(twice == 0, "no item shows its time twice (%d)" % twice)
            check(facts["summary"].startswith("共 %d 条" % total), "summary: %s" % facts["summary"])
            browser.screenshot(os.path.join(args.out, "offline-site.png"))

            # Scrolling down shows every batch until the end.
            browser.wait_for("(window.scrollTo(0, document.body.scrollHeight), "
                             "document.querySelector('.sentinel').textContent.includes('到底了'))",
                             what="the end of the feed")
            shown = browser.evaluate("document.querySelectorAll('#feed .item').length")
            check(shown == total, "scrolling shows all %d items (%d)" % (total, shown))

            # The month index jumps to the undated items at the very end.
            browser.evaluate("[...document.querySelectorAll('#index .month-link')].pop().click()")
            first = browser.wait_for("(document.querySelector('#feed h2.month') || {}).textContent",
                                     what="the jump")
            check(first == "时间不明", "the index jumps to the undated items: %r" % first)
            browser.evaluate("document.querySelector('#feed .newer').click()")
            newer = browser.evaluate("document.querySelectorAll('#feed .item').length")
            check(newer > 1, "the newer items can be shown again (%d)" % newer)

            # Typing into the search box filters as one types.
            browser.evaluate("document.getElementById('search').focus()")
            browser.send("Input.insertText", {"text": UNIQUE_WORD})
            browser.wait_for("document.querySelectorAll('#feed .item').length === 2 && "
                             "document.getElementById('summary').textContent.includes('匹配 2 条')",
                             what="the search to show 2 items")
            marks = browser.evaluate("[...document.querySelectorAll('#feed mark')].map(m => m.textContent)")
            check(len(marks) >= 2 and all(m == UNIQUE_WORD for m in marks),
                  "the matches are marked, as text: %s" % marks)
            browser.screenshot(os.path.join(args.out, "offline-site-search.png"))
            browser.evaluate("(() => { const s = document.getElementById('search'); s.value = '';"
                             " s.dispatchEvent(new Event('input')); })()")
            browser.wait_for("!document.getElementById('summary').textContent.includes('匹配')",
                             what="the search to clear")

            # A click on a picture opens the large one.
            browser.wait_for("!!document.querySelector('#feed img.picture')", what="a picture")
            browser.evaluate("document.querySelector('#feed img.picture').click()")
            browser.wait_for("!document.getElementById('viewer').hidden && "
                             "document.getElementById('viewer-image').naturalWidth > 0", what="the viewer")
            browser.screenshot(os.path.join(args.out, "offline-site-viewer.png"))
            browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Escape", "code": "Escape",
                                                    "windowsVirtualKeyCode": 27})
            browser.wait_for("document.getElementById('viewer').hidden", what="the viewer to close")

            browser.set_viewport(390, 844, mobile=True, scale=2)
            browser.evaluate("window.scrollTo(0, 0)")
            browser.screenshot(os.path.join(args.out, "offline-site-narrow.png"))

            requested = browser.requested_urls()
            check(any(u.endswith("/site/app.js") for u in requested), "requests are observed at all")
            check(any("/pictures/" in u for u in requested), "picture requests are observed")
            for problem in browser.problems(allowed):
                check(False, problem)
            check(browser.evaluate("document.title") == facts["title"], "nothing changed the title")
        finally:
            browser.close()
    print("screenshots in " + args.out)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("offline archive checked in %s" % binary)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--writer", required=True, help="the site_fixture_writer program")
    parser.add_argument("--out", required=True, help="directory for the screenshots")
    try:
        return run(parser.parse_args())
    except (chromium_pipe.CdpError, subprocess.SubprocessError) as error:
        print("FAIL: %s" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
