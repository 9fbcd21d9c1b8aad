// Section jumps in both web apps, and the mini window's bounce and link routing.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./lib/harness");

const env = h.suite(test);
const CLASSIC = "https://quillmarch.com";
const GROUP = "https://groups.quillmarch.com";

function nav(links) {
  return h.fixturePage({ body: "<nav>" + links.map((l) => `<a href="${l}">${l}</a>`).join("") + "</nav>" });
}

// Runs a jump and returns what it started: the link clicks and navigations seen at once.
async function jump(page, section) {
  return page.evaluate((s) => {
    window.__qmNavs.length = 0;
    window.__qmClicks.length = 0;
    window.__qmDesktop.go(s);
    return { clicks: window.__qmClicks.slice(), navs: window.__qmNavs.slice() };
  }, section);
}

test("section jumps click the page's own link or load the section's path", async (t) => {
  const cases = [
    { name: "classic: trailing slash removed, first candidate first", at: CLASSIC + "/dashboard", links: ["/my-schedule", "/schedules/"], section: "schedule", click: "/schedules/", to: CLASSIC + "/schedules/" },
    { name: "classic: a link with a query matches", at: CLASSIC + "/dashboard", links: ["/schedules?week=3"], section: "schedule", click: "/schedules?week=3", to: CLASSIC + "/schedules?week=3" },
    { name: "classic: a link with a fragment matches", at: CLASSIC + "/dashboard", links: ["/radiologists#list"], section: "people", click: "/radiologists#list", to: CLASSIC + "/radiologists#list" },
    { name: "classic: a later candidate when the first has no link", at: CLASSIC + "/dashboard", links: ["/site-schedule", "/my-schedule"], section: "schedule", click: "/my-schedule", to: CLASSIC + "/my-schedule" },
    { name: "classic: home with no link loads the fallback", at: CLASSIC + "/schedules", links: ["/radiologists"], section: "home", to: CLASSIC + "/post-login" },
    { name: "classic: people with no link loads its path", at: "https://app.quillmarch.com/dashboard", links: [], section: "people", to: "https://app.quillmarch.com/radiologists" },
    { name: "classic: an absolute link does not match", at: CLASSIC + "/dashboard", links: ["https://quillmarch.com/profile"], section: "settings", to: CLASSIC + "/profile" },
    { name: "classic: a relative link without a slash does not match", at: CLASSIC + "/a/b", links: ["profile"], section: "settings", to: CLASSIC + "/profile" },
    { name: "classic: a root link stays the root", at: CLASSIC + "/x", links: ["/", "/dashboard"], section: "home", click: "/dashboard", to: CLASSIC + "/dashboard" },
    { name: "group: slug from the path, no link", at: GROUP + "/g/acme/dashboard", links: [], section: "availability", to: GROUP + "/g/acme/me/availability" },
    { name: "group: slug from the path, second template's link", at: GROUP + "/g/acme", links: ["/g/acme/time-off"], section: "availability", click: "/g/acme/time-off", to: GROUP + "/g/acme/time-off" },
    { name: "group: home is the slug base itself", at: GROUP + "/g/acme/users", links: ["/g/acme/"], section: "home", click: "/g/acme/", to: GROUP + "/g/acme/" },
    { name: "group: slug from a link when the path has none", at: GROUP + "/welcome", links: ["/help", "/g/beta/overview"], section: "availability", to: GROUP + "/g/beta/me/availability" },
    { name: "group: no slug anywhere goes to the root", at: GROUP + "/welcome", links: ["/help"], section: "people", to: GROUP + "/" },
    { name: "group: classic paths are not candidates", at: GROUP + "/g/acme", links: ["/radiologists"], section: "people", to: GROUP + "/g/acme/users" },
    { name: "a sign-in host goes to the default start", at: "https://accounts.google.com/signin", links: ["/schedules"], section: "schedule", to: "https://quillmarch.com/login" },
    { name: "another site goes to the default start", at: "https://other.example/", links: ["/schedules"], section: "schedule", to: "https://quillmarch.com/login" },
    { name: "an unknown section does nothing", at: CLASSIC + "/dashboard", links: ["/schedules"], section: "nowhere" },
    { name: "a name from the object prototype does nothing", at: CLASSIC + "/dashboard", links: ["/schedules"], section: "toString" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ env: { recordNav: "cancel" }, pages: { [c.at]: nav(c.links) }, url: c.at });
      const seen = await jump(page, c.section);
      assert.deepEqual(seen.clicks, c.click ? [c.click] : []);
      assert.deepEqual(seen.navs, c.to ? [{ url: c.to, type: "push" }] : []);
    });
  }
});

test("a section jump really navigates and adds to the history", async () => {
  const page = await env.open({ env: { recordNav: true }, pages: { [CLASSIC + "/dashboard"]: nav(["/schedules"]) }, url: CLASSIC + "/dashboard" });
  await Promise.all([page.waitForURL(CLASSIC + "/post-login"), page.evaluate(() => window.__qmDesktop.go("home"))]);
  await page.goBack();
  assert.equal(page.url(), CLASSIC + "/dashboard");
});

