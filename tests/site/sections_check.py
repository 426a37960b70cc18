# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens the offline archive's sections (说说, 相册, 留言板, 日志) in headless
Chromium with the network off.

The fixture writer puts an archive with every section and hostile texts into
a scratch directory. Each section must render from its data file with the
texts as text and only local files; the album's big view must step with
← → (keys and buttons); the search must find text in the sections; and
nothing may be requested outside the directory, nor any console error,
exception or dialog occur. Screenshots go to --out. Exit status 77
(skipped) when no Chromium is installed.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_pipe  # noqa: E402

SECTION_WORD = "栏目里的词"
HOSTILE_SNIPPET = "<img src=x onerror="
BLOG_PAGE = "blogs/20240301_我的#日志.html"
ALBUM_PHOTOS = 5

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


# Elements made from archived text would show up under these.
INJECTED = ("document.querySelectorAll('#section .text *:not(mark), #section .entry-name *:not(mark), "
            "#section .album-name span *:not(mark), #section .forward-head *, #section [onerror], "
            "#section script, #section iframe').length")


def open_section(browser, key):
    browser.evaluate("document.querySelector('.tab[data-section=\"%s\"]').click()" % key)
    browser.wait_for("document.body.dataset.sectionReady === '%s' && "
                     "[...document.querySelectorAll('#section img')].every(i => i.complete)" % key,
                     what="the %s section" % key)


def key(browser, name):
    code = {"ArrowRight": 39, "ArrowLeft": 37, "Escape": 27}[name]
    browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": name, "code": name,
                                            "windowsVirtualKeyCode": code})


def caption(browser):
    return browser.evaluate("document.getElementById('viewer-caption').textContent")


def check_posts(browser, shots):
    open_section(browser, "posts")
    facts = browser.evaluate(r"""(() => {
      const posts = [...document.querySelectorAll('#section .post')];
      return {
        posts: posts.length,
        text: posts.length ? posts[0].querySelector('.text').textContent : '',
        badges: [...document.querySelectorAll('#section .private-badge')].map(b => b.textContent),
        loaded: [...document.querySelectorAll('#section img.picture')].filter(i => i.naturalWidth > 0).length,
        missing: document.querySelectorAll('#section .picture.missing').length,
        comment: (document.querySelector('#section .comment-entry .entry-text') || {}).textContent,
        reply: (document.querySelector('#section .reply .entry-text') || {}).textContent,
        forward: (document.querySelector('#section .forward-head') || {}).textContent,
        notWhole: document.querySelectorAll('#section .post .note').length,
      };
    })()""")
    print(facts)
    check(facts["posts"] == 2, "two posts (%d)" % facts["posts"])
    check(HOSTILE_SNIPPET in facts["text"] and "\n第二行" in facts["text"], "the post's text as text, lines kept")
    check(facts["badges"] == ["私密"], "the private post marked: %s" % facts["badges"])
    check(facts["loaded"] == 2 and facts["missing"] == 2, "post and comment pictures from disk: %s" % facts)
    check(facts["comment"] and "<a href=" in facts["comment"], "the comment as text")
    check(facts["reply"] == "回复 <b>粗</b>", "the reply as text: %r" % facts["reply"])
    check(facts["forward"] == "转发自 原作者<i>", "the forward's original: %r" % facts["forward"])
    check(facts["notWhole"] == 1, "a post without its whole text is said so")
    check(browser.evaluate(INJECTED) == 0, "no element made from the posts' texts")
    browser.screenshot(os.path.join(shots, "site_posts.png"))


