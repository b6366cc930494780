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
        await page.screenshot({ path: file, fullPage: scene === "settings" });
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