test("on the launch page a jump loads the default start", async () => {
  const page = await env.open({ env: { recordNav: true }, probes: { "quillmarch.com": "hang" }, url: h.LAUNCH_URL });
  await Promise.all([page.waitForURL("https://quillmarch.com/login"), page.evaluate(() => window.__qmDesktop.go("people"))]);
});

// The bounce compares the stamp with the time at document start. The fake clock's time at document
// start is read by the environment script (it runs just before the bridge); stamps are written
// relative to it, and the test checks that the next document starts at that same time.
test("mini window: a landing outside the chat bounces to it, at most once per ten seconds", async (t) => {
  const cases = [
    { name: "no stamp", stamp: null, bounce: true },
    { name: "stamp 10001 ms old", age: 10001, bounce: true },
    { name: "stamp exactly 10000 ms old", age: 10000, bounce: false },
    { name: "stamp 3 s old", age: 3000, bounce: false },
    { name: "stamp in the future", age: -5000, bounce: false },
    { name: "non-numeric stamp", stamp: "soon", bounce: true },
    { name: "empty stamp", stamp: "", bounce: true },
  ];
  const page = await env.open({ freshPage: true, env: { recordNav: "cancel" }, config: { label: "orva", mini: true }, url: "https://app.quillmarch.com/login" });
  const start = await page.evaluate(() => window.__qmDocStart.now);
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.evaluate((v) => (v === null ? sessionStorage.removeItem("qm-mini-bounce") : sessionStorage.setItem("qm-mini-bounce", v)), c.age === undefined ? c.stamp : String(start - c.age));
      await page.goto("https://app.quillmarch.com/dashboard");
      const seen = await page.evaluate(() => ({ at: window.__qmDocStart.now, navs: window.__qmNavs, stamp: sessionStorage.getItem("qm-mini-bounce") }));
      assert.equal(seen.at, start, "the document must start at the reference time");
      assert.deepEqual(seen.navs, c.bounce ? [{ url: "https://app.quillmarch.com/orva-mini", type: "replace" }] : []);
      if (c.bounce) assert.equal(seen.stamp, String(start));
    });
  }
});

test("mini window: the bounce replaces the page in the history", async () => {
  const page = await env.open({ freshPage: true, config: { label: "orva", mini: true }, url: "https://app.quillmarch.com/login" });
  const length = await page.evaluate(() => history.length);
  await page.goto("https://app.quillmarch.com/dashboard");
  await page.waitForURL("https://app.quillmarch.com/orva-mini");
  assert.equal(await page.evaluate(() => history.length), length + 1);
});

test("mini window: kept pages and pages off the service stay", async (t) => {
  const cases = [
    { url: "https://app.quillmarch.com/login", bounce: false },
    { url: "https://app.quillmarch.com/login-help", bounce: false },
    { url: "https://app.quillmarch.com/post-login", bounce: false },
    { url: "https://app.quillmarch.com/register", bounce: false },
    { url: "https://app.quillmarch.com/setup-account/abc", bounce: false },
    { url: "https://app.quillmarch.com/forgot-password", bounce: false },
    { url: "https://app.quillmarch.com/reset-password/token", bounce: false },
    { url: "https://app.quillmarch.com/api/auth/callback", bounce: false },
    { url: "https://app.quillmarch.com/orva-mini", bounce: false },
    { url: "https://app.quillmarch.com/orva-mini?x=1", bounce: false },
    { url: "https://accounts.google.com/signin", bounce: false },
    { url: "https://other.example/", bounce: false },
    { url: "https://app.quillmarch.com/apiary", bounce: true },
    { url: "https://app.quillmarch.com/orva-mini/", bounce: true },
    { url: "https://groups.quillmarch.com/g/acme", bounce: true },
    { url: "https://app.quillmarch.com/", bounce: true },
  ];
  for (const c of cases) {
    await t.test(c.url, async () => {
      const origin = new URL(c.url).origin;
      const page = await env.open({ env: { recordNav: "cancel" }, config: { label: "orva", mini: true }, url: origin + "/login" });
      await page.evaluate(() => sessionStorage.clear()); // no stamp left by an earlier case
      await page.goto(c.url);
      const navs = await page.evaluate(() => window.__qmNavs);
      assert.deepEqual(navs, c.bounce ? [{ url: origin + "/orva-mini", type: "replace" }] : []);
    });
  }
});

test("mini window: storage that throws counts as no stamp", async () => {
  const page = await env.open({ env: { recordNav: "cancel", noSessionStorage: true }, config: { label: "orva", mini: true }, url: "https://app.quillmarch.com/dashboard" });
  assert.deepEqual(await page.evaluate(() => window.__qmNavs), [{ url: "https://app.quillmarch.com/orva-mini", type: "replace" }]);
  assert.deepEqual(await page.evaluate(() => window.__qmErrors), []);
});

