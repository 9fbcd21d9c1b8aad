// The demo's data: two organisations, their radiologists, a rotation of shifts and the signed-in user.
// Everything is made up; the week shown is the current one, so the schedule always looks current.

export const USER = {
    name: 'Dr. Maya Okafor',
    first: 'Maya',
    initials: 'MO',
    email: 'maya.okafor@northside-imaging.example',
    phone: '+1 555 0142',
    title: 'Chief of Radiology',
    specialty: 'Neuroradiology',
};

// Shift kinds: code → label, hours and the colour class of their chip.
export const SHIFTS = {
    CT: { label: 'CT reading', time: '07:00–15:00', hours: 8, tone: 'blue' },
    MR: { label: 'MRI reading', time: '07:00–15:00', hours: 8, tone: 'violet' },
    US: { label: 'Ultrasound', time: '08:00–16:00', hours: 8, tone: 'green' },
    IR: { label: 'IR suite', time: '08:00–17:00', hours: 9, tone: 'orange' },
    LATE: { label: 'Late', time: '15:00–23:00', hours: 8, tone: 'amber' },
    NIGHT: { label: 'Night', time: '23:00–07:00', hours: 8, tone: 'slate' },
    CALL: { label: 'On call', time: '17:00–08:00', hours: 15, tone: 'red' },
    OFF: { label: 'Off', time: '', hours: 0, tone: 'off' },
    LEAVE: { label: 'Leave', time: 'Annual leave', hours: 0, tone: 'leave' },
};

// Seven weekly patterns (Monday to Sunday); person i works pattern (i + week) mod 7, so the load rotates.
const PATTERNS = [
    ['CT', 'CT', 'MR', 'LATE', 'OFF', 'OFF', 'CALL'],
    ['MR', 'MR', 'CALL', 'OFF', 'CT', 'OFF', 'OFF'],
    ['US', 'LATE', 'LATE', 'MR', 'MR', 'OFF', 'OFF'],
    ['LATE', 'OFF', 'CT', 'CT', 'CALL', 'CT', 'OFF'],
    ['IR', 'IR', 'IR', 'IR', 'OFF', 'OFF', 'OFF'],
    ['NIGHT', 'NIGHT', 'OFF', 'OFF', 'US', 'NIGHT', 'NIGHT'],
    ['CALL', 'US', 'US', 'US', 'LATE', 'OFF', 'CT'],
];

export const ORGS = {
    classic: {
        name: 'Northside Imaging',
        sites: ['Main campus', 'Eastgate Clinic'],
        people: [
            { name: 'Dr. Maya Okafor', specialty: 'Neuroradiology', site: 'Main campus', fte: '1.0', email: USER.email, phone: USER.phone, me: true },
            { name: 'Dr. Tomas Lindqvist', specialty: 'Body imaging', site: 'Main campus', fte: '1.0', email: 'tomas.lindqvist@northside-imaging.example', phone: '+1 555 0117' },
            { name: 'Dr. Priya Raman', specialty: 'Breast imaging', site: 'Eastgate Clinic', fte: '0.8', email: 'priya.raman@northside-imaging.example', phone: '+1 555 0163', leave: [3, 4] },
            { name: 'Dr. Samuel Adeyemi', specialty: 'Musculoskeletal', site: 'Main campus', fte: '1.0', email: 'samuel.adeyemi@northside-imaging.example', phone: '+1 555 0108' },
            { name: 'Dr. Elena Petrova', specialty: 'Interventional', site: 'Main campus', fte: '1.0', email: 'elena.petrova@northside-imaging.example', phone: '+1 555 0189' },
            { name: 'Dr. Hiro Tanaka', specialty: 'Pediatric', site: 'Eastgate Clinic', fte: '0.6', email: 'hiro.tanaka@northside-imaging.example', phone: '+1 555 0131' },
            { name: 'Dr. Clara Moreau', specialty: 'Nuclear medicine', site: 'Eastgate Clinic', fte: '0.8', email: 'clara.moreau@northside-imaging.example', phone: '+1 555 0175' },
        ],
        open: [{ day: 5, code: 'CT', site: 'Main campus' }, { day: 6, code: 'LATE', site: 'Eastgate Clinic' }],
    },
    group: {
        slug: 'lakeshore-radiology',
        name: 'Lakeshore Radiology Partners',
        sites: ["St. Anne's", 'Harbor Medical', 'Lakeshore Outpatient'],
        people: [
            { name: 'Dr. Maya Okafor', specialty: 'Neuroradiology', site: "St. Anne's", fte: '0.2', email: USER.email, phone: USER.phone, me: true },
            { name: 'Dr. Daniel Brooks', specialty: 'Body imaging', site: 'Harbor Medical', fte: '1.0', email: 'daniel.brooks@lakeshore-radiology.example', phone: '+1 555 0121' },
            { name: 'Dr. Aisha Karim', specialty: 'Neuroradiology', site: "St. Anne's", fte: '1.0', email: 'aisha.karim@lakeshore-radiology.example', phone: '+1 555 0154' },
            { name: 'Dr. Lukas Meyer', specialty: 'Musculoskeletal', site: 'Lakeshore Outpatient', fte: '0.8', email: 'lukas.meyer@lakeshore-radiology.example', phone: '+1 555 0196' },
            { name: 'Dr. Sofia Alvarez', specialty: 'Breast imaging', site: 'Lakeshore Outpatient', fte: '1.0', email: 'sofia.alvarez@lakeshore-radiology.example', phone: '+1 555 0110', leave: [0, 1, 2] },
            { name: 'Dr. Ben Whitaker', specialty: 'Interventional', site: 'Harbor Medical', fte: '1.0', email: 'ben.whitaker@lakeshore-radiology.example', phone: '+1 555 0138' },
        ],
        open: [{ day: 2, code: 'NIGHT', site: 'Harbor Medical' }, { day: 5, code: 'CALL', site: "St. Anne's" }, { day: 6, code: 'US', site: 'Lakeshore Outpatient' }],
    },
};

