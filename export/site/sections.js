// SPDX-License-Identifier: GPL-3.0-or-later
// The offline archive's sections beyond the feed (说说, 相册, 留言板, 日志).
// app.js loads this file only when the manifest names sections, and hands
// it the page's shared parts: the manifest, the element makers (texts go in
// as text only), the picture viewer and the search terms.
//
// The manifest names them as [key, file, count] only when the archive holds
// any; a section's file is loaded when it is first opened and hands
// TESSALY.section({key, entries}). The entries, newest first:
//   posts (说说):  [0] time [1] text [2] pictures (path or "") [3] 1 private
//     [4] null, or a forward's original [name, uin, text] [5] comment count
//     [6] comments [name, uin, time, text, pictures, replies] [7] 0: not whole
//   albums (相册): [0] name [1] description [2] created [3] last upload
//     [4] photo count [5] 1 private [6] 0 when not readable [7] cover path
//     [8] photos [date, name, description, path or "", 1 video, a video's address]
//   board (留言板): [name, uin, time, text, 1 private, replies]
//   blogs (日志): [0] time [1] title [2] category [3] its page blogs/*.html or ""
//     [4] the safe body when there is no page [5] 1 body read [6] comment count
//     [7] comments
// A reply or comment is [name, uin, time, text].
"use strict";
window.TESSALY_SECTIONS = function (page) {
  var manifest = page.manifest;
  var el = page.el;
  var markedNode = page.markedNode;
  var avatarNode = page.avatarNode;
  var pictureNode = page.pictureNode;
  var openViewer = page.openViewer;
  var stepViewer = page.stepViewer;

  function $(id) { return document.getElementById(id); }

  var SECTION_NAMES = { posts: "说说", albums: "相册", board: "留言板", blogs: "日志" };
  var SECTION_BATCH = { posts: 20, albums: 48, board: 30, blogs: 40 };
  var PHOTO_BATCH = 60;
  var sections = {};      // key -> {file, count, entries once loaded, hay}
  var current = "";       // the section shown; "" for the feed
  var sectionView = null;
  var tabs = null;
  var shownAlbum = null;  // the album open in the albums section
  var generation = 0;     // bumped on every render: stale batches stop

  function fileUrl(path) { return path.split("/").map(encodeURIComponent).join("/"); }

  function setUpSections(list) {
    tabs = el("nav", "tabs");
    tabs.setAttribute("aria-label", "栏目");
    addTab("", "动态", manifest.total);
    list.forEach(function (s) {
      if (!SECTION_NAMES[s[0]]) return;
      sections[s[0]] = { file: s[1], count: s[2], entries: null, hay: [] };
      addTab(s[0], SECTION_NAMES[s[0]], s[2]);
    });
    document.querySelector(".top").insertBefore(tabs, $("filter-bar"));
    sectionView = el("main", "section-view");
    sectionView.id = "section";
    sectionView.hidden = true;
    document.querySelector(".layout").after(sectionView);
    var viewer = $("viewer");
    [["viewer-prev", "‹", -1], ["viewer-next", "›", 1]].forEach(function (b) {
      var button = el("button", "viewer-step " + b[0], b[1]);
      button.type = "button";
      button.hidden = true;
      button.setAttribute("aria-label", b[2] < 0 ? "上一张" : "下一张");
      button.addEventListener("click", function (event) { event.stopPropagation(); stepViewer(b[2]); });
      viewer.appendChild(button);
    });
    window.addEventListener("hashchange", followHash);
    followHash();
  }

  function addTab(key, name, count) {
    var tab = el("button", "tab");
    tab.type = "button";
    tab.dataset.section = key;
    tab.appendChild(el("span", "", name));
    tab.appendChild(el("span", "count", String(count)));
    tab.addEventListener("click", function () {
      if (key === current) return;
      if (key) {
        location.hash = key;
      } else {
        history.pushState(null, "", location.pathname + location.search);
        followHash();
      }
    });
    tabs.appendChild(tab);
  }

  function followHash() {
    var key = location.hash.slice(1);
    showSection(sections[key] ? key : "");
  }

  function showSection(key) {
    current = key;
    document.body.classList.toggle("in-section", !!key);
    document.body.dataset.section = key;
    sectionView.hidden = !key;
    [].forEach.call(tabs.children, function (t) { t.classList.toggle("active", t.dataset.section === key); });
    window.scrollTo(0, 0);
    if (!key) return;
    var s = sections[key];
    if (!s.entries) {
      generation++;
      sectionView.textContent = "";
      sectionView.appendChild(el("div", "sentinel", "正在载入…"));
      if (!s.requested) {
        s.requested = true;
        var script = document.createElement("script");
        script.src = "site/" + s.file;
        script.addEventListener("error", function () {
          sectionView.textContent = "数据文件缺失：" + s.file + "。请重新生成离线存档。";
        });
        document.body.appendChild(script);
      }
      return;
    }
    renderSection();
  }

  function onSection(data) {
    var s = sections[data.key];
    if (!s) return;
    s.entries = data.entries;
    if (current === data.key) renderSection();
  }

  function sectionText(key, e) {
    function entries(list) { return list.map(function (r) { return r[0] + "\n" + r[3]; }).join("\n"); }
    if (key === "posts") {
      return [e[1], e[4] ? e[4][0] + "\n" + e[4][2] : "", e[0],
              e[6].map(function (c) { return c[0] + "\n" + c[3] + "\n" + entries(c[5]); }).join("\n")].join("\n");
    }
    if (key === "albums") {
      return [e[0], e[1], e[8].map(function (p) { return p[1] + "\n" + p[2]; }).join("\n")].join("\n");
    }
    if (key === "board") return [e[0], e[3], e[2], entries(e[5])].join("\n");
    return [e[1], e[2], e[0], e[4].replace(/<[^>]*>/g, " "), entries(e[7])].join("\n");
  }

  function sectionMatches(s, i) {
    var terms = page.terms();
    if (!terms.length) return true;
    var text = s.hay[i];
    if (text === undefined) text = s.hay[i] = sectionText(current, s.entries[i]).toLowerCase();
    for (var t = 0; t < terms.length; t++) {
      if (text.indexOf(terms[t]) < 0) return false;
    }
    return true;
  }

  function renderSection() {
    var s = sections[current];
    generation++;
    sectionView.textContent = "";
    if (current === "albums" && shownAlbum !== null) {
      renderAlbum(s.entries[shownAlbum]);
    } else {
      var found = [];
      for (var i = 0; i < s.entries.length; i++) if (sectionMatches(s, i)) found.push(i);
      var heading = SECTION_NAMES[current] + " · 共 " + s.entries.length + " " + unit(current);
      if (page.terms().length) heading += "，匹配 " + found.length + " " + unit(current);
      sectionView.appendChild(el("h2", "section-title", heading));
      var box = el("div", current === "albums" ? "album-grid" : "section-list");
      sectionView.appendChild(box);
      lazyList(box, found, function (at, n) { return entryNodes(s.entries, at, n > 0 ? found[n - 1] : -1); },
               SECTION_BATCH[current]);
    }
    document.body.dataset.sectionReady = current;
  }

  function unit(key) { return key === "albums" ? "个" : key === "blogs" ? "篇" : "条"; }

  function entryNodes(entries, at, before) {
    var e = entries[at];
    if (current === "posts") return postNode(e);
    if (current === "albums") return albumCard(e, at);
    if (current === "board") return boardNode(e);
    var fragment = document.createDocumentFragment();
    var year = e[0] ? e[0].slice(0, 4) : "";
    if (before < 0 || (entries[before][0] ? entries[before][0].slice(0, 4) : "") !== year)
      fragment.appendChild(el("h2", "month", year ? year + " 年" : "时间不明"));
    fragment.appendChild(blogNode(e));
    return fragment;
  }

  // Shows `list` in `parent` a batch at a time, the next as its end nears.
  function lazyList(parent, list, make, batch) {
    var mine = generation;
    var shown = 0;
    var more = el("div", "sentinel");
    parent.appendChild(more);
    var observer = new IntersectionObserver(function (entries) {
      if (mine !== generation) observer.disconnect();
      else if (entries.some(function (e) { return e.isIntersecting; })) next();
    }, { rootMargin: "1200px 0px" });
    function next() {
      if (mine !== generation || shown >= list.length) return;
      var fragment = document.createDocumentFragment();
      for (var to = Math.min(list.length, shown + batch); shown < to; shown++)
        fragment.appendChild(make(list[shown], shown));
      parent.insertBefore(fragment, more);
      more.textContent = shown < list.length ? "正在显示更多…"
        : list.length ? "— 到底了，共 " + list.length + " " + unit(current) + " —" : "没有找到匹配的内容。";
      if (shown < list.length && more.getBoundingClientRect().top < window.innerHeight + 1200)
        window.requestAnimationFrame(next);
    }
    observer.observe(more);
    next();
    if (!list.length) more.textContent = "没有找到匹配的内容。";
  }

  function badge(text) { return el("span", "private-badge", text); }

  // [name, uin, time, text] with its small avatar.
  function entryNode(e, className) {
    var node = el("div", "entry " + className);
    var head = el("div", "entry-head");
    head.appendChild(avatarNode(e[1], e[0]));
    head.appendChild(markedNode("span", "entry-name", e[0] || e[1] || "（无名）"));
    if (e[2]) head.appendChild(el("span", "entry-time", e[2]));
    node.appendChild(head);
    if (e[3]) node.appendChild(markedNode("div", "entry-text text", e[3]));
    return node;
  }

  function pictureGrid(paths) {
    var urls = paths.map(function (p) { return p ? fileUrl(p) : ""; });
    var grid = el("div", "pictures count-" + Math.min(urls.length, 3));
    for (var i = 0; i < urls.length; i++) grid.appendChild(pictureNode(urls[i], urls, i));
    return grid;
  }

  function postNode(p) {
    var card = el("article", "item post");
    var head = el("div", "item-head");
    head.appendChild(avatarNode(manifest.uin, manifest.owner));
    var who = el("div", "who");
    who.appendChild(el("div", "author", manifest.owner || manifest.uin));
    who.appendChild(el("div", "meta", p[0] || "时间不明"));
    head.appendChild(who);
    if (p[3]) head.appendChild(badge("私密"));
    card.appendChild(head);
    if (p[1]) card.appendChild(markedNode("div", "text", p[1]));
    if (!p[7]) card.appendChild(el("div", "note", "（全文未能读取，这里是摘要）"));
    if (p[4]) {
      var forward = el("div", "forward");
      forward.appendChild(el("div", "forward-head", "转发自 " + (p[4][0] || p[4][1] || "原作者")));
      if (p[4][2]) forward.appendChild(markedNode("div", "text", p[4][2]));
      card.appendChild(forward);
    }
    if (p[2].length) card.appendChild(pictureGrid(p[2]));
    if (p[6].length || p[5]) {
      var thread = el("div", "thread");
      var label = "评论 " + Math.max(p[5], p[6].length) + " 条";
      if (p[6].length < p[5]) label += "（存档里有 " + p[6].length + " 条）";
      thread.appendChild(el("div", "thread-head", label));
      p[6].forEach(function (c) {
        var comment = entryNode(c, "comment-entry");
        if (c[4].length) comment.appendChild(pictureGrid(c[4]));
        c[5].forEach(function (r) { comment.appendChild(entryNode(r, "reply")); });
        thread.appendChild(comment);
      });
      card.appendChild(thread);
    }
    return card;
  }

  function boardNode(m) {
    var card = el("article", "item message");
    card.appendChild(entryNode(m, "board-entry"));
    if (m[4]) card.querySelector(".entry-head").appendChild(badge("悄悄话"));
    m[5].forEach(function (r) { card.appendChild(entryNode(r, "reply")); });
    return card;
  }

  function dayOf(time) { return time ? time.slice(0, 10) : "不明"; }

  function albumCard(a, at) {
    var card = el("button", "album-card");
    card.type = "button";
    if (a[7]) {
      var cover = el("img", "album-cover");
      cover.alt = "";
      cover.loading = "lazy";
      cover.src = fileUrl(a[7]);
      card.appendChild(cover);
    } else {
      card.appendChild(el("div", "album-cover none", a[6] ? "无本地封面" : "无法读取"));
    }
    var name = el("div", "album-name");
    name.appendChild(markedNode("span", "", a[0] || "（无名相册）"));
    if (a[5]) name.appendChild(badge("私密"));
    card.appendChild(name);
    var count = a[4] + " 张";
    if (a[8].length !== a[4]) count += "（存档里有 " + a[8].length + " 张）";
    card.appendChild(el("div", "album-meta", count));
    card.appendChild(el("div", "album-meta", "创建 " + dayOf(a[2]) + " · 更新 " + dayOf(a[3])));
    card.addEventListener("click", function () {
      shownAlbum = at;
      renderSection();
      window.scrollTo(0, 0);
    });
    return card;
  }

  function photoCaption(p) {
    return [p[0] || "时间不明", p[1], p[2]].filter(function (t) { return t; }).join(" · ");
  }

  function renderAlbum(a) {
    var back = el("button", "back", "← 全部相册");
    back.type = "button";
    back.addEventListener("click", function () {
      shownAlbum = null;
      renderSection();
    });
    sectionView.appendChild(back);
    var title = el("h2", "section-title", a[0] || "（无名相册）");
    if (a[5]) title.appendChild(badge("私密"));
    sectionView.appendChild(title);
    if (a[1]) sectionView.appendChild(markedNode("p", "album-description text", a[1]));
    var meta = a[8].length + " 张 · 创建 " + dayOf(a[2]) + " · 更新 " + dayOf(a[3]);
    if (!a[6]) meta += " · 这个相册无法读取";
    sectionView.appendChild(el("p", "album-meta", meta));
    var pictures = a[8].filter(function (p) { return p[3] && !p[4]; });
    var urls = pictures.map(function (p) { return fileUrl(p[3]); });
    var captions = pictures.map(photoCaption);
    var grid = el("div", "photo-grid");
    sectionView.appendChild(grid);
    lazyList(grid, a[8], function (p) { return photoNode(p, pictures, urls, captions); }, PHOTO_BATCH);
  }

  function photoNode(p, pictures, urls, captions) {
    var tile = el("figure", "photo-tile");
    if (p[4]) {
      tile.classList.add("video");
      if (p[3]) {
        var link = el("a", "video-link", "▶ 播放视频");
        link.href = fileUrl(p[3]);
        link.target = "_blank";
        link.rel = "noopener";
        tile.appendChild(link);
      } else {
        tile.appendChild(el("div", "video-link", "视频未保存到本地"));
        if (p[5]) tile.appendChild(el("div", "video-address", p[5]));
      }
    } else if (p[3]) {
      var img = el("img", "photo");
      img.alt = p[1] || "";
      img.loading = "lazy";
      img.decoding = "async";
      img.src = fileUrl(p[3]);
      img.addEventListener("click", function () { openViewer(urls, pictures.indexOf(p), captions); });
      tile.appendChild(img);
    } else {
      tile.appendChild(el("div", "photo missing", "照片未保存到本地"));
    }
    tile.appendChild(el("figcaption", "", p[0] ? p[0].slice(0, 10) : ""));
    return tile;
  }

  function blogNode(b) {
    var card = el("article", "item blog");
    var title;
    if (b[3]) {
      title = el("a", "blog-title");
      title.href = fileUrl(b[3]);
      title.target = "_blank";
      title.rel = "noopener";
      title.appendChild(markedNode("span", "", b[1] || "无标题"));
    } else {
      title = markedNode("div", "blog-title", b[1] || "无标题");
    }
    card.appendChild(title);
    var meta = [b[0] || "时间不明"];
    if (b[2]) meta.push(b[2]);
    meta.push("评论 " + b[6]);
    card.appendChild(el("div", "meta", meta.join(" · ")));
    if (!b[3] && b[4]) {
      var body = el("details", "blog-body");
      body.appendChild(el("summary", "", "正文"));
      body.addEventListener("toggle", function () {
        if (body.open && body.children.length === 1) body.appendChild(safeBody(b[4]));
      }, { once: true });
      card.appendChild(body);
    } else if (!b[3]) {
      card.appendChild(el("div", "note", b[5] ? "日志页面不在本地" : "正文尚未读取"));
    }
    if (b[7].length) {
      var comments = el("details", "thread");
      comments.appendChild(el("summary", "thread-head", "评论 " + b[7].length + " 条"));
      b[7].forEach(function (c) { comments.appendChild(entryNode(c, "comment-entry")); });
      card.appendChild(comments);
    }
    return card;
  }

  // The body, already through the allow-list, rebuilt element by element
  // from an inert parse: plain formatting only, links as text, pictures
  // only from blogs/.
  var BODY_TAGS = ["P", "BR", "DIV", "SPAN", "B", "STRONG", "I", "EM", "U", "S", "STRIKE", "SUB", "SUP",
                   "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL", "LI", "BLOCKQUOTE", "PRE", "CODE",
                   "TABLE", "THEAD", "TBODY", "TR", "TD", "TH", "HR", "CENTER"];
  var BODY_SKIPPED = ["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "TITLE", "IFRAME", "OBJECT", "EMBED", "SVG"];

  function safeBody(html) {
    var parsed = new DOMParser().parseFromString(html, "text/html");
    var box = el("div", "blog-html");
    copySafe(parsed.body, box);
    return box;
  }

  function copySafe(from, to) {
    for (var n = from.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) {
        to.appendChild(document.createTextNode(n.data));
        continue;
      }
      if (n.nodeType !== 1) continue;
      var tag = n.tagName.toUpperCase();
      if (BODY_SKIPPED.indexOf(tag) >= 0) continue;
      if (tag === "IMG") {
        var src = n.getAttribute("src") || "";
        if (/^blogs\/[^:\\?#]+$/.test(src) && src.split("/").indexOf("..") < 0) {
          var img = el("img", "blog-picture");
          img.alt = "";
          img.loading = "lazy";
          img.src = fileUrl(src);
          to.appendChild(img);
        }
        continue;
      }
      var copy = document.createElement(BODY_TAGS.indexOf(tag) >= 0 ? tag : "span");
      copySafe(n, copy);
      to.appendChild(copy);
    }
  }

  setUpSections(manifest.sections);
  return {
    section: onSection,
    search: function () { if (current && sections[current].entries) renderSection(); }
  };
};
