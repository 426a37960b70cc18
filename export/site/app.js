// SPDX-License-Identifier: GPL-3.0-or-later
// The offline archive's page. site/manifest.js names the data files; each
// hands its items to TESSALY.chunk. Every element is built with textContent
// or properties: the archived texts are never parsed as markup.
//
// An item is an array:
//   [0] post time "YYYY-MM-DD HH:MM" ("" when unknown)
//   [1] the time as the page wrote it
//   [2] author name  [3] author number  [4] kind
//   [5] text with its line breaks
//   [6] pictures: a path under pictures/ per picture, "" when not kept
//   [7] comment text or null  [8] comment time
//   [9] 1 when the item is gone from the space
"use strict";
(function () {
  var BATCH = 40;
  var PEOPLE_SHOWN = 60;

  var all = [];          // every item, newest first
  var manifest = null;
  var chunksLoaded = 0;
  var list = null;       // the matching items' positions in `all`; null: all of them
  var terms = [];
  var person = null;     // [uin, name] when filtering by one person
  var hay = null;        // lower-case search text per item, made on the first search
  var start = 0;         // the shown range of the list
  var end = 0;
  var firstHeader = null;
  var avatars = {};
  var observer = null;
  var viewerPictures = [];
  var viewerAt = 0;
  var viewerCaptions = null;
  var pendingJump = null;  // a month further down than what has loaded yet

  var feed, sentinel, newer, summary;

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function length() { return list ? list.length : all.length; }
  function itemAt(i) { return all[list ? list[i] : i]; }
  function monthOf(item) { return item[0] ? item[0].slice(0, 7) : ""; }

  function monthLabel(key) {
    if (!key) return "时间不明";
    return key.slice(0, 4) + " 年 " + Number(key.slice(5, 7)) + " 月";
  }

  function loading() { return !manifest || chunksLoaded < manifest.chunks.length; }

  // --- items --------------------------------------------------------------

  function avatarNode(uin, name) {
    var path = avatars[uin];
    if (path) {
      var img = el("img", "avatar");
      img.alt = "";
      img.loading = "lazy";
      img.src = path;
      return img;
    }
    var letter = el("span", "avatar letter", name ? Array.from(name)[0] : "?");
    var hue = 0;
    for (var i = 0; i < uin.length; i++) hue = (hue * 31 + uin.charCodeAt(i)) % 360;
    letter.style.backgroundColor = "hsl(" + (hue * 137) % 360 + ", 45%, 55%)";
    return letter;
  }

  function pictureNode(path, pictures, index) {
    if (!path) {
      return el("div", "picture missing", "图片未保存到本地");
    }
    var img = el("img", "picture");
    img.alt = "图片 " + (index + 1);
    img.loading = "lazy";
    img.decoding = "async";
    img.src = path;
    img.addEventListener("click", function () { openViewer(pictures, index); });
    img.addEventListener("error", function () {
      img.replaceWith(el("div", "picture missing", "图片文件不见了"));
    });
    return img;
  }

  // An element holding `text` with every search term marked (<mark>), built
  // from text nodes: the archived text is never parsed as markup.
  function markedNode(tag, className, text) {
    var node = el(tag, className);
    var lower = text.toLowerCase();
    var at = 0;
    while (terms.length) {
      var next = -1, len = 0;
      for (var t = 0; t < terms.length; t++) {
        var found = lower.indexOf(terms[t], at);
        if (found >= 0 && (next < 0 || found < next || (found === next && terms[t].length > len))) {
          next = found;
          len = terms[t].length;
        }
      }
      if (next < 0) break;
      if (next > at) node.appendChild(document.createTextNode(text.slice(at, next)));
      node.appendChild(el("mark", null, text.slice(next, next + len)));
      at = next + len;
    }
    if (at < text.length) node.appendChild(document.createTextNode(text.slice(at)));
    return node;
  }

  function itemNode(item) {
    var card = el("article", item[9] ? "item gone" : "item");
    var head = el("div", "item-head");
    head.appendChild(avatarNode(item[3], item[2]));
    var who = el("div", "who");
    who.appendChild(item[2] ? markedNode("div", "author", item[2]) : el("div", "author", "（无作者）"));
    var meta = item[0] || item[1] || "时间不明";
    if (item[4]) meta += " · " + item[4];
    who.appendChild(el("div", "meta", meta));
    head.appendChild(who);
    if (item[9]) head.appendChild(el("span", "gone-badge", "已从空间删除"));
    card.appendChild(head);
    if (item[5]) card.appendChild(markedNode("div", "text", item[5]));
    var pictures = item[6];
    if (pictures.length) {
      var grid = el("div", "pictures count-" + Math.min(pictures.length, 3));
      for (var i = 0; i < pictures.length; i++) grid.appendChild(pictureNode(pictures[i], pictures, i));
      card.appendChild(grid);
    }
    if (item[7] !== null) {
      var comment = el("div", "comment");
      comment.appendChild(el("span", "comment-label", "评论"));
      comment.appendChild(markedNode("span", "comment-text", item[7]));
      // The item's own time is already in its head.
      if (item[8] && item[8] !== item[0] && item[8] !== item[1])
        comment.appendChild(el("span", "comment-time", item[8]));
      card.appendChild(comment);
    }
    return card;
  }

  function headerNode(key) {
    var header = el("h2", "month", monthLabel(key));
    header.dataset.month = key;
    return header;
  }

  // Items [from, to) of the list as nodes, with a month heading wherever
  // the month changes (and before the first).
  function rangeNodes(from, to) {
    var fragment = document.createDocumentFragment();
    var last = from > start && from === end ? monthOf(itemAt(from - 1)) : null;
    for (var i = from; i < to; i++) {
      var item = itemAt(i);
      var key = monthOf(item);
      if (key !== last) {
        var header = headerNode(key);
        if (i === from && from < start) firstHeader = header;
        fragment.appendChild(header);
        last = key;
      }
      fragment.appendChild(itemNode(item));
    }
    return fragment;
  }

  function appendMore() {
    var to = Math.min(end + BATCH, length());
    if (to <= end) { updateEnd(); return; }
    var fragment = document.createDocumentFragment();
    var from = end;
    var last = from > start ? monthOf(itemAt(from - 1)) : null;
    for (var i = from; i < to; i++) {
      var item = itemAt(i);
      var key = monthOf(item);
      if (key !== last) {
        var header = headerNode(key);
        if (i === start) firstHeader = header;
        fragment.appendChild(header);
        last = key;
      }
      fragment.appendChild(itemNode(item));
    }
    feed.insertBefore(fragment, sentinel);
    end = to;
    updateEnd();
  }

  // Shows the batch before the shown range, keeping the page where it is.
  function prependMore() {
    if (start === 0) return;
    var from = Math.max(0, start - BATCH);
    var oldStart = start;
    var oldFirst = firstHeader;
    var anchor = newer.nextSibling;
    var top = anchor ? anchor.getBoundingClientRect().top : 0;
    var fragment = rangeNodes(from, oldStart);
    if (oldFirst && monthOf(itemAt(oldStart - 1)) === oldFirst.dataset.month) {
      if (anchor === oldFirst) anchor = oldFirst.nextSibling;
      oldFirst.remove();
    }
    start = from;
    feed.insertBefore(fragment, newer.nextSibling);
    if (anchor) window.scrollBy(0, anchor.getBoundingClientRect().top - top);
    updateNewer();
  }

  function updateNewer() {
    newer.hidden = start === 0;
    newer.textContent = "显示更新的 " + Math.min(start, BATCH) + " 条（之前还有 " + start + " 条）";
  }

  function updateEnd() {
    if (end < length()) {
      sentinel.textContent = "正在显示更多…";
    } else if (loading()) {
      sentinel.textContent = "正在载入…";
    } else if (length() === 0) {
      sentinel.textContent = all.length ? "没有找到匹配的内容。" : "存档里还没有内容。";
    } else {
      sentinel.textContent = "— 到底了，共 " + length() + " 条 —";
    }
    if (end < length() && sentinelVisible()) window.requestAnimationFrame(appendMore);
  }

  function sentinelVisible() {
    return sentinel.getBoundingClientRect().top < window.innerHeight + 1200;
  }

  // Clears the feed and shows the list from position `from` on.
  function showFrom(from) {
    while (newer.nextSibling !== sentinel) feed.removeChild(newer.nextSibling);
    start = end = from;
    firstHeader = null;
    updateNewer();
    appendMore();
  }

  // --- the month index ----------------------------------------------------

  function monthCounts() {
    var counts = [];
    var current = null;
    for (var i = 0; i < length(); i++) {
      var key = monthOf(itemAt(i));
      if (current === null || current[0] !== key) {
        current = [key, 0];
        counts.push(current);
      }
      current[1]++;
    }
    return counts;
  }

  function renderIndex() {
    var nav = $("index");
    nav.textContent = "";
    nav.appendChild(el("h3", "panel-title", "按月份跳转"));
    var counts = list || !manifest ? monthCounts() : manifest.months;
    var year = null;
    var box = null;
    var position = 0;
    counts.forEach(function (entry, n) {
      var key = entry[0];
      var y = key ? key.slice(0, 4) : "时间不明";
      if (y !== year) {
        year = y;
        var details = el("details", "year");
        details.open = n === 0;
        var summaryNode = el("summary", "", key ? y + " 年" : y);
        details.appendChild(summaryNode);
        box = el("div", "months");
        details.appendChild(box);
        nav.appendChild(details);
      }
      var button = el("button", "month-link");
      button.type = "button";
      button.appendChild(el("span", "", key ? Number(key.slice(5, 7)) + " 月" : "时间不明"));
      button.appendChild(el("span", "count", String(entry[1])));
      var at = position;
      button.addEventListener("click", function () { jumpTo(at); });
      box.appendChild(button);
      position += entry[1];
    });
    if (!counts.length) nav.appendChild(el("p", "empty", "无"));
  }

  function jumpTo(position) {
    document.body.classList.remove("show-index", "show-people");
    if (position >= length() && loading()) {
      pendingJump = position;
      sentinel.textContent = "正在载入…";
      return;
    }
    pendingJump = null;
    showFrom(Math.min(position, Math.max(0, length() - 1)));
    window.scrollTo(0, 0);
  }

  // --- people -------------------------------------------------------------

  function renderPeople(showAll) {
    var aside = $("people");
    aside.textContent = "";
    var people = manifest.people.slice().sort(function (a, b) { return b[3] - a[3]; });
    aside.appendChild(el("h3", "panel-title", "遇到的人（" + people.length + "）"));
    var shown = showAll ? people : people.slice(0, PEOPLE_SHOWN);
    var ul = el("ul", "people-list");
    shown.forEach(function (p) {
      var li = el("li");
      var button = el("button", "person");
      button.type = "button";
      button.appendChild(avatarNode(p[0], p[1]));
      var who = el("span", "person-who");
      who.appendChild(el("span", "person-name", p[1] || p[0]));
      who.appendChild(el("span", "person-uin", p[0]));
      button.appendChild(who);
      button.appendChild(el("span", "count", p[3] ? p[3] + " 条" : ""));
      button.addEventListener("click", function () { setPerson([p[0], p[1] || p[0]]); });
      li.appendChild(button);
      ul.appendChild(li);
    });
    aside.appendChild(ul);
    if (shown.length < people.length) {
      var more = el("button", "more", "显示全部 " + people.length + " 人");
      more.type = "button";
      more.addEventListener("click", function () { renderPeople(true); });
      aside.appendChild(more);
    }
  }

  // --- search -------------------------------------------------------------

  function haystack(i) {
    var item = all[i];
    return (item[5] + "\n" + (item[7] || "") + "\n" + item[2] + "\n" + item[4] + "\n" + item[0] + "\n" +
            item[1]).toLowerCase();
  }

  function matches(i) {
    if (person && all[i][3] !== person[0]) return false;
    if (!terms.length) return true;
    var text = hay[i];
    if (text === undefined) text = hay[i] = haystack(i);
    for (var t = 0; t < terms.length; t++) {
      if (text.indexOf(terms[t]) < 0) return false;
    }
    return true;
  }

  // Makes the search texts in idle time once everything is loaded, so that
  // the first search need not make them all at once.
  function prepareSearch(from) {
    if (!hay) hay = [];
    var until = Math.min(all.length, from + 4000);
    for (var i = from; i < until; i++) {
      if (hay[i] === undefined) hay[i] = haystack(i);
    }
    if (until < all.length) whenIdle(function () { prepareSearch(until); });
    else document.body.dataset.searchReady = "1";
  }

  function whenIdle(fn) {
    if (window.requestIdleCallback) window.requestIdleCallback(fn, { timeout: 2000 });
    else window.setTimeout(fn, 50);
  }

  function applyFilter() {
    if (!terms.length && !person) {
      list = null;
    } else {
      if (!hay) hay = [];
      var found = [];
      for (var i = 0; i < all.length; i++) {
        if (matches(i)) found.push(i);
      }
      list = found;
    }
    renderFilterBar();
    renderSummary();
    renderIndex();
    showFrom(0);
    window.scrollTo(0, 0);
  }

  function setPerson(p) {
    person = p;
    document.body.classList.remove("show-index", "show-people");
    applyFilter();
  }

  function renderFilterBar() {
    var bar = $("filter-bar");
    bar.textContent = "";
    bar.hidden = !person;
    if (!person) return;
    bar.appendChild(el("span", "", "只看：" + person[1]));
    var clear = el("button", "clear", "× 取消");
    clear.type = "button";
    clear.addEventListener("click", function () { setPerson(null); });
    bar.appendChild(clear);
  }

  function renderSummary() {
    if (!manifest) return;
    var text = "共 " + manifest.total + " 条";
    if (list) text += "，匹配 " + list.length + " 条";
    if (loading()) text += "，正在载入（" + chunksLoaded + "/" + manifest.chunks.length + "）";
    else if (manifest.written) text += " · 写入于 " + manifest.written;
    summary.textContent = text;
  }

  // --- the picture viewer -------------------------------------------------

  // `captions` (an album's photos): one per picture, every picture present.
  function openViewer(pictures, index, captions) {
    viewerCaptions = captions || null;
    viewerPictures = captions ? pictures : pictures.filter(function (p) { return p; });
    viewerAt = captions ? index : Math.max(0, viewerPictures.indexOf(pictures[index]));
    showViewerPicture();
    $("viewer").hidden = false;
  }

  function showViewerPicture() {
    $("viewer-image").src = viewerPictures[viewerAt];
    var several = viewerPictures.length > 1;
    var caption = several ? (viewerAt + 1) + " / " + viewerPictures.length + " · 点击关闭，← → 切换"
                          : "点击或按 Esc 关闭";
    if (viewerCaptions) caption = viewerCaptions[viewerAt] + " · " + caption;
    $("viewer-caption").textContent = caption;
    [].forEach.call(document.querySelectorAll(".viewer-step"), function (b) {
      b.hidden = !viewerCaptions || !several;
    });
  }

  function stepViewer(step) {
    viewerAt = (viewerAt + step + viewerPictures.length) % viewerPictures.length;
    showViewerPicture();
  }

  function closeViewer() {
    $("viewer").hidden = true;
    $("viewer-image").removeAttribute("src");
  }

  function onKey(event) {
    if ($("viewer").hidden) return;
    if (event.key === "Escape") closeViewer();
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") stepViewer(event.key === "ArrowRight" ? 1 : -1);
  }

  // --- loading ------------------------------------------------------------

  function loadChunk(n) {
    var script = document.createElement("script");
    script.async = false;  // run in the order inserted
    script.src = "site/" + manifest.chunks[n];
    script.addEventListener("error", function () {
      summary.textContent = "数据文件缺失：" + manifest.chunks[n] + "。请重新生成离线存档。";
    });
    document.body.appendChild(script);
  }

  function onManifest(m) {
    manifest = m;
    document.title = (m.owner || m.uin || "") + " · 空间离线存档";
    $("owner").textContent = (m.owner || "空间") + "的离线存档" ;
    m.people.forEach(function (p) { if (p[2]) avatars[p[0]] = p[2]; });
    renderSummary();
    renderIndex();
    renderPeople(false);
    if (m.sections && m.sections.length) setUpSections(m.sections);
    if (m.chunks.length) loadChunk(0);
    else finishLoading();
  }

  function onChunk(chunk) {
    var items = chunk.items;
    for (var i = 0; i < items.length; i++) all.push(items[i]);
    chunksLoaded++;
    if (pendingJump !== null && list === null && pendingJump < all.length) jumpTo(pendingJump);
    if (chunksLoaded === 1) {
      appendMore();
      if (window.performance && performance.mark) performance.mark("tessaly-first-items");
    }
    if (chunksLoaded === 1) {
      // The rest all at once: the browser reads them side by side and runs
      // them in order, one task each, so the page stays responsive.
      for (var n = 1; n < manifest.chunks.length; n++) loadChunk(n);
    }
    if (chunksLoaded < manifest.chunks.length) {
      if (list === null) updateEnd();
      renderSummary();
    } else {
      finishLoading();
    }
  }

  function finishLoading() {
    if (terms.length || person) applyFilter();
    else { renderSummary(); updateEnd(); }
    document.body.dataset.ready = "1";
    whenIdle(function () { prepareSearch(0); });
    if (window.performance && performance.mark) performance.mark("tessaly-all-loaded");
  }

  var searchTimer = 0;
  function onSearchInput() {
    window.clearTimeout(searchTimer);
    searchTimer = window.setTimeout(function () {
      var words = $("search").value.toLowerCase().split(/\s+/).filter(function (w) { return w; });
      if (words.join(" ") === terms.join(" ")) return;
      terms = words;
      if (!loading() || !terms.length) applyFilter();
      else renderSummary();
      if (current && sections[current].entries) renderSection();
    }, 120);
  }

  function setUp() {
    feed = $("feed");
    summary = $("summary");
    newer = el("button", "newer");
    newer.type = "button";
    newer.hidden = true;
    newer.addEventListener("click", prependMore);
    sentinel = el("div", "sentinel", "正在载入…");
    feed.appendChild(newer);
    feed.appendChild(sentinel);
    observer = new IntersectionObserver(function (entries) {
      if (entries.some(function (e) { return e.isIntersecting; })) appendMore();
    }, { rootMargin: "1200px 0px" });
    observer.observe(sentinel);
    // The observer reports changes only; a jump to the end (End key, a fast
    // fling) may leave the sentinel in view across an append.
    var checkScheduled = false;
    window.addEventListener("scroll", function () {
      if (checkScheduled) return;
      checkScheduled = true;
      window.requestAnimationFrame(function () {
        checkScheduled = false;
        if (end < length() && sentinelVisible()) appendMore();
      });
    }, { passive: true });
    $("search").addEventListener("input", onSearchInput);
    $("viewer").addEventListener("click", closeViewer);
    document.addEventListener("keydown", onKey);
    $("toggle-index").addEventListener("click", function () {
      document.body.classList.toggle("show-index");
      document.body.classList.remove("show-people");
    });
    $("toggle-people").addEventListener("click", function () {
      document.body.classList.toggle("show-people");
      document.body.classList.remove("show-index");
    });
  }

  // --- the other sections -------------------------------------------------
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
  var SECTION_NAMES = { posts: "说说", albums: "相册", board: "留言板", blogs: "日志" };
  var SECTION_BATCH = { posts: 20, albums: 48, board: 30, blogs: 40 };
  var PHOTO_BATCH = 60;
  var sections = {};      // key -> {file, count, entries once loaded, hay}
  var sectionKeys = [];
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
      sectionKeys.push(s[0]);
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
      if (terms.length) heading += "，匹配 " + found.length + " " + unit(current);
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

  window.TESSALY = { manifest: onManifest, chunk: onChunk, section: onSection };
  setUp();
})();