/** Monday 00:00 (local time) of the week `offset` weeks from now. */
export function weekStart(offset = 0, now = new Date()) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    d.setDate(d.getDate() - ((d.getDay() + 6) % 7) + 7 * offset);
    return d;
}

/** The seven days of a week: [{date, name, short, label, today}]. */
export function weekDays(offset = 0, now = new Date()) {
    const start = weekStart(offset, now);
    const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    return Array.from({ length: 7 }, (_, i) => {
        const date = new Date(start);
        date.setDate(start.getDate() + i);
        return {
            date,
            name: date.toLocaleDateString('en-US', { weekday: 'long' }),
            short: date.toLocaleDateString('en-US', { weekday: 'short' }),
            label: date.toLocaleDateString('en-US', { month: 'short', day: 'numeric' }),
            today: date.getTime() === today,
        };
    });
}

/** A week's rota for an organisation: [{person, cells: [code × 7]}], with leave shown where booked (this week only). */
export function rota(org, offset = 0) {
    const rotate = ((offset % 7) + 7) % 7;
    return org.people.map((person, i) => {
        const cells = [...PATTERNS[(i + rotate) % PATTERNS.length]];
        if (offset === 0) for (const day of person.leave ?? []) cells[day] = 'LEAVE';
        return { person, cells };
    });
}

/** The open (unfilled) shifts of a week: the same ones every week, so there is always something to claim. */
export function openShifts(org) {
    return org.open;
}

/** Figures for a dashboard: shifts and hours this week, open shifts, who covers what today. */
export function summary(org, now = new Date()) {
    const rows = rota(org, 0);
    const todayIndex = (now.getDay() + 6) % 7;
    let shifts = 0;
    let hours = 0;
    for (const { cells } of rows) {
        for (const code of cells) {
            if (SHIFTS[code].hours) { shifts++; hours += SHIFTS[code].hours; }
        }
    }
    const today = rows
        .map(({ person, cells }) => ({ person, code: cells[todayIndex] }))
        .filter(({ code }) => SHIFTS[code].hours);
    const call = today.find(({ code }) => code === 'CALL') ?? today.find(({ code }) => code === 'NIGHT');
    const onLeave = rows.filter(({ cells }) => cells[todayIndex] === 'LEAVE').map(({ person }) => person);
    return { shifts, hours, open: org.open.length, today, call: call?.person ?? null, onLeave, todayIndex };
}

/** The signed-in user's next shifts, from today on (this week and the next): [{code, day}]. */
export function nextShifts(org, now = new Date(), count = 5) {
    const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    const out = [];
    for (const offset of [0, 1]) {
        const days = weekDays(offset, now);
        const mine = rota(org, offset).find(({ person }) => person.me);
        mine.cells.forEach((code, i) => {
            if (SHIFTS[code].hours && days[i].date.getTime() >= today) out.push({ code, day: days[i] });
        });
    }
    return out.slice(0, count);
}

export function initials(name) {
    return name.replace(/^Dr\.\s+/, '').split(/\s+/).map((w) => w[0]).join('').slice(0, 2).toUpperCase();
}

// The notifications the service starts with; the dashboard's button adds more.
export function seedNotifications(now = Date.now()) {
    const ago = (minutes) => now - minutes * 60000;
    return [
        { id: 3, title: 'Open shift: Saturday CT reading', body: 'Main campus, 07:00–15:00. Claim it before Thursday noon.', time: ago(12), read: false },
        { id: 2, title: 'Time-off request from Dr. Priya Raman', body: 'Annual leave, Thursday and Friday this week. Awaiting your approval.', time: ago(95), read: false },
        { id: 1, title: 'Next week’s schedule is published', body: 'Northside Imaging, 41 shifts across 2 sites.', time: ago(60 * 26), read: false },
    ];
}

// Time-off requests on the availability page, dated from the current week.
export function timeOff(now = new Date()) {
    const day = (weeks, weekday) => {
        const d = weekStart(weeks, now);
        d.setDate(d.getDate() + weekday);
        return d.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
    };
    return [
        { from: day(-5, 0), to: day(-5, 4), kind: 'Annual leave', status: 'Taken' },
        { from: day(3, 4), to: day(3, 4), kind: 'Conference (neuroradiology annual meeting)', status: 'Approved' },
        { from: day(7, 0), to: day(8, 4), kind: 'Annual leave', status: 'Pending' },
    ];
}