def check_albums(browser, shots):
    open_section(browser, "albums")
    facts = browser.evaluate(r"""(() => ({
      cards: document.querySelectorAll('#section .album-card').length,
      covers: [...document.querySelectorAll('#section img.album-cover')].map(i => [i.getAttribute('src'),
                                                                                   i.naturalWidth > 0]),
      badges: [...document.querySelectorAll('#section .album-card .private-badge')].length,
      names: [...document.querySelectorAll('#section .album-name')].map(n => n.textContent),
    }))()""")
    print(facts)
    check(facts["cards"] == 2, "two albums (%d)" % facts["cards"])
    check(len(facts["covers"]) == 1 and facts["covers"][0][1] and
          urllib.parse.unquote(facts["covers"][0][0]) == "albums/旅行/p2.png", "the cover from disk: %s" % facts)
    check(facts["badges"] == 1, "the private album marked")
    check("旅行 <script>alert(1)</script>" in facts["names"][0], "the album's name as text")
    browser.screenshot(os.path.join(shots, "site_albums.png"))

    browser.evaluate("document.querySelector('#section .album-card').click()")
    browser.wait_for("document.querySelectorAll('#section img.photo').length === %d && "
                     "[...document.querySelectorAll('#section img.photo')].every(i => i.complete && "
                     "i.naturalWidth > 0)" % ALBUM_PHOTOS, what="the album's photos")
    album = browser.evaluate(r"""(() => ({
      missing: document.querySelectorAll('#section .photo.missing').length,
      videos: [...document.querySelectorAll('#section a.video-link')].map(a => a.getAttribute('href')),
      address: [...document.querySelectorAll('#section .video-address')].map(a => a.textContent),
    }))()""")
    print(album)
    check(album["missing"] == 1, "the unsaved photo shown as not kept")
    check([urllib.parse.unquote(v) for v in album["videos"]] == ["albums/旅行/v1.mp4"],
          "the saved video links to its file: %s" % album["videos"])
    check(album["address"] == ["http://video.test/<v2>.mp4"], "the unsaved video's address as text")
    check(browser.evaluate(INJECTED) == 0, "no element made from the albums' texts")
    browser.screenshot(os.path.join(shots, "site_album_photos.png"))

    browser.evaluate("document.querySelectorAll('#section img.photo')[2].click()")
    browser.wait_for("!document.getElementById('viewer').hidden && "
                     "document.getElementById('viewer-image').naturalWidth > 0", what="the big view")
    first = caption(browser)
    check(first.startswith("2024-01-03 08:00 · 照片2 · 第 2 张") and "3 / 5" in first,
          "the big view shows the photo's date and description: %r" % first)
    browser.screenshot(os.path.join(shots, "site_album_big_view.png"))
    steps = [("key", "ArrowRight", "4 / 5", "p3.png"), ("key", "ArrowRight", "5 / 5", "p4.png"),
             ("key", "ArrowRight", "1 / 5", "p0.png"), ("key", "ArrowLeft", "5 / 5", "p4.png"),
             ("button", ".viewer-prev", "4 / 5", "p3.png"), ("button", ".viewer-next", "5 / 5", "p4.png")]
    for how, which, position, picture in steps:
        if how == "key":
            key(browser, which)
        else:
            browser.evaluate("document.querySelector('%s').click()" % which)
        got = browser.wait_for("(() => { const c = document.getElementById('viewer-caption').textContent;"
                               " return c.includes('%s') && document.getElementById('viewer-image').src"
                               ".endsWith('%s') && c; })()" % (position, picture), what="%s %s" % (how, which))
        check(bool(got), "%s %s gives %s" % (how, which, position))
    check(not browser.evaluate("document.getElementById('viewer').hidden"), "the buttons keep the view open")
    key(browser, "Escape")
    browser.wait_for("document.getElementById('viewer').hidden", what="the big view to close")
    browser.evaluate("document.querySelector('#section .back').click()")
    browser.wait_for("document.querySelectorAll('#section .album-card').length === 2", what="the album list")


def check_board(browser, shots):
    open_section(browser, "board")
    facts = browser.evaluate(r"""(() => ({
      messages: document.querySelectorAll('#section .message').length,
      text: (document.querySelector('#section .message .entry-text') || {}).textContent,
      badges: [...document.querySelectorAll('#section .private-badge')].map(b => b.textContent),
      replies: [...document.querySelectorAll('#section .reply .entry-text')].map(r => r.textContent),
    }))()""")
    print(facts)
    check(facts["messages"] == 2, "two messages")
    check(facts["text"] and HOSTILE_SNIPPET in facts["text"], "the message as text")
    check(facts["badges"] == ["悄悄话"], "the private message marked: %s" % facts["badges"])
    check(facts["replies"] == ["谢谢 " + SECTION_WORD], "the reply: %s" % facts["replies"])
    check(browser.evaluate(INJECTED) == 0, "no element made from the board's texts")
    browser.screenshot(os.path.join(shots, "site_board.png"))


