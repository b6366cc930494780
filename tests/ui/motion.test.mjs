// The page's motion at rest: the live mark beats in a few frames after each poll, the
// rule bars ease only after the owner changes the range, and nothing moves when nothing
// changed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { openLive, liveDashboard } from "./fake-shell.mjs";

const env = useEnv();

// The page's markup and style sheet alone, wide enough for the rail.
async function openWide() {
  const opened = await env.open({ viewport: { width: 1280, height: 820 }, without: ["app.js"] });
  await opened.page.evaluate(() => {
    document.body.classList.remove("booting");
    document.getElementById("wizard").hidden = true;
  });
  return opened;
}

test("the live mark's halo beats once, in two frames over its dot alone", async () => {
  const { page, close } = await openWide();
  const halo = await page.evaluate(() => {
    const mark = document.getElementById("rail-live");
    mark.dataset.live = "on";
    const dot = mark.querySelector("i");
    const still = dot.getAnimations({ subtree: true }).length;
    mark.dataset.beat = "";
    const [beat] = dot.getAnimations({ subtree: true });
    beat.pause();
    const at = (ms) => {
      beat.currentTime = ms;
      return getComputedStyle(dot, "::after").boxShadow;
    };
    const seen = [];
    for (let ms = 0; ms < 2400; ms += 5) seen.push(at(ms));
    const after = getComputedStyle(dot, "::after");
    return { still, frames: new Set(seen).size, start: at(0), grown: at(1680), end: at(2399), seen,
             target: beat.effect.pseudoElement, position: after.position, dotShadow: getComputedStyle(dot).boxShadow,
             duration: beat.effect.getTiming().duration, iterations: beat.effect.getTiming().iterations };
  });
  assert.equal(halo.still, 0, "no beat before a poll");
  assert.equal(halo.target, "::after");
  assert.equal(halo.position, "absolute");
  assert.equal(halo.dotShadow, "none");
  assert.equal(halo.duration, 2400);
  assert.equal(halo.iterations, 1);
  assert.ok(halo.frames <= 2, `${halo.frames} frames per beat`);
  assert.match(halo.start, /0px 0px 0px 4.5px$/);
  assert.match(halo.grown, /^rgba\(0, 0, 0, 0\) 0px 0px 0px 8px$/);
  assert.equal(halo.end, halo.grown);
  // The halo only grows and fades, and is gone after the first 70 %.
  const spreads = halo.seen.slice(0, 336).map((s) => parseFloat(s.split(" ").at(-1)));
  for (let i = 1; i < spreads.length; i++) assert.ok(spreads[i] >= spreads[i - 1], `shrinks at ${i * 5} ms`);
  await close();
});

test("each poll that reaches the Core starts one beat of the live mark; a hidden page polls and beats no more", async () => {
  const { page, close } = await openLive(env, liveDashboard(), { viewport: { width: 1280, height: 820 } });
  await page.evaluate(() => {
    window.__beats = 0;
    window.__pollsBefore = window.__fake.settled.dashboard;
    new MutationObserver((records) => {
      // A beat puts the attribute back: a record whose old value is none.
      window.__beats += records.filter((r) => r.oldValue === null).length;
    }).observe(document.getElementById("rail-live"), { attributes: true, attributeFilter: ["data-beat"], attributeOldValue: true });
  });
  await page.evaluate(() => window.__fake.poll());
  const { beats, polls } = await page.evaluate(() => ({ beats: window.__beats, polls: window.__fake.settled.dashboard - window.__pollsBefore }));
  assert.ok(polls >= 1);
  assert.equal(beats, polls, "one beat per poll");
  const running = await page.evaluate(() => document.querySelector("#rail-live > i").getAnimations({ subtree: true }).length);
  assert.equal(running, 1);
  await page.evaluate(() => window.__fake.setHidden(true));
  await page.waitForTimeout(3500);
  assert.equal(await page.evaluate(() => window.__beats), beats, "beat while hidden");
  // Out of reach: the dot is hollow and does not beat.
  await page.evaluate(() => {
    window.__fake.table.dashboard = { fail: "request timed out" };
    return window.__fake.poll();
  });
  assert.equal(await page.evaluate(() => document.getElementById("rail-live").dataset.live), "off");
  assert.equal(await page.evaluate(() => window.__beats), beats);
  await close();
});

test("a poll's counts move a rule bar at once; after the owner changes the range it eases over half a second", async () => {
  const { page, close } = await openWide();
  const seen = await page.evaluate(async () => {
    const list = document.getElementById("rules");
    const item = document.createElement("li");
    const track = document.createElement("span");
    track.className = "track";
    const bar = document.createElement("span");
    bar.className = "bar";
    bar.style.width = "40%";
    track.appendChild(bar);
    item.appendChild(track);
    list.replaceChildren(item);
    getComputedStyle(bar).width;
    bar.style.width = "50%";
    const atOnce = bar.getAnimations().length;
    getComputedStyle(bar).width;
    list.dataset.ease = "";
    bar.style.width = "90%";
    const [move] = bar.getAnimations();
    move.pause();
    const widths = [];
    for (let ms = 0; ms <= 500; ms += 5) {
      move.currentTime = ms;
      widths.push(getComputedStyle(bar).width);
    }
    move.finish();
    bar.style.width = "90%";
    const again = bar.getAnimations().length;
    return { atOnce, duration: move.effect.getTiming().duration, frames: new Set(widths).size, again };
  });
  assert.equal(seen.atOnce, 0, "a poll's change starts no transition");
  assert.equal(seen.duration, 500);
  assert.ok(seen.frames > 20, `${seen.frames} widths: the bar eases`);
  assert.equal(seen.again, 0);
  await close();
});

test("the range's buttons let the rule bars ease for a while, and polls after it do not", async () => {
  // On the page's own clock, which moves only as the test says.
  const { page, close } = await openLive(env, liveDashboard(), { storage: { "zelk.lang": "en" }, clock: Date.UTC(2026, 5, 1, 10, 0, 0) });
  const ease = () => page.evaluate(() => document.getElementById("rules").hasAttribute("data-ease"));
  assert.equal(await ease(), false);
  await page.click('#range [data-min="15"]');
  assert.equal(await ease(), true);
  await page.clock.runFor(500);
  assert.equal(await ease(), true, "while the bars move");
  await page.clock.runFor(3000);  // and a poll after it
  assert.equal(await ease(), false);
  await close();
});
