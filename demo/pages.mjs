// The demo's pages: a stand-in of the service's two web apps (the classic app on quillmarch.com and
// app.quillmarch.com, the group app on groups.quillmarch.com under /g/<slug>/), its sign-in page, the
// mini assistant page and the help page. Plain HTML rendered here; style and behaviour in assets/.
import { USER, SHIFTS, ORGS, weekDays, rota, summary, initials, timeOff, nextShifts } from './data.mjs';

export const GROUP_HOST = 'groups.quillmarch.com';
const CLASSIC_HOME = 'https://quillmarch.com/dashboard';
const GROUP_BASE = `/g/${ORGS.group.slug}`;

export function esc(text) {
    return String(text ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// ---- pieces ----------------------------------------------------------------------------------------

const ICONS = {
    home: '<path d="M3 10.5 12 3l9 7.5"/><path d="M5 9.5V21h14V9.5"/><path d="M9.5 21v-6h5v6"/>',
    calendar: '<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M3 10h18M8 3v4M16 3v4"/>',
    clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
    users: '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c.6-3.6 3.2-5.5 6.5-5.5s5.9 1.9 6.5 5.5"/><path d="M16 4.6a3.5 3.5 0 0 1 0 6.8M18.5 14.8c1.7.8 2.7 2.5 3 5.2"/>',
    sliders: '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
    bell: '<path d="M6 16v-5a6 6 0 0 1 12 0v5l1.5 2h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>',
    spark: '<path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z"/><path d="M19 16l.7 1.8 1.8.7-1.8.7L19 21l-.7-1.8-1.8-.7 1.8-.7z"/>',
    out: '<path d="M15 4h4v16h-4M10 8l-4 4 4 4M6 12h10"/>',
    arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
    search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-3.5-3.5"/>',
    left: '<path d="m15 6-6 6 6 6"/>',
    right: '<path d="m9 6 6 6-6 6"/>',
    help: '<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6"/><path d="M12 17.2v.1"/>',
    grid: '<rect x="3" y="3" width="7.5" height="7.5" rx="1.5"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="1.5"/><rect x="3" y="13.5" width="7.5" height="7.5" rx="1.5"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1.5"/>',
    send: '<path d="M4 12 20 4l-5 16-3-7z"/><path d="m12 13 8-9"/>',
    plus: '<path d="M12 5v14M5 12h14"/>',
};

export function icon(name, cls = 'icon') {
    return `<svg class="${cls}" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">${ICONS[name]}</svg>`;
}

export const LOGO = '<svg class="logo" viewBox="0 0 32 32" aria-hidden="true"><rect width="32" height="32" rx="8" fill="#111827"/>'
    + '<circle cx="15.5" cy="15" r="7.2" fill="none" stroke="#fff" stroke-width="3"/>'
    + '<path d="M19.2 19.2l5 5" stroke="#fff" stroke-width="3" stroke-linecap="round"/></svg>';

function avatar(name, extra = '') {
    const hue = [...name].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7);
    return `<span class="avatar ${extra}" style="--hue:${hue}">${esc(initials(name))}</span>`;
}

// Short site names for the group schedule's chips.
const SHORT_SITES = { 'Harbor Medical': 'Harbor', 'Lakeshore Outpatient': 'Outpatient' };
const shortSite = (site) => SHORT_SITES[site] ?? site;

function shiftChip(code, site = '') {
    const s = SHIFTS[code];
    if (code === 'OFF') return '<div class="shift off">Off</div>';
    return `<div class="shift ${s.tone}"><b>${esc(s.label)}</b><span>${esc(site || s.time)}</span></div>`;
}

function relative(time, now = Date.now()) {
    const minutes = Math.max(0, Math.round((now - time) / 60000));
    if (minutes < 1) return 'just now';
    if (minutes < 60) return `${minutes} min ago`;
    const hours = Math.round(minutes / 60);
    return hours < 24 ? `${hours} h ago` : `${Math.round(hours / 24)} d ago`;
}

export function notificationItems(items) {
    return items.map((n) => `<li class="note${n.read ? '' : ' unread'}" data-id="${n.id}">
      <span class="dot" aria-hidden="true"></span>
      <div><b>${esc(n.title)}</b><p>${esc(n.body)}</p><time>${esc(relative(n.time))}</time></div></li>`).join('');
}

function document_({ title, body, bodyClass, page, unread = 0, appTitle = title, extraHead = '', scripts = ['/assets/demo.js'] }) {
    return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(unread > 0 && bodyClass.includes('app-classic') ? `(${unread}) ${title}` : title)}</title>
<link rel="icon" href="/favicon.svg" type="image/svg+xml">
<link rel="stylesheet" href="/assets/demo.css">
${extraHead}
</head>
<body class="${esc(bodyClass)}" data-page="${esc(page)}" data-title="${esc(appTitle)}" data-unread="${unread}">
${body}
<div class="toast" id="toast" role="status" aria-live="polite"></div>
${scripts.map((s) => `<script src="${esc(s)}"></script>`).join('\n')}
</body>
</html>
`;
}

// ---- the classic app -----------------------------------------------------------------------------

const CLASSIC_NAV = [
    ['/dashboard', 'home', 'Dashboard', 'home'],
    ['/schedules', 'calendar', 'Schedule', 'schedule'],
    ['/availability', 'clock', 'Availability', 'availability'],
    ['/radiologists', 'users', 'Radiologists', 'people'],
    ['/profile', 'sliders', 'Profile', 'settings'],
];

function classicShell({ page, heading, sub = '', actions = '', content, unread }) {
    const nav = CLASSIC_NAV.map(([href, ic, label, key]) =>
        `<a href="${href}" class="${key === page ? 'active' : ''}"${key === page ? ' aria-current="page"' : ''}>${icon(ic)}<span>${label}</span></a>`).join('');
    const body = `<div class="layout">
  <aside class="sidebar">
    <a class="brand" href="/dashboard">${LOGO}<span>Quillmarch</span></a>
    <div class="org"><span class="org-name">${esc(ORGS.classic.name)}</span><span class="org-sub">Radiology department</span></div>
    <nav class="nav" aria-label="Main">${nav}</nav>
    <div class="nav-extra">
      <a href="/orva-mini" target="_blank" class="orva-link">${icon('spark')}<span>Ask Orva</span></a>
      <a href="https://${GROUP_HOST}${GROUP_BASE}">${icon('grid')}<span>Group app</span></a>
      <a href="/support">${icon('help')}<span>Help</span></a>
    </div>
    <div class="me">${avatar(USER.name)}<div><b>${esc(USER.name)}</b><span>${esc(USER.title)}</span></div>
      <a class="signout" href="/login" title="Sign out" aria-label="Sign out">${icon('out')}</a></div>
  </aside>
  <main class="main">
    <header class="topbar">
      <div><h1>${esc(heading)}</h1>${sub ? `<p class="sub">${sub}</p>` : ''}</div>
      <div class="top-actions">${actions}
        <a class="bell" href="/dashboard#notifications" aria-label="Notifications">${icon('bell')}<span class="count unread-count"${unread ? '' : ' hidden'}>${unread}</span></a>
      </div>
    </header>
    <div class="content">${content}</div>
  </main>
</div>`;
    return document_({ title: `${heading} · Quillmarch`, appTitle: `${heading} · Quillmarch`, body, bodyClass: 'app app-classic', page, unread });
}

function statCard(label, value, note, tone = '') {
    return `<div class="stat ${tone}"><span class="stat-label">${esc(label)}</span><b>${esc(value)}</b><span class="stat-note">${note}</span></div>`;
}

function notificationsCard(state, { id = 'notifications' } = {}) {
    const unread = state.notifications.filter((n) => !n.read).length;
    return `<section class="card" id="${id}">
      <div class="card-head"><h2>Notifications <span class="pill unread-pill"${unread ? '' : ' hidden'}><span class="unread-count">${unread}</span> unread</span></h2>
        <button type="button" class="btn ghost small" data-action="read-all">Mark all as read</button></div>
      <ul class="notes">${notificationItems(state.notifications)}</ul>
      <div class="demo-box"><p><b>Demo:</b> the service sends a notification. The desktop app shows it as a system notification
        and counts it in the badge on its icon.</p>
        <button type="button" class="btn primary" data-action="notify">${icon('bell')}Send a test notification</button></div>
    </section>`;
}

function todayCard(org, s, days) {
    const rows = s.today.map(({ person, code }) => `<li>${avatar(person.name)}<div><b>${esc(person.name)}</b><span>${esc(person.specialty)} · ${esc(person.site)}</span></div>${shiftChip(code)}</li>`).join('');
    const leave = s.onLeave.length ? `<p class="muted small">On leave today: ${s.onLeave.map((p) => esc(p.name)).join(', ')}</p>` : '';
    return `<section class="card"><div class="card-head"><h2>Today’s coverage</h2><span class="muted">${esc(days[s.todayIndex].name)}, ${esc(days[s.todayIndex].label)}</span></div>
      <ul class="people-list">${rows}</ul>${leave}</section>`;
}

export function classicDashboard(state, now = new Date()) {
    const org = ORGS.classic;
    const s = summary(org, now);
    const days = weekDays(0, now);
    const unread = state.notifications.filter((n) => !n.read).length;
    const content = `<div class="stats">
      ${statCard('Shifts this week', s.shifts, `${s.hours} hours across ${org.sites.length} sites`)}
      ${statCard('Open shifts', s.open, '<a href="/schedules">Fill them in the schedule</a>', 'warn')}
      ${statCard('Time-off requests', '2', '1 needs your approval')}
      ${statCard('On call tonight', s.call ? s.call.name.replace('Dr. ', 'Dr. ') : '—', s.call ? esc(s.call.specialty) : 'no one rostered', 'accent')}
    </div>
    <div class="columns">
      <div class="col">${todayCard(org, s, days)}
        <section class="card"><div class="card-head"><h2>Your next shifts</h2><a class="link" href="/schedules">Full schedule ${icon('arrow')}</a></div>
          <ul class="next">${nextShifts(org, now, 5).map(({ code, day }) => `<li><span class="date"><b>${esc(day.short)}</b>${esc(day.label)}</span>${shiftChip(code)}<span class="muted">${esc(SHIFTS[code].time)}</span></li>`).join('')}</ul></section>
      </div>
      <div class="col">${notificationsCard(state)}</div>
    </div>`;
    return classicShell({ page: 'home', heading: 'Dashboard', sub: `Welcome back, ${esc(USER.first)}. Here is ${esc(org.name)} this week.`, content, unread });
}

function weekLabel(days) {
    const a = days[0].date;
    const b = days[6].date;
    const month = (d) => d.toLocaleDateString('en-US', { month: 'short' });
    return a.getMonth() === b.getMonth()
        ? `${month(a)} ${a.getDate()} – ${b.getDate()}, ${b.getFullYear()}`
        : `${month(a)} ${a.getDate()} – ${month(b)} ${b.getDate()}, ${b.getFullYear()}`;
}

function rotaTable(org, offset, { basePath, group = false, now = new Date() }) {
    const days = weekDays(offset, now);
    const rows = rota(org, offset);
    const head = days.map((d) => `<th class="${d.today ? 'today' : ''}"><span>${esc(d.short)}</span><b>${esc(d.label)}</b></th>`).join('');
    const body = rows.map(({ person, cells }) => `<tr class="${person.me ? 'mine' : ''}"><th><div class="who">${avatar(person.name)}<div><b>${esc(person.name)}</b><span>${esc(person.specialty)}</span></div></div></th>
      ${cells.map((code, i) => `<td class="${days[i].today ? 'today' : ''}">${shiftChip(code, group && SHIFTS[code].hours ? `${shortSite(person.site)} · ${SHIFTS[code].time.split('–')[0]}` : '')}</td>`).join('')}</tr>`).join('');
    const open = days.map((d, i) => {
        const here = org.open.filter((o) => o.day === i);
        return `<td class="${d.today ? 'today' : ''}">${here.map((o) => `<div class="shift open"><b>${esc(SHIFTS[o.code].label)}</b><span>${esc(o.site)}</span><button type="button" class="claim" data-action="claim">Claim</button></div>`).join('')}</td>`;
    }).join('');
    const coverage = days.map((d, i) => {
        const working = rows.filter(({ cells }) => SHIFTS[cells[i]].hours).length;
        const gaps = org.open.filter((o) => o.day === i).length;
        return `<td class="${d.today ? 'today' : ''}"><span class="cov ${gaps ? 'gap' : 'ok'}">${working} on · ${gaps ? `${gaps} open` : 'covered'}</span></td>`;
    }).join('');
    const legend = ['CT', 'MR', 'US', 'IR', 'LATE', 'NIGHT', 'CALL', 'LEAVE']
        .map((c) => `<span class="key ${SHIFTS[c].tone}">${esc(SHIFTS[c].label)}</span>`).join('');
    return `<section class="card rota">
      <div class="rota-head">
        <div class="week-nav"><a class="btn icon-btn" href="${basePath}?week=${offset - 1}" aria-label="Previous week">${icon('left')}</a>
          <a class="btn small" href="${basePath}">This week</a>
          <a class="btn icon-btn" href="${basePath}?week=${offset + 1}" aria-label="Next week">${icon('right')}</a>
          <h2>${esc(weekLabel(days))}</h2></div>
        <div class="legend">${legend}</div>
      </div>
      <div class="table-wrap"><table class="rota-table">
        <thead><tr><th>${group ? 'Member' : 'Radiologist'}</th>${head}</tr></thead>
        <tbody>${body}<tr class="open-row"><th><div class="who"><span class="avatar open-avatar">+</span><div><b>Open shifts</b><span>Unfilled</span></div></div></th>${open}</tr></tbody>
        <tfoot><tr><th>Coverage</th>${coverage}</tr></tfoot>
      </table></div>
    </section>`;
}

export function weekOffset(url) {
    const n = Number.parseInt(url.searchParams.get('week') ?? '0', 10);
    return Number.isFinite(n) ? Math.max(-52, Math.min(52, n)) : 0;
}

export function classicSchedule(state, url, now = new Date()) {
    const offset = weekOffset(url);
    const unread = state.notifications.filter((n) => !n.read).length;
    const actions = `<button type="button" class="btn" data-action="toast" data-text="Schedule exported to schedule.csv (demo)">Export</button>
      <button type="button" class="btn primary" data-action="toast" data-text="Schedule published to 7 radiologists (demo)">Publish</button>`;
    return classicShell({
        page: 'schedule', heading: 'Schedule', sub: `${esc(ORGS.classic.name)} · ${ORGS.classic.sites.map(esc).join(' and ')}`, actions,
        content: rotaTable(ORGS.classic, offset, { basePath: '/schedules', now }), unread,
    });
}

function availabilityContent(now, { group = false } = {}) {
    const start = weekDays(0, now)[0].date;
    const weeks = [];
    for (let w = 0; w < 4; w++) {
        const cells = [];
        for (let d = 0; d < 7; d++) {
            const date = new Date(start);
            date.setDate(start.getDate() + w * 7 + d);
            // A believable pattern: weekends mostly unavailable, one preferred-off day a week, a booked conference day.
            let kind = d >= 5 ? (w % 2 ? 'available' : 'unavailable') : 'available';
            if (d === (w * 2 + 1) % 5) kind = 'prefer';
            if (w === 3 && d === 4) kind = 'leave';
            const today = date.toDateString() === now.toDateString();
            cells.push(`<button type="button" class="day ${kind}${today ? ' today' : ''}" data-action="cycle" aria-label="${esc(date.toDateString())}: ${kind}">
              <span>${date.getDate()}</span><small>${{ available: 'Available', prefer: 'Prefer off', unavailable: 'Unavailable', leave: 'Leave' }[kind]}</small></button>`);
        }
        weeks.push(cells.join(''));
    }
    const requests = timeOff(now).map((r) => `<tr><td>${esc(r.from)}${r.to !== r.from ? ` – ${esc(r.to)}` : ''}</td><td>${esc(r.kind)}</td>
      <td><span class="status ${r.status.toLowerCase()}">${esc(r.status)}</span></td></tr>`).join('');
    const head = weekDays(0, now).map((d) => `<div class="dow">${esc(d.short)}</div>`).join('');
    return `<div class="columns wide-left">
      <section class="card"><div class="card-head"><h2>Next four weeks</h2><span class="muted">Click a day to change it</span></div>
        <div class="calendar">${head}${weeks.join('')}</div>
        <div class="legend"><span class="key green">Available</span><span class="key amber">Prefer off</span><span class="key off">Unavailable</span><span class="key leave">Leave</span></div>
      </section>
      <section class="card"><div class="card-head"><h2>Time-off requests</h2>
        <button type="button" class="btn small" data-action="toast" data-text="Time-off request sent to ${group ? 'the group’s scheduler' : 'the scheduler'} (demo)">${icon('plus')}Request</button></div>
        <table class="list-table"><thead><tr><th>Dates</th><th>Reason</th><th>Status</th></tr></thead><tbody>${requests}</tbody></table>
        <p class="muted small">Requests made before the 15th are considered for the next month’s schedule.</p>
      </section>
    </div>`;
}

export function classicAvailability(state, now = new Date()) {
    const unread = state.notifications.filter((n) => !n.read).length;
    return classicShell({ page: 'availability', heading: 'Availability', sub: 'When you can work, and the time off you have asked for.', content: availabilityContent(now), unread });
}

function peopleContent(org, now, { group = false } = {}) {
    const s = summary(org, now);
    const working = new Map(s.today.map(({ person, code }) => [person.name, code]));
    const leave = new Set(s.onLeave.map((p) => p.name));
    const hours = new Map(rota(org, 0).map(({ person, cells }) => [person.name, cells.reduce((h, c) => h + SHIFTS[c].hours, 0)]));
    const rows = org.people.map((p) => {
        const status = leave.has(p.name) ? '<span class="status leave">On leave</span>'
            : working.has(p.name) ? `<span class="status on">${esc(SHIFTS[working.get(p.name)].label)}</span>` : '<span class="status off">Off today</span>';
        return `<tr data-search="${esc(`${p.name} ${p.specialty} ${p.site}`.toLowerCase())}"><td class="who">${avatar(p.name)}<div><b>${esc(p.name)}${p.me ? ' <span class="you">you</span>' : ''}</b><span>${esc(p.email)}</span></div></td>
          <td>${esc(p.specialty)}</td><td>${esc(p.site)}</td><td class="num">${esc(p.fte)}</td><td class="num">${hours.get(p.name)} h</td><td>${status}</td>
          <td><a class="link" href="tel:${esc(p.phone.replace(/\s+/g, ''))}">${esc(p.phone)}</a></td></tr>`;
    }).join('');
    return `<section class="card">
      <div class="card-head"><label class="search">${icon('search')}<input type="search" placeholder="Search ${group ? 'members' : 'radiologists'}" data-action="filter" aria-label="Search"></label>
        <span class="muted">${org.people.length} people · ${org.sites.length} sites</span></div>
      <table class="list-table people"><thead><tr><th>Name</th><th>Subspecialty</th><th>Site</th><th class="num">FTE</th><th class="num">This week</th><th>Today</th><th>Phone</th></tr></thead>
      <tbody>${rows}</tbody></table></section>`;
}

export function classicPeople(state, now = new Date()) {
    const unread = state.notifications.filter((n) => !n.read).length;
    const actions = `<button type="button" class="btn primary" data-action="toast" data-text="Invitation sent (demo)">${icon('plus')}Invite radiologist</button>`;
    return classicShell({ page: 'people', heading: 'Radiologists', sub: `Everyone on the ${esc(ORGS.classic.name)} roster.`, actions, content: peopleContent(ORGS.classic, now), unread });
}

function profileContent({ group = false } = {}) {
    const toggle = (label, note, on) => `<label class="toggle"><input type="checkbox"${on ? ' checked' : ''}><span class="track"></span><span><b>${esc(label)}</b><small>${esc(note)}</small></span></label>`;
    return `<div class="columns">
      <section class="card"><div class="card-head"><h2>Personal details</h2></div>
        <form class="form" data-action="save">
          <div class="field-row">${avatar(USER.name, 'large')}<div><b>${esc(USER.name)}</b><span class="muted">${esc(group ? `Member of ${ORGS.group.name}` : USER.title)}</span></div></div>
          <label>Full name<input value="${esc(USER.name)}"></label>
          <label>Email<input type="email" value="${esc(USER.email)}"></label>
          <label>Phone<input value="${esc(USER.phone)}"></label>
          <label>Subspecialty<select><option selected>Neuroradiology</option><option>Body imaging</option><option>Musculoskeletal</option><option>Breast imaging</option></select></label>
          <label>Time zone<select><option selected>America/Chicago (Central)</option><option>America/New_York (Eastern)</option><option>America/Los_Angeles (Pacific)</option></select></label>
          <div class="form-actions"><button class="btn primary" type="submit">Save changes</button></div>
        </form></section>
      <section class="card"><div class="card-head"><h2>Notifications</h2></div>
        <div class="toggles">
          ${toggle('Schedule published', 'When a new schedule that includes you is published', true)}
          ${toggle('Shift reminders', '12 hours before each shift', true)}
          ${toggle('Swap and open-shift offers', 'When a colleague offers a shift you can take', true)}
          ${toggle('Time-off decisions', 'When your requests are approved or declined', true)}
          ${toggle('Weekly summary email', 'Every Monday at 07:00', false)}
        </div></section>
    </div>`;
}

export function classicProfile(state) {
    const unread = state.notifications.filter((n) => !n.read).length;
    return classicShell({ page: 'settings', heading: 'Profile', sub: 'Your details and how Quillmarch reaches you.', content: profileContent(), unread });
}

// ---- the group app -------------------------------------------------------------------------------

function groupShell({ page, heading, title = heading, sub = '', actions = '', content, state }) {
    const unread = state.notifications.filter((n) => !n.read).length;
    const g = GROUP_BASE;
    const tabs = [[g, 'Home', 'home'], [`${g}/schedules`, 'Schedules', 'schedule'], [`${g}/me/availability`, 'My availability', 'availability'],
        [`${g}/users`, 'Members', 'people'], [`${g}/profile`, 'Profile', 'settings']]
        .map(([href, label, key]) => `<a href="${href}" class="${key === page ? 'active' : ''}"${key === page ? ' aria-current="page"' : ''}>${label}</a>`).join('');
    const body = `<header class="gbar">
    <a class="brand" href="/">${LOGO}<span>Quillmarch <em>Groups</em></span></a>
    <span class="group-name">${esc(ORGS.group.name)}</span>
    <nav class="tabs" aria-label="Group">${tabs}</nav>
    <div class="gbar-right">
      <a class="btn ghost small" href="${CLASSIC_HOME}">Classic app</a>
      <div class="bell-wrap">
        <button type="button" class="bell" data-action="bell" aria-label="Notifications (${unread} unread)" aria-expanded="false">${icon('bell')}<span class="count unread-count"${unread ? '' : ' hidden'}>${unread}</span></button>
        <div class="bell-panel" hidden><div class="card-head"><h2>Notifications</h2><button type="button" class="btn ghost small" data-action="read-all">Mark all as read</button></div>
          <ul class="notes">${notificationItems(state.notifications)}</ul></div>
      </div>
      ${avatar(USER.name)}
    </div>
  </header>
  <main class="gmain">
    <div class="ghead"><div><h1>${esc(heading)}</h1>${sub ? `<p class="sub">${sub}</p>` : ''}</div><div class="top-actions">${actions}</div></div>
    ${content}
  </main>`;
    return document_({ title: `${title} · ${ORGS.group.name}`, body, bodyClass: 'app app-group', page, unread });
}

export function groupHome(state, now = new Date()) {
    const org = ORGS.group;
    const s = summary(org, now);
    const days = weekDays(0, now);
    const mine = nextShifts(org, now, 4);
    const open = org.open.map((o) => `<li><span class="date"><b>${esc(days[o.day].short)}</b>${esc(days[o.day].label)}</span>
      <div><b>${esc(SHIFTS[o.code].label)}</b><span class="muted">${esc(o.site)} · ${esc(SHIFTS[o.code].time)}</span></div>
      <button type="button" class="btn small primary" data-action="claim">Claim</button></li>`).join('');
    const content = `<div class="stats">
      ${statCard('Members', org.people.length, `${org.sites.length} hospitals and clinics`)}
      ${statCard('Shifts this week', s.shifts, `${s.hours} hours`)}
      ${statCard('Open shifts', s.open, 'Claim one below', 'warn')}
      ${statCard('On call tonight', s.call ? s.call.name : '—', s.call ? esc(s.call.site) : '', 'accent')}
    </div>
    <div class="columns">
      <section class="card"><div class="card-head"><h2>Open shifts you can claim</h2></div><ul class="next open-list">${open}</ul></section>
      <div class="col">
        <section class="card"><div class="card-head"><h2>Your next shifts</h2><a class="link" href="${GROUP_BASE}/schedules">Group schedule ${icon('arrow')}</a></div>
          <ul class="next">${mine.map(({ code, day }) => `<li><span class="date"><b>${esc(day.short)}</b>${esc(day.label)}</span>${shiftChip(code)}<span class="muted">${esc(SHIFTS[code].time)}</span></li>`).join('') || '<li class="muted">No shifts in the next two weeks.</li>'}</ul></section>
        <section class="card"><div class="card-head"><h2>Announcements</h2></div>
          <div class="announce"><b>Harbor Medical moves to the new PACS on the 1st</b><p>Reading shifts that day start at 08:00. Dr. Ben Whitaker coordinates.</p></div>
          <div class="demo-box"><p><b>Demo:</b> a notification from the group app. The page reports its unread count with <code>navigator.setAppBadge</code>, which the desktop app shows as a badge on its icon.</p>
            <button type="button" class="btn primary" data-action="notify">${icon('bell')}Send a test notification</button></div>
        </section>
      </div>
    </div>`;
    return groupShell({ page: 'home', heading: org.name, title: 'Home', sub: 'Radiology group practice', content, state });
}

export function groupSchedules(state, url, now = new Date()) {
    const offset = weekOffset(url);
    const actions = `<button type="button" class="btn" data-action="toast" data-text="Calendar feed link copied (demo)">Subscribe</button>`;
    return groupShell({
        page: 'schedule', heading: 'Schedules', sub: ORGS.group.sites.map(esc).join(' · '), actions,
        content: rotaTable(ORGS.group, offset, { basePath: `${GROUP_BASE}/schedules`, group: true, now }), state,
    });
}

export function groupAvailability(state, now = new Date()) {
    return groupShell({ page: 'availability', heading: 'My availability', sub: `For ${esc(ORGS.group.name)}`, content: availabilityContent(now, { group: true }), state });
}

export function groupUsers(state, now = new Date()) {
    return groupShell({ page: 'people', heading: 'Members', content: peopleContent(ORGS.group, now, { group: true }), state });
}

export function groupProfile(state) {
    return groupShell({ page: 'settings', heading: 'Profile', sub: 'Your details in this group.', content: profileContent({ group: true }), state });
}

export function groupPicker() {
    const body = `<main class="center-page">
    <div class="auth-card wide">${LOGO}<h1>Your groups</h1><p class="muted">Choose a group to open.</p>
      <ul class="group-list">
        <li><a href="${GROUP_BASE}"><span class="avatar" style="--hue:190">LR</span><div><b>${esc(ORGS.group.name)}</b><span>${ORGS.group.people.length} members · ${ORGS.group.sites.length} sites</span></div>${icon('right')}</a></li>
      </ul>
      <p class="small"><a class="link" href="${CLASSIC_HOME}">Back to the classic app</a></p></div></main>`;
    return document_({ title: 'Quillmarch Groups', body, bodyClass: 'plain app-group', page: 'groups' });
}

// ---- sign-in, assistant, help, sign-in provider -----------------------------------------------------

export function loginPage() {
    const body = `<main class="center-page login">
    <div class="auth-card">
      <div class="auth-brand">${LOGO}<span>Quillmarch</span></div>
      <h1>Sign in</h1>
      <p class="muted">Scheduling for radiology teams.</p>
      <form class="form" method="post" action="/login">
        <label>Work email<input type="email" name="email" autocomplete="username" value="${esc(USER.email)}" required></label>
        <label>Password<input type="password" autocomplete="current-password" placeholder="Any password works in the demo"></label>
        <button class="btn primary block" type="submit">Sign in</button>
      </form>
      <div class="or"><span>or</span></div>
      <a class="btn block" href="https://accounts.google.com/o/oauth2/v2/auth?client_id=quillmarch-demo&amp;redirect_uri=https%3A%2F%2Fquillmarch.com%2Fpost-login">Continue with Google</a>
      <a class="btn block" href="https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=quillmarch-demo&amp;redirect_uri=https%3A%2F%2Fquillmarch.com%2Fpost-login">Continue with Microsoft</a>
      <p class="small muted"><a class="link" href="/forgot-password">Forgot your password?</a></p>
    </div>
    <p class="foot muted small">Demo service on this computer · no data leaves it</p>
  </main>`;
    return document_({ title: 'Sign in · Quillmarch', body, bodyClass: 'plain', page: 'login' });
}

export function forgotPage() {
    const body = `<main class="center-page"><div class="auth-card"><div class="auth-brand">${LOGO}<span>Quillmarch</span></div>
      <h1>Reset your password</h1><p class="muted">We’ll email you a link to choose a new one.</p>
      <form class="form" data-action="save" data-text="Reset link sent (demo)"><label>Work email<input type="email" value="${esc(USER.email)}"></label>
      <button class="btn primary block" type="submit">Send reset link</button></form>
      <p class="small"><a class="link" href="/login">Back to sign in</a></p></div></main>`;
    return document_({ title: 'Reset password · Quillmarch', body, bodyClass: 'plain', page: 'forgot' });
}

/** A neutral stand-in for an identity provider's sign-in page (the service's sign-in hosts). */
export function providerPage(host, url) {
    let back = 'https://quillmarch.com/post-login';
    const asked = url.searchParams.get('redirect_uri');
    if (asked) {
        try {
            const target = new URL(asked);
            if (target.protocol === 'https:' && /(^|\.)quillmarch\.com$/.test(target.hostname)) back = target.href;
        } catch { /* keep the default */ }
    }
    const body = `<main class="center-page provider">
    <div class="auth-card"><p class="eyebrow">${esc(host)}</p><h1>Choose an account</h1>
      <p class="muted">to continue to <b>Quillmarch</b></p>
      <ul class="group-list"><li><a href="${esc(back)}">${avatar(USER.name)}<div><b>${esc(USER.name.replace('Dr. ', ''))}</b><span>${esc(USER.email)}</span></div>${icon('right')}</a></li></ul>
      <p class="small muted">A stand-in for the identity provider’s sign-in page, served by the demo. The desktop app keeps sign-in pages in its window.</p>
    </div></main>`;
    return document_({ title: 'Sign in', body, bodyClass: 'plain provider-page', page: 'provider', scripts: [] });
}

export function orvaPage(now = new Date()) {
    const org = ORGS.classic;
    const s = summary(org, now);
    const days = weekDays(0, now);
    const mine = nextShifts(org, now, 3);
    const data = {
        user: USER.first,
        call: s.call ? { name: s.call.name, specialty: s.call.specialty } : null,
        today: s.today.map(({ person, code }) => ({ name: person.name, shift: SHIFTS[code].label, time: SHIFTS[code].time })),
        open: org.open.map((o) => ({ day: days[o.day].name, shift: SHIFTS[o.code].label, time: SHIFTS[o.code].time, site: o.site })),
        next: mine.map(({ code, day }) => ({ day: `${day.name}, ${day.label}`, shift: SHIFTS[code].label, time: SHIFTS[code].time })),
        leave: s.onLeave.map((p) => p.name),
    };
    const body = `<div class="orva">
    <header class="orva-head"><span class="orva-mark">${icon('spark')}</span><div><b>Orva</b><span>Scheduling assistant</span></div></header>
    <div class="chat" id="chat" aria-live="polite">
      <div class="msg bot"><p>Hi ${esc(USER.first)} — I can answer questions about ${esc(org.name)}’s schedule. Try one of these:</p></div>
    </div>
    <div class="chips" id="chips">
      <button type="button" data-ask="Who is on call tonight?">Who is on call tonight?</button>
      <button type="button" data-ask="Which shifts are still open?">Which shifts are still open?</button>
      <button type="button" data-ask="When is my next shift?">When is my next shift?</button>
    </div>
    <form class="composer" id="composer"><input id="ask" autocomplete="off" autofocus placeholder="Ask Orva about the schedule…" aria-label="Message">
      <button class="send" type="submit" aria-label="Send">${icon('send')}</button></form>
  </div>
  <script type="application/json" id="orva-data">${JSON.stringify(data).replace(/</g, '\\u003c')}</script>`;
    return document_({ title: 'Orva', body, bodyClass: 'plain orva-page', page: 'orva', scripts: ['/assets/orva.js'] });
}

export function supportPage() {
    const keys = [['Ctrl+1', 'Dashboard (the group’s home in the group app)'], ['Ctrl+2', 'Schedule'], ['Ctrl+3', 'Availability'], ['Ctrl+4', 'People'],
        ['Ctrl+,', 'Profile and settings'], ['Ctrl+Shift+A', 'Mini Orva, the small assistant window'], ['Ctrl+= / Ctrl+- / Ctrl+0', 'Zoom in, out, actual size'],
        ['F11', 'Full screen'], ['Alt+Left / Alt+Right', 'Back and forward']];
    const body = `<main class="help">
    <header class="help-head"><div class="auth-brand">${LOGO}<span>Quillmarch Help</span></div></header>
    <article>
      <h1>Getting started with the desktop app</h1>
      <p>The desktop app opens the same Quillmarch you use in a browser, in its own window, and adds a few things: system notifications,
        an unread badge on its icon, a menu with shortcuts, and Mini Orva, a small assistant window that stays on top.</p>
      <h2>Keyboard shortcuts</h2>
      <table class="list-table keys"><tbody>${keys.map(([k, v]) => `<tr><td><kbd>${esc(k)}</kbd></td><td>${esc(v)}</td></tr>`).join('')}</tbody></table>
      <h2>Notifications</h2>
      <p>When Quillmarch sends you a notification (a new schedule, a swap request, an open shift), the desktop app shows it as a
        system notification, and the badge on its icon shows how many you have not read.</p>
      <h2>Working offline</h2>
      <p>If the network drops, the app shows a short message and reconnects by itself as soon as Quillmarch can be reached again.</p>
      <h2>Still stuck?</h2>
      <p>Write to <a class="link" href="mailto:support@quillmarch.com">support@quillmarch.com</a>; we answer within one working day.</p>
    </article></main>`;
    return document_({ title: 'Help · Quillmarch', body, bodyClass: 'plain help-page', page: 'help' });
}

export function notFoundPage(path) {
    const body = `<main class="center-page"><div class="auth-card"><div class="auth-brand">${LOGO}<span>Quillmarch</span></div>
      <h1>Page not found</h1><p class="muted">There is nothing at <code>${esc(path)}</code> in this demo.</p>
      <a class="btn primary block" href="/dashboard">Go to the dashboard</a></div></main>`;
    return document_({ title: 'Not found · Quillmarch', body, bodyClass: 'plain', page: 'not-found' });
}

export { GROUP_BASE };