def check_blogs(browser, shots):
    open_section(browser, "blogs")
    browser.evaluate("document.querySelectorAll('#section .blog-body')[0].open = true")
    browser.wait_for("!!document.querySelector('#section .blog-html') && "
                     "[...document.querySelectorAll('#section img')].every(i => i.complete)", what="the body")
    facts = browser.evaluate(r"""(() => ({
      years: [...document.querySelectorAll('#section h2.month')].map(h => h.textContent),
      links: [...document.querySelectorAll('#section a.blog-title')].map(a => a.getAttribute('href')),
      titles: [...document.querySelectorAll('#section .blog-title')].map(t => t.textContent),
      body: document.querySelector('#section .blog-html').textContent,
      bodyElements: [...document.querySelectorAll('#section .blog-html *')].map(e => e.tagName),
      attributes: [...document.querySelectorAll('#section .blog-html *')]
          .filter(e => e.attributes.length > (e.tagName === 'IMG' ? 4 : 0)).length,
      pictures: [...document.querySelectorAll('#section .blog-html img')].map(i => [i.getAttribute('src'),
                                                                                  i.naturalWidth > 0]),
      notes: [...document.querySelectorAll('#section .blog .note')].map(n => n.textContent),
    }))()""")
    print(facts)
    check(facts["years"] == ["2024 年", "2022 年"], "blogs listed by year: %s" % facts["years"])
    check([urllib.parse.unquote(h) for h in facts["links"]] == [BLOG_PAGE] and "#" not in facts["links"][0],
          "the blog opens its own page on disk: %s" % facts["links"])
    check("没有页面 <u>的</u>" in facts["titles"], "titles as text")
    check(SECTION_WORD in facts["body"] and "pwned" not in facts["body"], "the safe body inline: %r" % facts["body"])
    check(set(facts["bodyElements"]) <= {"DIV", "P", "IMG", "SPAN"} and facts["attributes"] == 0,
          "only plain elements without their attributes: %s" % facts["bodyElements"])
    check(facts["pictures"] == [["blogs/b2/1.png", True]], "only the local picture: %s" % facts["pictures"])
    check(facts["notes"] == ["正文尚未读取"], "the unread blog said so: %s" % facts["notes"])
    browser.screenshot(os.path.join(shots, "site_blogs.png"))


def check_search(browser):
    browser.evaluate("document.getElementById('search').focus()")
    browser.send("Input.insertText", {"text": SECTION_WORD})
    expected = {"blogs": ("#section .blog", 1), "posts": ("#section .post", 1),
                "board": ("#section .message", 1), "albums": ("#section .album-card", 1)}
    for section, (selector, count) in expected.items():
        if section != "blogs":
            open_section(browser, section)
        found = browser.wait_for("document.querySelector('#section .section-title').textContent.includes('匹配') && "
                                 "document.querySelectorAll('%s').length" % selector, what="the search in " + section)
        check(found == count, "the search finds %d in %s (%s)" % (count, section, found))
        marks = browser.evaluate("[...document.querySelectorAll('#section mark')].map(m => m.textContent)")
        check(SECTION_WORD in marks or section in ("albums", "blogs"), "matches marked in %s: %s" % (section, marks))
    browser.evaluate("(() => { const s = document.getElementById('search'); s.value = '';"
                     " s.dispatchEvent(new Event('input')); })()")
    browser.wait_for("!document.querySelector('#section .section-title').textContent.includes('匹配')",
                     what="the search to clear")


def run(args):
    binary = chromium_pipe.find_chromium()
    if not binary:
        print("SKIPPED: no Chromium found; the offline archive's sections were not checked in a browser")
        return 77
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tessaly-sections-") as scratch:
        account = pathlib.Path(scratch) / "10001"
        account.mkdir()
        subprocess.run([args.writer, str(account), "sections"], check=True, timeout=60)
        browser = chromium_pipe.Chromium(binary)
        try:
            browser.open_page()
            browser.set_viewport(1280, 900)
            browser.navigate(account.joinpath("index.html").as_uri())
            browser.wait_for("document.body && document.body.dataset.ready === '1'", what="the page to load")
            browser.wait_for("document.querySelectorAll('.tab').length > 1", what="the sections' tabs")
            tabs = browser.evaluate("[...document.querySelectorAll('.tab')].map(t => t.textContent)")
            check(tabs == ["动态1", "说说2", "相册2", "留言板2", "日志3"], "a tab per section: %s" % tabs)
            check_posts(browser, args.out)
            check_albums(browser, args.out)
            check_board(browser, args.out)
            check_blogs(browser, args.out)
            check_search(browser)
            browser.evaluate("document.querySelector('.tab[data-section=\"\"]').click()")
            feed = browser.wait_for("getComputedStyle(document.querySelector('.layout')).display !== 'none' && "
                                    "document.querySelectorAll('#feed .item').length", what="the feed")
            check(feed == 1 and browser.evaluate("document.getElementById('section').hidden"),
                  "the feed tab shows the feed again")
            requested = browser.requested_urls()
            check(any("/albums/" in u for u in requested) and any(u.endswith("/blogs/b2/1.png") for u in requested),
                  "requests are observed")
            for problem in browser.problems(account.as_uri() + "/"):
                check(False, problem)
            check(browser.evaluate("document.title").startswith("小明"), "nothing changed the title")
        finally:
            browser.close()
    print("screenshots in " + args.out)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("the sections checked in %s" % binary)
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
