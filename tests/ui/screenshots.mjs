// Saves screenshots of the page in light and dark, at the window's size and
// wide, for a look by eye: node tests/ui/screenshots.mjs [out-dir]
// (default build/ui-shots). The page shows its static markup; a few scenes
// add sample texts, chips, a sheet and toasts through the page's own kit.
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { setUp } from "./harness.mjs";

const outDir = resolve(process.argv[2] || "build/ui-shots");

const SIZES = {
  window: { width: 420, height: 760 },
  wide: { width: 1280, height: 820 },
  narrow: { width: 340, height: 700 },
  tablet: { width: 800, height: 900 },
};

// Runs in the page: fills what the app script will fill, from sample values.
function sampleState(view) {
  const { i18n, kit } = window.ZELK;
  const $ = (id) => document.getElementById(id);
  document.querySelectorAll(".view").forEach((v) => (v.hidden = v.dataset.view !== view));
  $("screen-title").textContent = i18n.t("nav." + view);
  $("state-title").textContent = i18n.t("state.good.title");
  $("state-sub").textContent = i18n.t("state.good.sub");
  $("top-state-text").textContent = i18n.t("state.short.good");
  $("core-name").textContent = "ZELK Core";
  $("core-fp").textContent = "3f2a-91c0-77de-0b4e";
  $("updated").textContent = kit.time(Date.now(), true);
  $("version").textContent = "0.1.2";
  $("rail-live").dataset.live = "on";
  $("rail-live-text").textContent = i18n.t("live.on");
  $("k-blocked-sub").textContent = i18n.t("kpi.blockedSub", { range: i18n.t("range.60") });
  $("k-rate").textContent = i18n.t("kpi.rate", { n: kit.oneDecimal(0.4) });
  $("k-contained-sub").textContent = i18n.tn("kpi.containedSub", 0);
  $("k-integrity").textContent = i18n.t("kpi.verified");
  $("k-integrity-sub").textContent = i18n.tn("kpi.integrityHeads", 12);
  for (const nav of [$("rail-nav"), $("tabbar")]) {
    for (const [name, glyph] of [["overview", "overview"], ["hosts", "hosts"], ["events", "events"], ["record", "record"], ["settings", "settings"]]) {
      const b = kit.el("button", null, "nav-item");
      b.type = "button";
      b.dataset.view = name;
      b.appendChild(kit.icon(glyph));
      b.appendChild(kit.el("span", i18n.t("nav." + name), "nav-label"));
      b.appendChild(kit.el("span", name === "hosts" ? "2" : "", "badge"));
      if (name === view) b.setAttribute("aria-current", "page");
      nav.appendChild(b);
    }
  }
  const recent = $("recent");
  for (const [kind, sev, tool] of [["deny", "high", "bash"], ["ask", "medium", "write"], ["allow", "low", "read"], ["contain", "critical", "bash"]]) {
    const row = kit.el("button", null, "event-row compact");
    row.appendChild(kit.el("span", kit.time(Date.now() - 60000, false), "e-time"));
    const c = kit.el("span", null, "e-chip");
    c.appendChild(kit.chip(kind, kind === "contain" ? i18n.t("verdict.contain") : i18n.t("verdict." + kind)));
    row.appendChild(c);
    const main = kit.el("span", null, "e-main");
    main.appendChild(kit.el("span", tool, "e-tool"));
    main.appendChild(kit.el("span", "rm -rf outside project", "e-rule"));
    row.appendChild(main);
    row.appendChild(kit.el("span", "dev-laptop · 192.168.88.31", "e-host"));
    recent.appendChild(row);
  }
  const rules = $("rules");
  for (const [name, n] of [["secrets.read", 9], ["history.delete", 4], ["force.push", 1]]) {
    const li = kit.el("li");
    li.appendChild(kit.el("span", name, "name"));
    li.appendChild(kit.el("span", String(n), "val"));
    const track = kit.el("span", null, "track");
    const bar = kit.el("span", null, "bar");
    bar.style.width = (n / 9) * 100 + "%";
    bar.style.display = "block";
    track.appendChild(bar);
    li.appendChild(track);
    rules.appendChild(li);
  }
  $("theme-seg").querySelector('[data-theme-choice="auto"]').setAttribute("aria-pressed", "true");
  $("lang-seg").querySelector(`[data-lang-choice="${i18n.lang()}"]`).setAttribute("aria-pressed", "true");
  $("set-core-name").textContent = "ZELK Core";
  $("set-core-fp").textContent = "3f2a-91c0-77de-0b4e";
  $("device-fp").textContent = "a1b2-c3d4-e5f6-0718";
}

