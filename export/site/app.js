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
    if (m.sections && m.sections.length) loadSections();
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
      if (sectionsView) sectionsView.search();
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
  // site/sections.js, loaded only when the manifest names sections.

  var sectionsView = null;

  function loadSections() {
    var script = document.createElement("script");
    script.src = "site/sections.js";
    script.addEventListener("load", function () {
      sectionsView = window.TESSALY_SECTIONS({
        manifest: manifest, el: el, markedNode: markedNode, avatarNode: avatarNode,
        pictureNode: pictureNode, openViewer: openViewer, stepViewer: stepViewer,
        terms: function () { return terms; }
      });
    });
    document.body.appendChild(script);
  }

  function onSection(data) {
    if (sectionsView) sectionsView.section(data);
  }

  window.TESSALY = { manifest: onManifest, chunk: onChunk, section: onSection };
  setUp();
})();
