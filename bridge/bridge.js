// Quillmarch desktop bridge: injected into the top frame of every page the shell loads, before the
// page's own scripts. Everything it does is added beside what the page does; every failure of its
// own is swallowed so that the page keeps working.
(function () {
  "use strict";

  // Build values (a build for another apex domain substitutes them in this file).
  var APEX = "quillmarch.com";
  var GROUP_HOST = "groups.quillmarch.com";
  var AUTH_HOSTS = [
    "accounts.google.com",
    "accounts.youtube.com",
    "login.microsoftonline.com",
    "login.microsoft.com",
    "login.live.com",
    "account.live.com",
    "appleid.apple.com"
  ];

  var CFG = /*__QM_CONFIG__*/ {};

  // The document the bridge was injected into: every use below means this one.
  var doc = document;
  try {
    if (window.__qmDesktop) return;
  } catch (e) {
    return;
  }
  if (!CFG || typeof CFG !== "object") CFG = {};

  // Section jumps: candidate paths per web app, in order of preference ("{g}" is the group's slug base).
  var SECTIONS = {
    home: { classic: ["/dashboard", "/home", "/site-schedule"], group: ["{g}"], classicFallback: "/post-login" },
    schedule: { classic: ["/schedules", "/my-schedule", "/site-schedule"], group: ["{g}/schedules", "{g}/me/schedule"] },
    availability: { classic: ["/availability", "/my-availability"], group: ["{g}/me/availability", "{g}/time-off"] },
    people: { classic: ["/radiologists"], group: ["{g}/users"] },
    settings: { classic: ["/profile", "/my-profile"], group: ["{g}/profile", "{g}/me/profile"] }
  };
  var MINI_STAYS = ["/login", "/register", "/setup-account", "/forgot-password", "/reset-password", "/post-login", "/api/"];
  var BOUNCE_KEY = "qm-mini-bounce";
  var BELL = 'button[aria-label^="Notifications ("]';
  var SYSTEM_SCHEMES = /^(mailto|tel|sms|webcal|webcals|facetime|facetime-audio|maps):$/;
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
  // before any page script runs. Inside this function the usual names mean these captures.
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
  function cancel(id) {
    if (id) clearTimeout.call(window, id);
  }
  function num(v) {
    return typeof v === "number" && isFinite(v) ? v : 0;
  }
  function px(v) {
    return v.toFixed(2) + "px";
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
  function nav(url, replace) {
    if (typeof url !== "string" || !url) return;
    if (replace) location.replace(url);
    else location.assign(url);
  }

  // ---- Host tests ----
  function normHost(host) {
    var h = String(host == null ? "" : host).toLowerCase();
    return h.charAt(h.length - 1) === "." ? h.slice(0, -1) : h;
  }
  function isAppHost(host) {
    var h = normHost(host);
    return h === APEX || (h.length > APEX.length && h.slice(-APEX.length - 1) === "." + APEX);
  }
  function isAuthHost(host) {
    return AUTH_HOSTS.indexOf(normHost(host)) >= 0;
  }

  // ---- Configuration and state ----
  var PLATFORM = CFG.platform == null ? "" : String(CFG.platform);
  var isMac = CFG.platform === "macos";
  var isMain = CFG.label === "main";
  var isMini = !!CFG.mini;
  var MINI_PATH = typeof CFG.miniPath === "string" ? CFG.miniPath : "";
  var state = { zoom: CFG.zoom || 1, fullscreen: false };
  var root = doc.documentElement;
  var rememberTimer = 0;
  var rememberAt = 0;
  var scanQueued = false;
  // A document's host never changes (route changes keep the origin), so the host tests run once.
  var HOST = hostname();
  var onService = isAppHost(HOST);
  var isGroupApp = HOST === GROUP_HOST;
  var rootObserver = null;
  var titlebarObserver = null;
  var sheet = null;
  var anyBar = false;
  var lastFit = 0;
  var pendingDouble = null;
  var explicitBadge;
  var lastBadge;
  var knownBell = null;
  var started = false;

  function overlayActive() {
    return !!CFG.overlay && !state.fullscreen;
  }
  function ctlRight() {
    return num(CFG.lightsRight) / state.zoom;
  }
  function ctlBottom() {
    return num(CFG.lightsBottom) / state.zoom;
  }
  function ctlMiddle() {
    return num(CFG.lightsMiddle) / state.zoom;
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
  function applyRoot() {
    var r = root;
    if (!r || !r.setAttribute) return;
    r.setAttribute("data-qm-desktop", PLATFORM);
    if (isMini) r.setAttribute("data-qm-mini", "");
    if (overlayActive()) r.setAttribute("data-qm-overlay", "");
    else r.removeAttribute("data-qm-overlay");
    if (r.style && r.style.setProperty) {
      r.style.setProperty("--qm-tl-right", px(ctlRight()));
      r.style.setProperty("--qm-tl-bottom", px(ctlBottom()));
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
      var el = doc.createElement("style");
      el.id = "qm-desktop-css";
      el.textContent = CSS;
      parent.appendChild(el);
    }
  }

  function observeRoot(el) {
    if (rootObserver && el) rootObserver.observe(el, { attributes: true });
  }

  function ensureRoot() {
    var el = doc.documentElement;
    if (el && el !== root) {
      root = el;
      observeRoot(el);
    }
    var r = root;
    if (r && r.getAttribute) {
      if (
        r.getAttribute("data-qm-desktop") !== PLATFORM ||
        r.hasAttribute("data-qm-overlay") !== overlayActive() ||
        (r.style && r.style.getPropertyValue && !r.style.getPropertyValue("--qm-tl-bottom"))
      ) {
        applyRoot();
      }
    }
    attempt(installStyles);
  }

  // ---- Window chrome under an overlay title bar ----
  function rect(el) {
    return el.getBoundingClientRect();
  }
  function computed(el) {
    return getComputedStyle.call(window, el);
  }

  function contentLeft(el, bottomLine) {
    var list = el.querySelectorAll(CONTENT);
    var n = Math.min(list.length, 200);
    var min = Infinity;
    for (var i = 0; i < n; i++) {
      var r = rect(list[i]);
      if (r.width && r.height && r.top < bottomLine && r.left < min) min = r.left;
    }
    return min;
  }

  function fitTitlebar(bar) {
    bar.removeAttribute("data-qm-titlebar");
    if (!overlayActive() || !bar.isConnected) return;
    var r = rect(bar);
    var right = ctlRight();
    if (r.height <= 0 || Math.abs(r.top) > 8 || r.left >= right) return;
    if (contentLeft(bar, ctlBottom()) >= right) return;
    bar.style.setProperty("--qm-pl", computed(bar).paddingLeft);
    bar.style.setProperty("--qm-left", px(r.left));
    bar.setAttribute("data-qm-titlebar", "");
  }

  function scanTitlebars() {
    if (!overlayActive() || !doc.body) return;
    var heads = doc.body.querySelectorAll("header:not([data-qm-tb])");
    var right = ctlRight();
    for (var i = 0; i < heads.length; i++) {
      var h = heads[i];
      var r = rect(h);
      if (r.height <= 0 || Math.abs(r.top) > 8 || r.left >= right || r.width < 120) continue;
      h.setAttribute("data-qm-tb", "");
      anyBar = true;
      fitTitlebar(h);
      if (titlebarObserver) titlebarObserver.observe(h, { box: "border-box" });
    }
  }

  function refitTitlebars(force) {
    if (!anyBar) return;
    var t = now();
    if (!force && t - lastFit < 500) return;
    lastFit = t;
    var bars = doc.querySelectorAll("[data-qm-tb]");
    for (var i = 0; i < bars.length; i++) attempt(fitTitlebar.bind(null, bars[i]));
  }

  function floatingBox(el) {
    var c = el.closest ? el.closest('a, button, [role="button"]') : null;
    for (var i = 0; c && i < 4 && c !== doc.body; i++, c = c.parentElement) {
      var pos = computed(c).position;
      if (pos === "fixed" || pos === "absolute") return c;
    }
    return null;
  }

  function placeFloat(box) {
    box.removeAttribute("data-qm-float");
    var r = rect(box);
    var fx = Math.max(0, ctlRight() - r.left);
    var fy = r.height <= 40 ? Math.max(ctlMiddle() - (r.top + r.height / 2), 2 - r.top) : 0;
    box.style.setProperty("--qm-fx", px(fx));
    box.style.setProperty("--qm-fy", px(fy));
    box.setAttribute("data-qm-float", "");
  }

  function scanFloating() {
    if (!overlayActive() || !doc.body || typeof doc.elementsFromPoint !== "function") return;
    var right = ctlRight();
    var bottom = ctlBottom();
    for (var p = 0; p < FLOAT_POINTS.length; p++) {
      var els = doc.elementsFromPoint(right * FLOAT_POINTS[p][0], bottom * FLOAT_POINTS[p][1]);
      for (var i = 0; i < els.length; i++) {
        var box = floatingBox(els[i]);
        if (!box || box.hasAttribute("data-qm-float")) continue;
        var r = rect(box);
        if (r.width > 200 || r.height > 80 || r.left >= right || r.top >= bottom) continue;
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
    var cursor = computed(el).cursor || "";
    return cursor === "pointer" || cursor === "text" || cursor === "grab" || /resize$/.test(cursor);
  }

  function isTitleZone(el) {
    if (!(el.matches("header") || el.getAttribute("data-slot") === "sidebar-header")) return false;
    var r = rect(el);
    return r.top <= 12 && r.height <= 120;
  }

  function inDragZone(ev) {
    if (!overlayActive()) return false;
    var path = typeof ev.composedPath === "function" ? ev.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (!el || el.nodeType !== 1 || el === doc.documentElement || el === doc.body) break;
      if (blocksDrag(el)) return false;
      if (isTitleZone(el)) return true;
    }
    return ev.clientY <= ctlBottom() - 6;
  }

  function onMouseDown(ev) {
    if (ev.button !== 0 || !inDragZone(ev)) return;
    if (ev.detail === 2) {
      pendingDouble = { x: ev.clientX, y: ev.clientY };
      ev.preventDefault();
    } else if (ev.detail === 1) {
      ev.preventDefault();
      send("window_start_drag");
    }
  }

  function onMouseUp(ev) {
    var p = pendingDouble;
    pendingDouble = null;
    if (p && ev.detail === 2 && ev.clientX === p.x && ev.clientY === p.y) send("desktop_titlebar_double_click");
  }

  // ---- Scan pass, once per animation frame ----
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
  function checkReachable(target) {
    var origin;
    try {
      origin = new URL(String(target)).origin;
    } catch (e) {
      return;
    }
    if (!origin || origin === "null" || typeof fetch !== "function") return;
    var ctl = null;
    try {
      if (AbortController) ctl = new AbortController();
    } catch (e) {}
    var timer = later(function () {
      if (ctl) ctl.abort();
    }, 6000);
    var init = { mode: "no-cors", cache: "no-store" };
    if (ctl) init.signal = ctl.signal;
    var req;
    try {
      req = fetch.call(window, origin + "/favicon.ico?qm-desktop-check=" + now(), init);
    } catch (e) {
      cancel(timer);
      return;
    }
    Promise.resolve(req).then(
      function () {
        cancel(timer);
      },
      function () {
        cancel(timer);
        send("desktop_offline", { url: target });
      }
    );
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

  function onClick(ev) {
    if (ev.button !== 0 || ev.defaultPrevented) return;
    var t = ev.target;
    var a = t && t.closest ? t.closest("a[href], area[href]") : null;
    if (!a || a.hasAttribute("download")) return;
    var url;
    try {
      url = new URL(typeof a.href === "string" ? a.href : a.getAttribute("href"), location.href);
    } catch (e) {
      return;
    }
    var scheme = url.protocol;
    var external =
      scheme === "https:" || scheme === "http:"
        ? !isAppHost(url.hostname) && !isAuthHost(url.hostname)
        : SYSTEM_SCHEMES.test(scheme);
    if (!external) {
      if (isMini && isAppHost(url.hostname) && !miniKeepsPage(url.pathname)) {
        ev.preventDefault();
        ev.stopImmediatePropagation();
        open.call(window, url.href, "_blank");
      }
      return;
    }
    ev.preventDefault();
    ev.stopImmediatePropagation();
    send("desktop_open_external", { url: url.href });
  }

  // ---- Notifications ----
  function emit(target, type) {
    var ev;
    try {
      ev = new Event(type);
    } catch (e) {
      return;
    }
    var handler = target["on" + type];
    if (typeof handler === "function") {
      try {
        handler.call(target, ev);
      } catch (e) {}
    }
    try {
      target.dispatchEvent(ev);
    } catch (e) {}
  }

  function installNotification() {
    var EventTarget = window.EventTarget;
    new EventTarget(); // throws where event targets cannot be constructed: the page keeps its own
    var QMNotification = class Notification extends EventTarget {
      constructor(title, options) {
        super();
        var o = options == null ? {} : options;
        this.title = String(title);
        this.body = o.body ? String(o.body) : "";
        this.tag = o.tag ? String(o.tag) : "";
        this.data = o.data === undefined ? null : o.data;
        this.icon = o.icon ? o.icon : "";
        this.silent = !!o.silent;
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
  function readBadge() {
    if (explicitBadge !== undefined) return explicitBadge;
    var bell = (knownBell = doc.querySelector(BELL));
    var m = bell && /\((\d+)\s+unread\)/.exec(bell.getAttribute("aria-label"));
    if (m) return parseInt(m[1], 10);
    m = /^\((\d+)\)\s/.exec(doc.title);
    return m ? parseInt(m[1], 10) : 0;
  }

  function pushBadge() {
    if (!isMain || !onService) return;
    var n = readBadge();
    if (n === lastBadge) return;
    lastBadge = n;
    send("desktop_set_badge", { count: n > 0 ? n : null });
  }

  // Whether a batch of body mutations can change the count read last: the bell found then left the
  // document, a bell came in, or a button's label changed. Anything else leaves the
  // count as it was, so the document need not be searched again.
  function badgeTouched(records) {
    if (explicitBadge !== undefined) return false;
    if (knownBell && !knownBell.isConnected) return true;
    for (var i = 0; i < records.length; i++) {
      var r = records[i];
      if (r.type === "attributes") {
        if (r.attributeName === "aria-label" && r.target.tagName === "BUTTON") return true;
        continue;
      }
      var added = r.addedNodes;
      for (var j = 0; j < added.length; j++) {
        var n = added[j];
        if (n.nodeType === 1 && (n.matches(BELL) || n.querySelector(BELL))) return true;
      }
    }
    return false;
  }

  function onBodyMutations(records) {
    queueScan();
    if (isMain && onService && badgeTouched(records)) pushBadge();
  }

  function setAppBadge(count) {
    var n = 1;
    if (count !== undefined) {
      try {
        n = Math.floor(Number(count));
      } catch (e) {
        n = 0;
      }
      if (!(n > 0)) n = 0;
    }
    explicitBadge = n;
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
    var m = /^\/g\/[^/]+/.exec(pathname());
    if (m) return m[0];
    var link = doc.querySelector('a[href^="/g/"]');
    m = link && /^\/g\/[^/]+/.exec(link.getAttribute("href"));
    return m ? m[0] : null;
  }

  function go(section) {
    if (typeof section !== "string" || !Object.prototype.hasOwnProperty.call(SECTIONS, section)) return;
    var row = SECTIONS[section];
    if (!onService) {
      nav(CFG.defaultStart);
      return;
    }
    var candidates;
    if (isGroupApp) {
      var base = groupSlugBase();
      if (!base) {
        nav("/");
        return;
      }
      candidates = row.group.map(function (t) {
        return t.replace("{g}", base);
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
    nav(!isGroupApp && row.classicFallback ? row.classicFallback : candidates[0]);
  }

  // ---- Mini window: back to the assistant after signing in ----
  function miniBounce() {
    if (!isMini || !onService || miniKeepsPage(pathname())) return;
    var stamp = 0;
    try {
      var v = window.sessionStorage.getItem(BOUNCE_KEY);
      stamp = v == null ? 0 : Number(v);
      if (!isFinite(stamp)) stamp = 0;
    } catch (e) {
      stamp = 0;
    }
    var t = now();
    if (t - stamp > 10000) {
      try {
        window.sessionStorage.setItem(BOUNCE_KEY, String(t));
      } catch (e) {}
      nav(MINI_PATH, true);
    }
  }

  // ---- History ----
  function hookHistory(name) {
    var history = window.history;
    var prev = history[name];
    if (typeof prev !== "function") return;
    replaceMethod(history, name, function () {
      var result = prev.apply(this, arguments);
      attempt(remember);
      attempt(queueScan);
      return result;
    });
  }

  // ---- Start, once the body exists ----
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