// Sample lists shaped like the views build them: asks, hosts, events, heads
// and record entries.
function sampleLists() {
  const { i18n, kit } = window.ZELK;
  const $ = (id) => document.getElementById(id);
  const now = Date.now();

  $("asks").hidden = false;
  $("asks-count").textContent = i18n.tn("asks.count", 1);
  const ask = kit.el("li", null, "ask");
  const head = kit.el("div", null, "ask-head");
  head.append(kit.el("code", "bash", "tool"), kit.el("span", i18n.t("asks.on", { host: "dev-laptop" }), "on"));
  const foot = kit.el("div", null, "ask-foot");
  const actions = kit.el("div", null, "actions");
  actions.append(kit.button(i18n.t("asks.deny"), "pill outline", null, "x"), kit.button(i18n.t("asks.allow"), "pill primary", null, "check"));
  foot.append(kit.el("span", i18n.t("asks.left", { s: 42 }), "left"), actions);
  ask.append(head, kit.el("p", "git push --force origin main", "reason"), foot);
  $("ask-list").appendChild(ask);

  const hosts = [
    { name: "dev-laptop", chip: ["contain", "host.contained"], cls: "host is-contained", mac: "3c:22:fb:01:02:03", hwid: "0123456789abcdef0123456789abcdef", note: true },
    { name: "build-box", chip: ["pending", "host.pending"], cls: "host is-pending", mac: null, hwid: "" },
  ];
  for (const h of hosts) {
    const li = kit.el("li", null, h.cls);
    const hh = kit.el("div", null, "host-head");
    const title = kit.el("div", null, "host-title");
    title.append(kit.el("span", h.name, "host-name"), kit.el("code", "9c1e-22aa-03f0-77b1", "fp"));
    hh.append(title, kit.chip(h.chip[0], i18n.t(h.chip[1])));
    const ids = kit.el("dl", null, "ids");
    for (const [label, value, muted] of [["hosts.ip", "192.168.88.31"], ["hosts.mac", h.mac || i18n.t("hosts.macNone"), !h.mac], ["hosts.hwid", h.hwid ? kit.shortHwid(h.hwid) : i18n.t("hosts.hwidNone"), !h.hwid]]) {
      const row = kit.el("div");
      row.append(kit.el("dt", i18n.t(label)), kit.el("dd", value, muted ? "muted" : ""));
      ids.appendChild(row);
    }
    li.append(hh, ids);
    if (h.note) {
      const note = kit.el("p", null, "host-note warn bad");
      note.append(kit.icon("alert"), kit.el("span", i18n.t("host.conflictCopied", { a: h.name })));
      li.appendChild(note);
    }
    li.appendChild(kit.el("p", i18n.t("hosts.stats", { os: "Debian 12", calls: 214, denied: 3, time: kit.ago(now - 90000) }), "meta"));
    const acts = kit.el("div", null, "host-actions");
    acts.append(kit.button(i18n.t("hosts.identify"), "pill ghost", null, "eye"), kit.button(i18n.t(h.note ? "hosts.release" : "hosts.approve"), "pill primary", null, h.note ? "release" : "approve"));
    li.appendChild(acts);
    $("host-list").appendChild(li);
  }
  $("host-count").textContent = i18n.t("hosts.count", { c: 1, n: 2 });

  for (const [kind, label, sev, tool, rule] of [["deny", "verdict.deny", "high", "bash", "secrets.read"], ["ask", "verdict.ask", "medium", "write", "outside.project"], ["alert", "verdict.containFailed", "critical", "", "containment_failed: router unreachable"], ["neutral", "kind.paired", "", "", ""]]) {
    const li = kit.el("li");
    const row = kit.el("button", null, "event-row");
    row.type = "button";
    const main = kit.el("span", null, "e-main");
    if (tool) main.appendChild(kit.el("code", tool, "e-tool"));
    main.appendChild(kit.el("span", rule || i18n.t("kind.paired"), "e-rule"));
    row.append(kit.el("span", kit.time(now - 120000, true), "e-time"), kit.chip(kind, i18n.t(label)), main, kit.el("span", "dev-laptop", "e-host"), sev ? kit.severity(sev) : kit.el("span", null, "sev none"));
    li.appendChild(row);
    $("event-list").appendChild(li);
  }
  $("events-count").textContent = i18n.t("events.count", { n: 4 });

  $("identity-chip").appendChild(kit.chip("allow", i18n.t("integrity.matches")));
  $("integrity-sum").textContent = i18n.tn("integrity.sum", 12, { seq: 11 });
  for (const [valid, seq] of [[true, 11], [false, 10]]) {
    const li = kit.el("li");
    const hash = kit.el("code", "8f0c2a71d4e9b35c06aa1f27e8d94b3c5a60e1f72d8b4c09a3e5f6172b8d9c0e", "hash");
    li.append(kit.chip(valid ? "allow" : "deny", i18n.t(valid ? "head.verified" : "head.invalid")), kit.el("span", "#" + seq, "seq"), hash, kit.el("time", kit.time(now - seq * 60000, true)));
    $("heads").appendChild(li);
  }
  $("record-status").dataset.kind = "good";
  $("record-status").append(kit.icon("chain"), kit.el("span", i18n.t("record.verified")));
  $("record-tools").hidden = false;
  $("record-count").textContent = i18n.t("record.count", { n: 2, total: 2 });
  for (const [seq, kind, tool, verdict] of [[7, "Decision", "bash", "deny"], [6, "Paired", "", null]]) {
    const li = kit.el("li");
    const rec = kit.el("details", null, "rec");
    const sum = kit.el("summary");
    sum.append(kit.el("span", "#" + seq, "seq"), kit.el("span", i18n.t("rk." + kind), "rk"), kit.el("span", tool, "rtool"), verdict ? kit.chip(verdict, i18n.t("verdict." + verdict)) : kit.el("span"), kit.el("time", kit.time(now - 300000, true)), kit.icon("chevron", "caret"));
    rec.appendChild(sum);
    if (verdict) {
      rec.open = true;
      const body = kit.el("div", null, "rec-body");
      const sec = kit.el("div", null, "rec-sec");
      const pre = kit.el("pre", kit.pretty({ command: "cat ~/.ssh/id_ed25519", cwd: "/home/dev/project" }), "json");
      sec.append(kit.el("h4", i18n.t("rec.args")), pre);
      body.appendChild(sec);
      rec.appendChild(body);
    }
    li.appendChild(rec);
    $("record-list").appendChild(li);
  }
}

