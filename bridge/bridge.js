// Quillmarch desktop bridge: injected into the top frame of every page the shell loads, before the
// page's own scripts. Everything it does is added beside what the page does; every failure of its
// own is swallowed so that the page keeps working.
(function () {
  "use strict";

  var CFG = /*__QM_CONFIG__*/ {};

  // The document the bridge was injected into: every use below means this one.
  var doc = document;
  try {
    if (window.__qmDesktop) return;
  } catch (e) {
    return;
  }
  if (!CFG || typeof CFG !== "object") CFG = {};

  // The host's URL policy and the service's paths, as the configuration carries them: the service's
  // apex domain, the group app's host, the sign-in hosts, the system link schemes, the sections of
  // the section jumps and the pages the mini window keeps. Read once, at boot: the page can reach
  // the configuration object later, but not these.
  function nameSet(list) {
    var set = Object.create(null);
    if (Array.isArray(list)) for (var i = 0; i < list.length; i++) if (typeof list[i] === "string") set[list[i]] = true;
    return set;
  }
  function textList(list) {
    var out = [];
    if (Array.isArray(list)) for (var i = 0; i < list.length; i++) if (typeof list[i] === "string") out.push(list[i]);
    return out;
  }
  // Section name -> { classic, group, classicFallback }: candidate paths per web app, in order of
  // preference ("{g}" is the group's slug base).
  function sectionTable(table) {
    var out = Object.create(null);
    if (!table || typeof table !== "object") return out;
    var names = Object.keys(table);
    for (var i = 0; i < names.length; i++) {
      var row = table[names[i]];
      if (!row || typeof row !== "object") continue;
      out[names[i]] = {
        classic: textList(row.classic),
        group: textList(row.group),
        classicFallback: typeof row.classicFallback === "string" ? row.classicFallback : ""
      };
    }
    return out;
  }
  var APEX = typeof CFG.apexDomain === "string" ? CFG.apexDomain : "";
  var GROUP_HOST = typeof CFG.groupHost === "string" ? CFG.groupHost : "";
  var AUTH_HOSTS = nameSet(CFG.authHosts);
  var SYSTEM_SCHEMES = nameSet(CFG.systemSchemes);
  var SECTIONS = sectionTable(CFG.sections);
  var MINI_STAYS = textList(CFG.miniStays);
  var BOUNCE_KEY = "qm-mini-bounce";
  var BELL = 'button[aria-label^="Notifications ("]';
  var CLICKABLE = /^(A|BUTTON|INPUT|SELECT|TEXTAREA|LABEL|SUMMARY|OPTION|VIDEO|AUDIO|IFRAME|EMBED|OBJECT)$/;
  var ROLES = /^(button|link|menuitem|menuitemcheckbox|menuitemradio|tab|checkbox|radio|switch|option|combobox|textbox|searchbox|slider|spinbutton|scrollbar|treeitem|gridcell)$/;
  var CONTENT = "a, button, input, img, svg, h1, h2, h3, p, span, [role]";
  var FLOAT_POINTS = [[0.3, 0.45], [0.6, 0.45], [0.9, 0.45], [0.3, 0.9], [0.6, 0.9], [0.9, 0.9]];
  var SCOPE = ":root[data-qm-overlay] ";
  var CSS = [
    SCOPE + '[data-slot="sidebar-container"] [data-slot="sidebar-header"], ' +
      SCOPE + '[data-slot="sidebar"][data-mobile="true"] [data-slot="sidebar-header"] ' +
      "{ padding-top: var(--qm-tl-bottom) !important; }",
    SCOPE + "[data-qm-titlebar] { padding-left: max(var(--qm-pl, 0px), calc(var(--qm-tl-right) - var(--qm-left, 0px))) !important; }",
    SCOPE + "[data-qm-float] { translate: var(--qm-fx, 0px) var(--qm-fy, 0px) !important; }"
  ].join("\n");

  // The page may replace these globals later; the bridge keeps the engine's own, captured here
  // before any page script runs. Inside this function these names (and now, for Date.now) mean the
  // captures. window and location need none: a page cannot replace them.
  var Promise = window.Promise;
  var URL = window.URL;
  var now = Date.now;
  var setTimeout = window.setTimeout;
  var clearTimeout = window.clearTimeout;
  var requestAnimationFrame = window.requestAnimationFrame;
  var fetch = window.fetch;
  var open = window.open;
  var getComputedStyle = window.getComputedStyle;
  var MutationObserver = window.MutationObserver;
  var ResizeObserver = window.ResizeObserver;
  var AbortController = window.AbortController;
  var Event = window.Event;

  function noop() {}
  function guard(fn) {
    return function () {
      try {
        return fn.apply(this, arguments);
      } catch (e) {
        return undefined;
      }
    };
  }
  function attempt(fn) {
    try {
      fn();
    } catch (e) {}
  }
  function later(fn, ms) {
    return setTimeout.call(window, guard(fn), ms);
  }
  function finiteOrZero(value) {
    return typeof value === "number" && isFinite(value) ? value : 0;
  }
  function cssPixels(value) {
    return value.toFixed(2) + "px";
  }
  function hostname() {
    try {
      return location.hostname;
    } catch (e) {
      return "";
    }
  }
  function pathname() {
    try {
      return location.pathname;
    } catch (e) {
      return "";
    }
  }
  function navigate(url, replace) {
    if (typeof url !== "string" || !url) return;
    if (replace) location.replace(url);
    else location.assign(url);
  }

  // ---- Host tests ----
  function normalizeHost(host) {
    var name = String(host == null ? "" : host).toLowerCase();
    return name.charAt(name.length - 1) === "." ? name.slice(0, -1) : name;
  }
  function isAppHost(host) {
    if (!APEX) return false;
    var name = normalizeHost(host);
    return name === APEX || (name.length > APEX.length && name.slice(-APEX.length - 1) === "." + APEX);
  }
  function isAuthHost(host) {
    return AUTH_HOSTS[normalizeHost(host)] === true;
  }
  // A parsed URL's protocol (its scheme and a colon) names a system scheme.
  function isSystemScheme(protocol) {
    return SYSTEM_SCHEMES[protocol.slice(0, -1)] === true;
  }

  // ---- Configuration and state ----
  var PLATFORM = CFG.platform == null ? "" : String(CFG.platform);
  var isMac = CFG.platform === "macos";
  var isMain = CFG.label === "main";
  var isMini = !!CFG.mini;
  var MINI_PATH = typeof CFG.miniPath === "string" ? CFG.miniPath : "";
  var state = { zoom: CFG.zoom || 1, fullscreen: false };
  var root = doc.documentElement;
  // A document's host never changes (route changes keep the origin), so the host tests run once.
  var HOST = hostname();
  var onService = isAppHost(HOST);
  var isGroupApp = !!GROUP_HOST && HOST === GROUP_HOST;

  function overlayActive() {
    return !!CFG.overlay && !state.fullscreen;
  }
  function controlsRight() {
    return finiteOrZero(CFG.lightsRight) / state.zoom;
  }
  function controlsBottom() {
    return finiteOrZero(CFG.lightsBottom) / state.zoom;
  }
  function controlsMiddle() {
    return finiteOrZero(CFG.lightsMiddle) / state.zoom;
  }

  // ---- Host commands ----
  function invoke(cmd, args) {
    try {
      var ipc = window.__qmIpc;
      if (!ipc || typeof ipc.invoke !== "function") return Promise.reject(new Error("IPC unavailable"));
      return Promise.resolve(ipc.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  function send(cmd, args) {
    invoke(cmd, args).then(noop, noop);
  }

  // ---- Root marks and the chrome stylesheet ----
  var sheet = null; // the chrome stylesheet, built once per document
  // Created at boot; watches the attributes of every html element the bridge has seen, and the
  // document's children.
  var rootObserver = null;

  function applyRoot() {
    if (!root || !root.setAttribute) return;
    root.setAttribute("data-qm-desktop", PLATFORM);
    if (isMini) root.setAttribute("data-qm-mini", "");
    if (overlayActive()) root.setAttribute("data-qm-overlay", "");
    else root.removeAttribute("data-qm-overlay");
    if (root.style && root.style.setProperty) {
      root.style.setProperty("--qm-tl-right", cssPixels(controlsRight()));
      root.style.setProperty("--qm-tl-bottom", cssPixels(controlsBottom()));
    }
  }

  function installStyles() {
    try {
      if (!sheet) {
        sheet = new window.CSSStyleSheet();
        sheet.replaceSync(CSS);
      }
      var list = doc.adoptedStyleSheets;
      if (Array.prototype.indexOf.call(list, sheet) < 0) {
        var next = Array.prototype.slice.call(list);
        next.push(sheet);
        doc.adoptedStyleSheets = next;
      }
    } catch (e) {
      if (doc.getElementById("qm-desktop-css")) return;
      var parent = doc.head || doc.documentElement;
      if (!parent) return;
      var style = doc.createElement("style");
      style.id = "qm-desktop-css";
      style.textContent = CSS;
      parent.appendChild(style);
    }
  }

  function observeRoot(el) {
    if (rootObserver && el) rootObserver.observe(el, { attributes: true });
  }

  function ensureRoot() {
    var current = doc.documentElement;
    if (current && current !== root) {
      root = current;
      observeRoot(current);
    }
    if (root && root.getAttribute) {
      if (
        root.getAttribute("data-qm-desktop") !== PLATFORM ||
        root.hasAttribute("data-qm-overlay") !== overlayActive() ||
        (root.style && root.style.getPropertyValue && !root.style.getPropertyValue("--qm-tl-bottom"))
      ) {
        applyRoot();
      }
    }
    attempt(installStyles);
  }

  // ---- Window chrome under an overlay title bar ----
  var titlebarObserver = null; // created at boot where the page offers resize observers
  var anyTitlebarSeen = false; // some header carries "data-qm-tb"
  var lastFit = 0; // when the seen bars were last refitted, throttled or forced

  function rect(el) {
    return el.getBoundingClientRect();
  }
  function computedStyle(el) {
    return getComputedStyle.call(window, el);
  }

  function contentLeft(el, bottomLine) {
    var list = el.querySelectorAll(CONTENT);
    var count = Math.min(list.length, 200);
    var left = Infinity;
    for (var i = 0; i < count; i++) {
      var bounds = rect(list[i]);
      if (bounds.width && bounds.height && bounds.top < bottomLine && bounds.left < left) left = bounds.left;
    }
    return left;
  }

  function fitTitlebar(bar) {
    bar.removeAttribute("data-qm-titlebar");
    if (!overlayActive() || !bar.isConnected) return;
    var bounds = rect(bar);
    var right = controlsRight();
    if (bounds.height <= 0 || Math.abs(bounds.top) > 8 || bounds.left >= right) return;
    if (contentLeft(bar, controlsBottom()) >= right) return;
    bar.style.setProperty("--qm-pl", computedStyle(bar).paddingLeft);
    bar.style.setProperty("--qm-left", cssPixels(bounds.left));
    bar.setAttribute("data-qm-titlebar", "");
  }

  function scanTitlebars() {
    if (!overlayActive() || !doc.body) return;
    var headers = doc.body.querySelectorAll("header:not([data-qm-tb])");
    var right = controlsRight();
    for (var i = 0; i < headers.length; i++) {
      var header = headers[i];
      var bounds = rect(header);
      if (bounds.height <= 0 || Math.abs(bounds.top) > 8 || bounds.left >= right || bounds.width < 120) continue;
      header.setAttribute("data-qm-tb", "");
      anyTitlebarSeen = true;
      fitTitlebar(header);
      if (titlebarObserver) titlebarObserver.observe(header, { box: "border-box" });
    }
  }

  function refitTitlebars(force) {
    if (!anyTitlebarSeen) return;
    var time = now();
    if (!force && time - lastFit < 500) return;
    lastFit = time;
    var bars = doc.querySelectorAll("[data-qm-tb]");
    for (var i = 0; i < bars.length; i++) attempt(fitTitlebar.bind(null, bars[i]));
  }

  function floatingBox(el) {
    var box = el.closest ? el.closest('a, button, [role="button"]') : null;
    for (var i = 0; box && i < 4 && box !== doc.body; i++, box = box.parentElement) {
      var position = computedStyle(box).position;
      if (position === "fixed" || position === "absolute") return box;
    }
    return null;
  }

  function placeFloat(box) {
    box.removeAttribute("data-qm-float");
    var bounds = rect(box);
    var shiftX = Math.max(0, controlsRight() - bounds.left);
    var centre = bounds.top + bounds.height / 2;
    var shiftY = bounds.height <= 40 ? Math.max(controlsMiddle() - centre, 2 - bounds.top) : 0;
    box.style.setProperty("--qm-fx", cssPixels(shiftX));
    box.style.setProperty("--qm-fy", cssPixels(shiftY));
    box.setAttribute("data-qm-float", "");
  }

  function scanFloating() {
    if (!overlayActive() || !doc.body || typeof doc.elementsFromPoint !== "function") return;
    var right = controlsRight();
    var bottom = controlsBottom();
    for (var p = 0; p < FLOAT_POINTS.length; p++) {
      var hits = doc.elementsFromPoint(right * FLOAT_POINTS[p][0], bottom * FLOAT_POINTS[p][1]);
      for (var i = 0; i < hits.length; i++) {
        var box = floatingBox(hits[i]);
        if (!box || box.hasAttribute("data-qm-float")) continue;
        var bounds = rect(box);
        if (bounds.width > 200 || bounds.height > 80 || bounds.left >= right || bounds.top >= bottom) continue;
        placeFloat(box);
      }
    }
  }

  function replaceFloats() {
    var boxes = doc.querySelectorAll("[data-qm-float]");
    for (var i = 0; i < boxes.length; i++) attempt(placeFloat.bind(null, boxes[i]));
  }

  function blocksDrag(el) {
    if (CLICKABLE.test(el.tagName) || el.isContentEditable) return true;
    if (ROLES.test(el.getAttribute("role") || "")) return true;
    if (el.hasAttribute("tabindex") && el.getAttribute("tabindex") !== "-1") return true;
    if (el.getAttribute("draggable") === "true" || el.hasAttribute("data-qm-no-drag")) return true;
    var cursor = computedStyle(el).cursor || "";
    return cursor === "pointer" || cursor === "text" || cursor === "grab" || /resize$/.test(cursor);
  }

  function isTitleZone(el) {
    if (!(el.matches("header") || el.getAttribute("data-slot") === "sidebar-header")) return false;
    var bounds = rect(el);
    return bounds.top <= 12 && bounds.height <= 120;
  }

  function inDragZone(event) {
    if (!overlayActive()) return false;
    var path = typeof event.composedPath === "function" ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!el || el.nodeType !== 1 || el === doc.documentElement || el === doc.body) break;
      if (blocksDrag(el)) return false;
      if (isTitleZone(el)) return true;
    }
    return event.clientY <= controlsBottom() - 6;
  }

  // The second press of a double-click in a drag zone, until the next release.
  var pendingDouble = null;

  function onMouseDown(event) {
    if (event.button !== 0 || !inDragZone(event)) return;
    if (event.detail === 2) {
      pendingDouble = { x: event.clientX, y: event.clientY };
      event.preventDefault();
    } else if (event.detail === 1) {
      event.preventDefault();
      send("window_start_drag");
    }
  }

  function onMouseUp(event) {
    var pending = pendingDouble;
    pendingDouble = null;
    if (pending && event.detail === 2 && event.clientX === pending.x && event.clientY === pending.y) {
      send("desktop_titlebar_double_click");
    }
  }

  // ---- Scan pass, once per animation frame ----
  var scanQueued = false;

  function scanPass() {
    scanQueued = false;
    attempt(ensureRoot);
    attempt(refitTitlebars.bind(null, false));
    attempt(scanTitlebars);
    attempt(scanFloating);
  }

  function queueScan() {
    if (scanQueued) return;
    scanQueued = true;
    if (typeof requestAnimationFrame === "function") requestAnimationFrame.call(window, scanPass);
    else later(scanPass, 16);
  }

  // ---- Last location ----
  // Each call pushes the report back to 600 ms from now. One timer serves a whole burst: when it
  // fires early (a later call moved the deadline), it waits for the rest.
  var rememberTimer = 0;
  var rememberAt = 0;

  function remember() {
    if (!isMain || !onService) return;
    rememberAt = now() + 600;
    if (!rememberTimer) rememberTimer = later(rememberDue, 600);
  }
  function rememberDue() {
    var wait = rememberAt - now();
    if (wait > 0) {
      rememberTimer = later(rememberDue, wait);
      return;
    }
    rememberTimer = 0;
    send("desktop_remember", { url: location.href });
  }

  // ---- Reachability check ----
  // probe(origin, stamp, limit): bridge/probe.js, put here by the build. The launch page and the
  // host's hidden page run the same text, so it names nothing of the bridge: here fetch,
  // setTimeout, clearTimeout and AbortController are the engine's own captured above.
  /*__QM_PROBE__*/

  // The service has 6 s to answer; a failure is reported with the target as it came.
  function checkReachable(target) {
    var origin;
    try {
      origin = new URL(String(target)).origin;
    } catch (e) {
      return;
    }
    if (!origin || origin === "null" || typeof fetch !== "function") return;
    probe(origin, now(), 6000).then(function (reachable) {
      if (!reachable) send("desktop_offline", { url: target });
    }, noop);
  }

  // ---- Sync from the host (zoom and full screen) ----
  function sync(next) {
    if (next && typeof next.zoom === "number") state.zoom = next.zoom;
    if (next && typeof next.fullscreen === "boolean") state.fullscreen = next.fullscreen;
    attempt(applyRoot);
    attempt(refitTitlebars.bind(null, true));
    attempt(replaceFloats);
    queueScan();
  }

  // ---- Links ----
  function miniKeepsPage(path) {
    if (path === MINI_PATH && MINI_PATH) return true;
    for (var i = 0; i < MINI_STAYS.length; i++) if (path.indexOf(MINI_STAYS[i]) === 0) return true;
    return false;
  }

  function onClick(event) {
    if (event.button !== 0 || event.defaultPrevented) return;
    var target = event.target;
    var link = target && target.closest ? target.closest("a[href], area[href]") : null;
    if (!link || link.hasAttribute("download")) return;
    var url;
    try {
      url = new URL(typeof link.href === "string" ? link.href : link.getAttribute("href"), location.href);
    } catch (e) {
      return;
    }
    var scheme = url.protocol;
    var external =
      scheme === "https:" || scheme === "http:"
        ? !isAppHost(url.hostname) && !isAuthHost(url.hostname)
        : isSystemScheme(scheme);
    if (!external) {
      if (isMini && isAppHost(url.hostname) && !miniKeepsPage(url.pathname)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        open.call(window, url.href, "_blank");
      }
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    send("desktop_open_external", { url: url.href });
  }

  // ---- Notifications ----
  function emit(target, type) {
    var event;
    try {
      event = new Event(type);
    } catch (e) {
      return;
    }
    var handler = target["on" + type];
    if (typeof handler === "function") {
      try {
        handler.call(target, event);
      } catch (e) {}
    }
    try {
      target.dispatchEvent(event);
    } catch (e) {}
  }

  function installNotification() {
    var EventTarget = window.EventTarget;
    new EventTarget(); // throws where event targets cannot be constructed: the page keeps its own
    var QMNotification = class Notification extends EventTarget {
      constructor(title, options) {
        super();
        var given = options == null ? {} : options;
        this.title = String(title);
        this.body = given.body ? String(given.body) : "";
        this.tag = given.tag ? String(given.tag) : "";
        this.data = given.data === undefined ? null : given.data;
        this.icon = given.icon ? given.icon : "";
        this.silent = !!given.silent;
        this.onclick = null;
        this.onshow = null;
        this.onclose = null;
        this.onerror = null;
        var self = this;
        invoke("desktop_notify", { title: this.title, body: this.body || null }).then(
          function () {
            emit(self, "show");
          },
          function () {
            emit(self, "error");
          }
        );
      }
      close() {
        emit(this, "close");
      }
      static get permission() {
        return "granted";
      }
      static get maxActions() {
        return 0;
      }
      static requestPermission(callback) {
        if (typeof callback === "function") {
          try {
            callback("granted");
          } catch (e) {}
        }
        return Promise.resolve("granted");
      }
    };
    Object.defineProperty(window, "Notification", { value: QMNotification, writable: true, configurable: true });
  }

  // ---- Badge ----
  var explicitBadge; // set by the page's setAppBadge or clearAppBadge; then the only source
  var lastBadge; // the last count sent from this document
  var knownBell = null; // the bell found by the last read

  function readBadge() {
    if (explicitBadge !== undefined) return explicitBadge;
    var bell = (knownBell = doc.querySelector(BELL));
    var match = bell && /\((\d+)\s+unread\)/.exec(bell.getAttribute("aria-label"));
    if (match) return parseInt(match[1], 10);
    match = /^\((\d+)\)\s/.exec(doc.title);
    return match ? parseInt(match[1], 10) : 0;
  }

  function pushBadge() {
    if (!isMain || !onService) return;
    var count = readBadge();
    if (count === lastBadge) return;
    lastBadge = count;
    send("desktop_set_badge", { count: count > 0 ? count : null });
  }

  // Whether a batch of body mutations can change the count read last: the bell found then left the
  // document, a bell came in, or a button's label changed. Anything else leaves the
  // count as it was, so the document need not be searched again.
  function badgeTouched(records) {
    if (explicitBadge !== undefined) return false;
    if (knownBell && !knownBell.isConnected) return true;
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (record.type === "attributes") {
        if (record.attributeName === "aria-label" && record.target.tagName === "BUTTON") return true;
        continue;
      }
      var added = record.addedNodes;
      for (var j = 0; j < added.length; j++) {
        var node = added[j];
        if (node.nodeType === 1 && (node.matches(BELL) || node.querySelector(BELL))) return true;
      }
    }
    return false;
  }

  function onBodyMutations(records) {
    queueScan();
    if (isMain && onService && badgeTouched(records)) pushBadge();
  }

  function setAppBadge(count) {
    var value = 1;
    if (count !== undefined) {
      try {
        value = Math.floor(Number(count));
      } catch (e) {
        value = 0;
      }
      if (!(value > 0)) value = 0;
    }
    explicitBadge = value;
    attempt(pushBadge);
    return Promise.resolve();
  }

  function clearAppBadge() {
    explicitBadge = 0;
    attempt(pushBadge);
    return Promise.resolve();
  }

  function replaceMethod(obj, name, fn) {
    Object.defineProperty(obj, name, { value: fn, writable: true, configurable: true });
  }

  // ---- Section jumps ----
  function normalize(path) {
    return path.length > 1 ? path.replace(/\/+$/, "") : path;
  }

  function groupSlugBase() {
    var match = /^\/g\/[^/]+/.exec(pathname());
    if (match) return match[0];
    var link = doc.querySelector('a[href^="/g/"]');
    match = link && /^\/g\/[^/]+/.exec(link.getAttribute("href"));
    return match ? match[0] : null;
  }

  function go(section) {
    var row = typeof section === "string" ? SECTIONS[section] : undefined;
    if (!row) return;
    if (!onService) {
      navigate(CFG.defaultStart);
      return;
    }
    var candidates;
    if (isGroupApp) {
      var base = groupSlugBase();
      if (!base) {
        navigate("/");
        return;
      }
      candidates = row.group.map(function (template) {
        return template.replace("{g}", base);
      });
    } else {
      candidates = row.classic;
    }
    var links = doc.querySelectorAll("a[href]");
    var paths = [];
    for (var i = 0; i < links.length; i++) {
      var href = links[i].getAttribute("href");
      paths.push(href && href.charAt(0) === "/" ? normalize(href.split(/[?#]/)[0]) : null);
    }
    for (var c = 0; c < candidates.length; c++) {
      for (var j = 0; j < paths.length; j++) {
        if (paths[j] === candidates[c]) {
          links[j].click();
          return;
        }
      }
    }
    navigate(!isGroupApp && row.classicFallback ? row.classicFallback : candidates[0]);
  }

  // ---- Mini window: back to the assistant after signing in ----
  function miniBounce() {
    if (!isMini || !onService || miniKeepsPage(pathname())) return;
    var stamp = 0;
    try {
      var stored = window.sessionStorage.getItem(BOUNCE_KEY);
      stamp = stored == null ? 0 : Number(stored);
      if (!isFinite(stamp)) stamp = 0;
    } catch (e) {
      stamp = 0;
    }
    var time = now();
    if (time - stamp > 10000) {
      try {
        window.sessionStorage.setItem(BOUNCE_KEY, String(time));
      } catch (e) {}
      navigate(MINI_PATH, true);
    }
  }

  // ---- History ----
  function hookHistory(name) {
    var history = window.history;
    var previous = history[name];
    if (typeof previous !== "function") return;
    replaceMethod(history, name, function () {
      var result = previous.apply(this, arguments);
      attempt(remember);
      attempt(queueScan);
      return result;
    });
  }

  // ---- Start, once the body exists ----
  var started = false;

  function start() {
    if (started) return;
    started = true;
    attempt(queueScan);
    attempt(pushBadge);
    attempt(remember);
    if (MutationObserver && doc.body) {
      new MutationObserver(guard(onBodyMutations)).observe(doc.body, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ["aria-label", "data-state", "data-collapsible"]
      });
    }
    if (MutationObserver && doc.head) {
      new MutationObserver(guard(pushBadge)).observe(doc.head, { childList: true, characterData: true, subtree: true });
    }
    window.addEventListener("resize", guard(queueScan));
  }

  // ---- Boot ----
  try {
    attempt(function () {
      Object.defineProperty(window, "QuillmarchDesktop", {
        value: Object.freeze({ version: CFG.version, platform: CFG.platform })
      });
    });
    attempt(miniBounce);
    attempt(function () {
      if (MutationObserver) rootObserver = new MutationObserver(guard(ensureRoot));
    });
    attempt(function () {
      if (ResizeObserver)
        titlebarObserver = new ResizeObserver(
          guard(function (entries) {
            for (var i = 0; i < entries.length; i++) attempt(fitTitlebar.bind(null, entries[i].target));
          })
        );
    });
    doc.addEventListener("mousedown", guard(onMouseDown), true);
    doc.addEventListener("mouseup", guard(onMouseUp), true);
    doc.addEventListener("click", guard(onClick), true);
    if (isMac) {
      attempt(function () {
        replaceMethod(window, "print", function () {
          send("desktop_print");
        });
      });
    }
    attempt(installNotification);
    attempt(function () {
      // On the prototype: the same for the page, and cheaper at document start than the instance.
      var navigatorProto = window.Navigator ? window.Navigator.prototype : window.navigator;
      replaceMethod(navigatorProto, "setAppBadge", setAppBadge);
      replaceMethod(navigatorProto, "clearAppBadge", clearAppBadge);
    });
    attempt(hookHistory.bind(null, "pushState"));
    attempt(hookHistory.bind(null, "replaceState"));
    window.addEventListener("popstate", guard(remember));
    window.__qmDesktop = Object.freeze({
      config: CFG,
      go: guard(go),
      checkReachable: guard(checkReachable),
      sync: guard(sync)
    });
    attempt(applyRoot);
    attempt(installStyles);
    attempt(function () {
      observeRoot(root);
      // The html element may not exist yet at document start, and a render may replace it:
      // watching the document's own children catches both.
      if (rootObserver) rootObserver.observe(doc, { childList: true });
    });
    if (doc.body) start();
    else doc.addEventListener("DOMContentLoaded", guard(start));
  } catch (e) {}
})();
