# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens a blog's own page in headless Chromium with the network off.

The fixture writer puts a blog with a hostile body and one local picture
into a scratch directory. The page must load from disk without any request
that leaves the directory, any script, dialog or console error; the local
picture must show and the hostile texts must be text. Exit status 77
(skipped) when no Chromium is installed.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_pipe  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    args = parser.parse_args()
    binary = chromium_pipe.find_chromium()
    if not binary:
        print("SKIPPED: no Chromium found; the blog page was not checked in a browser")
        return 77
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL: " + message)

    with tempfile.TemporaryDirectory(prefix="tessaly-blog-") as scratch:
        account = pathlib.Path(scratch)
        page = subprocess.run([args.writer, str(account)], check=True, capture_output=True, text=True,
                              timeout=60).stdout.strip()
        browser = chromium_pipe.Chromium(binary)
        try:
            browser.open_page()
            browser.navigate(account.joinpath(page).as_uri())
            browser.wait_for("document.readyState === 'complete' && "
                             "[...document.images].every(i => i.complete)", what="the page to load")
            facts = browser.evaluate(r"""(() => ({
              title: document.title,
              scripts: document.scripts.length,
              handlers: [...document.querySelectorAll('*')].filter(e =>
                  [...e.attributes].some(a => a.name.startsWith('on'))).length,
              embedded: document.querySelectorAll('iframe,object,embed,video,audio,svg,link,form').length,
              styles: document.querySelectorAll('style').length,
              pictures: [...document.images].map(i => [i.getAttribute('src'), i.naturalWidth]),
              comment: (document.querySelector('.comment .text') || {}).textContent,
              anchors: document.querySelectorAll('a').length,
              links: [...document.links].map(a => a.getAttribute('href')),
            }))()""")
            print(facts)
            check(facts["title"] == "危险<b>标题</b>", "title as text: %r" % facts["title"])
            check(facts["scripts"] == 0, "no script (%d)" % facts["scripts"])
            check(facts["handlers"] == 0, "no event attribute (%d)" % facts["handlers"])
            check(facts["embedded"] == 0, "no frame, object, media or stylesheet (%d)" % facts["embedded"])
            check(facts["styles"] == 1, "only the page's own style (%d)" % facts["styles"])
            check(facts["pictures"] == [["1001/pic.gif", 1]], "only the local picture, loaded: %s" % facts["pictures"])
            check(facts["comment"] == "<img src=x onerror=alert(5)>", "the comment as text: %r" % facts["comment"])
            check(facts["anchors"] == 2 and facts["links"] == [],
                  "the links kept as text, without a javascript: or data: address: %s" % facts["links"])
            requested = browser.requested_urls()
            check(any(u.endswith("/1001/pic.gif") for u in requested), "requests are observed at all")
            for problem in browser.problems(account.as_uri() + "/"):
                check(False, problem)
        finally:
            browser.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("the blog page opened without a network and held nothing that runs or loads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