function openWizard() {
  const $ = (id) => document.getElementById(id);
  $("wizard").hidden = false;
  $("app").inert = true;
  document.querySelector('#steps [data-step="find"]').classList.add("current");
  $("scan-status").textContent = window.ZELK.i18n.t("wiz.scanning");
}

function openSheet() {
  const { i18n, kit } = window.ZELK;
  kit.confirmSheet({
    title: i18n.t("approve.title", { host: "dev-laptop" }),
    text: i18n.t("approve.text"),
    nodes: [kit.el("p", i18n.t("approve.sign"), "note"), kit.severity("high"), kit.chip("pending", i18n.t("host.pending"))],
    confirmLabel: i18n.t("approve.confirm"),
    icon: "approve",
  });
  kit.toast(i18n.t("settings.saved", { name: "ZELK Core" }));
  kit.toast(i18n.friendlyError("this app is not paired with a Core"), "error");
}

const SCENES = [
  ["overview", (page) => page.evaluate(sampleState, "overview")],
  ["settings", (page) => page.evaluate(sampleState, "settings")],
  ...["overview", "hosts", "events", "record"].map((view) => [`${view}-lists`, async (page) => {
    await page.evaluate(sampleState, view);
    await page.evaluate(sampleLists);
  }]),
  ["wizard", (page) => page.evaluate(openWizard)],
  ["sheet", async (page) => {
    await page.evaluate(sampleState, "overview");
    await page.evaluate(openSheet);
    await page.waitForTimeout(450);
  }],
];

await mkdir(outDir, { recursive: true });
const env = await setUp();
try {
  for (const theme of ["light", "dark"]) {
    for (const [sizeName, viewport] of Object.entries(SIZES)) {
      for (const [scene, prepare] of SCENES) {
        const { page, problems, close } = await env.open({ viewport, storage: { "zelk.lang": "es" } });
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await prepare(page);
        await page.waitForTimeout(300); // let the theme's colour transitions finish
        const file = join(outDir, `${scene}-${sizeName}-${theme}.png`);
        await page.screenshot({ path: file, fullPage: scene === "settings" || scene.endsWith("-lists") });
        const seen = await problems();
        if (seen.length) console.error(`${file}: ${seen.join("; ")}`);
        await close();
      }
    }
  }
} finally {
  await env.tearDown();
}
console.log(`screenshots in ${outDir}`);