test("mini window: service links outside the chat open in the main window, others as usual", async (t) => {
  const cases = [
    { href: "/schedules", opened: "https://app.quillmarch.com/schedules" },
    { href: "https://quillmarch.com/people?x=1", opened: "https://quillmarch.com/people?x=1" },
    { href: "/orva-mini/", opened: "https://app.quillmarch.com/orva-mini/" },
    { href: "/login", page: true },
    { href: "/orva-mini", page: true },
    { href: "/post-login?next=/", page: true },
    { href: "https://accounts.google.com/o", page: true },
    { href: "https://other.example/x", external: "https://other.example/x" },
    { href: "mailto:a@example.org", external: "mailto:a@example.org" },
  ];
  const page = await env.open({
    env: { recordOpen: true, recordNav: "cancel" },
    config: { label: "orva", mini: true },
    pages: { "https://app.quillmarch.com/orva-mini": h.fixturePage({ body: '<div id="links"></div>' }) },
    url: "https://app.quillmarch.com/orva-mini",
  });
  for (const c of cases) {
    await t.test(c.href, async () => {
      const before = (await h.calls(page, "desktop_open_external")).length;
      await page.evaluate((href) => {
        window.__qmOpened.length = 0;
        window.__qmClicks.length = 0;
        document.getElementById("links").innerHTML = `<a id="l" href="${href}">go</a>`;
      }, c.href);
      await page.click("#l");
      const seen = await page.evaluate(() => ({ opened: window.__qmOpened, clicks: window.__qmClicks }));
      const external = (await h.calls(page, "desktop_open_external")).slice(before).map((x) => x.args.url);
      assert.deepEqual(seen.opened, c.opened ? [[c.opened, "_blank"]] : []);
      assert.deepEqual(seen.clicks, c.page ? [c.href] : [], "only kept pages reach the page's own handlers");
      assert.deepEqual(external, c.external ? [c.external] : []);
    });
  }
});

test("the main window never routes service links to new windows", async () => {
  const page = await env.open({
    env: { recordOpen: true, recordNav: "cancel" },
    pages: { "https://app.quillmarch.com/dashboard": nav(["/schedules"]) },
    url: "https://app.quillmarch.com/dashboard",
  });
  await page.click("a");
  assert.deepEqual(await page.evaluate(() => [window.__qmOpened, window.__qmClicks]), [[], ["/schedules"]]);
});

test("the sections and the pages the mini window keeps are the configuration's, as it was at boot", async (t) => {
  const REPORTS = { reports: { classic: ["/reports"], group: ["{g}/reports"] } };
  const cases = [
    { name: "a section of the configuration: its link", sections: REPORTS, at: CLASSIC + "/dashboard", links: ["/schedules", "/reports/"], section: "reports", click: "/reports/", to: CLASSIC + "/reports/" },
    { name: "a section of the configuration in the group app", sections: REPORTS, at: GROUP + "/g/acme", links: [], section: "reports", to: GROUP + "/g/acme/reports" },
    { name: "a section the configuration lacks does nothing", sections: REPORTS, at: CLASSIC + "/dashboard", links: ["/schedules"], section: "schedule" },
    { name: "no sections at all: nothing", sections: null, at: CLASSIC + "/dashboard", links: ["/schedules"], section: "schedule" },
    { name: "malformed rows and paths are skipped", sections: { schedule: "/schedules", people: { classic: [7, "/radiologists"], group: null } }, at: CLASSIC + "/dashboard", links: [], section: "people", to: CLASSIC + "/radiologists" },
    { name: "the page changing the configuration later changes nothing", sections: REPORTS, at: CLASSIC + "/dashboard", links: ["/schedules"], section: "reports", change: true, to: CLASSIC + "/reports" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ env: { recordNav: "cancel" }, config: { sections: c.sections }, pages: { [c.at]: nav(c.links) }, url: c.at });
      if (c.change) await page.evaluate(() => (window.__qmDesktop.config.sections.reports.classic = ["/schedules"]));
      const seen = await jump(page, c.section);
      assert.deepEqual(seen.clicks, c.click ? [c.click] : []);
      assert.deepEqual(seen.navs, c.to ? [{ url: c.to, type: "push" }] : []);
    });
  }

  await t.test("the mini window keeps the configuration's pages", async (t) => {
    const kept = [
      { path: "/help/faq", bounce: false },
      { path: "/login", bounce: true },
      { path: "/orva-mini", bounce: false },
    ];
    for (const c of kept) {
      await t.test(c.path, async () => {
        const page = await env.open({ env: { recordNav: "cancel" }, config: { label: "orva", mini: true, miniStays: ["/help"] }, url: "https://app.quillmarch.com/orva-mini" });
        await page.evaluate(() => sessionStorage.clear());
        await page.goto("https://app.quillmarch.com" + c.path);
        assert.deepEqual(await page.evaluate(() => window.__qmNavs), c.bounce ? [{ url: "https://app.quillmarch.com/orva-mini", type: "replace" }] : []);
      });
    }
  });
});
