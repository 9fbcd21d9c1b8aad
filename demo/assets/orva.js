// Orva, the demo's scheduling assistant: answers a few questions from this week's schedule, which the
// page carries as JSON. No model behind it, just a handful of rules.
(function () {
  "use strict";

  var data = JSON.parse(document.getElementById("orva-data").textContent);
  var chat = document.getElementById("chat");
  var input = document.getElementById("ask");

  function el(tag, cls, html) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (html !== undefined) e.innerHTML = html;
    return e;
  }

  function esc(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }[c];
    });
  }

  function list(items) {
    return "<ul>" + items.map(function (i) { return "<li>" + i + "</li>"; }).join("") + "</ul>";
  }

  function answer(question) {
    var q = question.toLowerCase();
    if (/call|tonight|night/.test(q)) {
      return data.call
        ? "<p><b>" + esc(data.call.name) + "</b> (" + esc(data.call.specialty) + ") is on call tonight, 17:00–08:00.</p>"
        : "<p>Nobody is rostered on call tonight.</p>";
    }
    if (/open|unfilled|gap|cover/.test(q)) {
      if (!data.open.length) return "<p>Every shift this week is covered.</p>";
      return "<p>" + data.open.length + " shifts are still open this week:</p>" +
        list(data.open.map(function (o) { return esc(o.day) + ": " + esc(o.shift) + ", " + esc(o.time) + " at " + esc(o.site); })) +
        '<p><a href="/schedules">Open the schedule</a> to assign them.</p>';
    }
    if (/my|next|me\b|i\b/.test(q)) {
      if (!data.next.length) return "<p>You have no more shifts this week.</p>";
      var n = data.next[0];
      return "<p>Your next shift is <b>" + esc(n.shift) + "</b> on " + esc(n.day) + ", " + esc(n.time) + ".</p>" +
        (data.next.length > 1 ? "<p>After that: " + data.next.slice(1, 3).map(function (x) { return esc(x.shift) + " on " + esc(x.day); }).join("; ") + ".</p>" : "");
    }
    if (/today|who.*(work|on)/.test(q)) {
      return "<p>Working today:</p>" + list(data.today.map(function (t) { return esc(t.name) + ": " + esc(t.shift) + " " + esc(t.time); }));
    }
    if (/leave|off|holiday|vacation/.test(q)) {
      return data.leave.length ? "<p>On leave today: " + data.leave.map(esc).join(", ") + ".</p>" : "<p>Nobody is on leave today.</p>";
    }
    return "<p>I can tell you who is on call, which shifts are open, who works today and when your next shift is. " +
      'For anything else, see <a href="/schedules">the full schedule</a>.</p>';
  }

  function ask(question) {
    question = question.trim();
    if (!question) return;
    chat.appendChild(el("div", "msg me", "<p>" + esc(question) + "</p>"));
    var typing = el("div", "msg bot typing", "<i></i><i></i><i></i>");
    chat.appendChild(typing);
    chat.scrollTop = chat.scrollHeight;
    setTimeout(function () {
      typing.remove();
      chat.appendChild(el("div", "msg bot", answer(question)));
      chat.scrollTop = chat.scrollHeight;
    }, 650);
  }

  document.getElementById("composer").addEventListener("submit", function (e) {
    e.preventDefault();
    ask(input.value);
    input.value = "";
  });
  document.getElementById("chips").addEventListener("click", function (e) {
    var b = e.target.closest("button[data-ask]");
    if (b) ask(b.dataset.ask);
  });

  // A question in the address (?q=…) is asked at once: handy for a link that opens Orva on a topic.
  var q = new URLSearchParams(location.search).get("q");
  if (q) ask(q);
})();
