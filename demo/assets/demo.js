// Behaviour of the demo's app pages: notifications and the unread count, the group app's bell, and the
// small interactions (claiming shifts, availability days, search, saving forms).
(function () {
  "use strict";

  var body = document.body;
  var isGroup = body.classList.contains("app-group");
  var toastTimer = null;

  function toast(text) {
    var el = document.getElementById("toast");
    if (!el) return;
    el.textContent = text;
    el.classList.add("show");
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { el.classList.remove("show"); }, 2600);
  }

  function post(path) {
    return fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" }).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.json();
    });
  }

  // The unread count lives in the service. The classic app shows it in the document title, "(3) Dashboard ·
  // Quillmarch", as many web apps do; the group app in its bell's label, and it also sets the app badge.
  function applyUnread(count, listHtml) {
    body.dataset.unread = String(count);
    document.querySelectorAll(".unread-count").forEach(function (el) { el.textContent = String(count); el.hidden = count === 0; });
    document.querySelectorAll(".unread-pill").forEach(function (el) { el.hidden = count === 0; });
    if (typeof listHtml === "string") document.querySelectorAll(".notes").forEach(function (ul) { ul.innerHTML = listHtml; });
    if (isGroup) {
      var bell = document.querySelector("button.bell");
      if (bell) bell.setAttribute("aria-label", "Notifications (" + count + " unread)");
      if (navigator.setAppBadge) {
        (count > 0 ? navigator.setAppBadge(count) : navigator.clearAppBadge()).catch(function () {});
      }
    } else if (body.dataset.title) {
      document.title = (count > 0 ? "(" + count + ") " : "") + body.dataset.title;
    }
  }

  function sendTestNotification(button) {
    button.disabled = true;
    var ask = window.Notification && Notification.permission === "default" ? Notification.requestPermission() : Promise.resolve();
    Promise.resolve(ask).then(function () { return post("/api/notifications/test"); }).then(function (r) {
      applyUnread(r.unread, r.html);
      if (window.Notification && Notification.permission === "granted") {
        new Notification(r.item.title, { body: r.item.body, tag: "quillmarch-" + r.item.id });
      } else {
        toast(r.item.title);
      }
    }).catch(function () { toast("Could not reach Quillmarch"); }).then(function () { button.disabled = false; });
  }

  function markAllRead() {
    post("/api/notifications/read").then(function (r) { applyUnread(r.unread, r.html); toast("All notifications marked as read"); })
      .catch(function () { toast("Could not reach Quillmarch"); });
  }

  // Another window or app may have changed the count: refresh it when this page comes back into view.
  function refresh() {
    fetch("/api/notifications", { cache: "no-store" }).then(function (r) { return r.json(); })
      .then(function (r) { if (String(r.unread) !== body.dataset.unread) applyUnread(r.unread, r.html); }).catch(function () {});
  }
  document.addEventListener("visibilitychange", function () { if (!document.hidden) refresh(); });
  window.addEventListener("focus", refresh);

  var CYCLE = ["available", "prefer", "unavailable"];
  var CYCLE_LABEL = { available: "Available", prefer: "Prefer off", unavailable: "Unavailable" };

  document.addEventListener("click", function (e) {
    var el = e.target.closest ? e.target.closest("[data-action]") : null;
    if (!el) {
      var panel = document.querySelector(".bell-panel");
      if (panel && !panel.hidden && !e.target.closest(".bell-wrap")) panel.hidden = true;
      return;
    }
    switch (el.dataset.action) {
      case "notify": sendTestNotification(el); break;
      case "read-all": markAllRead(); break;
      case "bell": {
        var p = document.querySelector(".bell-panel");
        p.hidden = !p.hidden;
        el.setAttribute("aria-expanded", String(!p.hidden));
        break;
      }
      case "claim":
        el.disabled = true;
        el.textContent = "Requested";
        toast("Claim sent to the scheduler for approval");
        break;
      case "cycle": {
        var now = CYCLE.filter(function (k) { return el.classList.contains(k); })[0];
        if (!now) { toast("Leave is booked through a time-off request"); break; }
        var next = CYCLE[(CYCLE.indexOf(now) + 1) % CYCLE.length];
        el.classList.remove(now);
        el.classList.add(next);
        el.querySelector("small").textContent = CYCLE_LABEL[next];
        break;
      }
      case "toast": toast(el.dataset.text); break;
      default: break;
    }
  });

  document.addEventListener("submit", function (e) {
    var form = e.target;
    if (form.dataset.action !== "save") return;
    e.preventDefault();
    toast(form.dataset.text || "Changes saved");
  });

  document.addEventListener("input", function (e) {
    if (e.target.dataset.action !== "filter") return;
    var q = e.target.value.trim().toLowerCase();
    document.querySelectorAll("tr[data-search]").forEach(function (row) { row.hidden = q !== "" && row.dataset.search.indexOf(q) < 0; });
  });

  // The group app reports its count once per page as well, as an installed web app would.
  if (isGroup && navigator.setAppBadge) applyUnread(Number(body.dataset.unread) || 0);
})();
