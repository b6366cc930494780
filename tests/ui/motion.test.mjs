// The page's motion at rest: the live mark beats in two frames after each poll, the
// rule bars ease only after the owner changes the range, and nothing moves when nothing
// changed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { openLive, liveDashboard } from "./fake-shell.mjs";

const env = useEnv();
const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);

// The page's markup and style sheet alone, wide enough for the rail.
async function openWide() {
  const opened = await env.open({ viewport: { width: 1280, height: 820 }, without: ["app.js"] });
  await opened.page.evaluate(() => {
    document.body.classList.remove("booting");
    document.getElementById("wizard").hidden = true;
  });
  return opened;
}

test("the live mark's halo is a still ring over its dot alone, while the beat lasts", async () => {
  const { page, close } = await openWide();
  const halo = await page.evaluate(() => {
    const mark = document.getElementById("rail-live");
    mark.dataset.live = "on";
    const dot = mark.querySelector("i");
    const ring = () => getComputedStyle(dot, "::after").boxShadow;
    const before = ring();
    mark.dataset.beat = "";
    const after = getComputedStyle(dot, "::after");
    return { before, during: ring(), position: after.position, dotShadow: getComputedStyle(dot).boxShadow,
             animations: dot.getAnimations({ subtree: true }).length };
  });
  assert.equal(halo.before, "none");
  assert.match(halo.during, /0px 0px 0px 4.5px$/);
  // Out of the flow and with nothing running: the beat lays nothing out and asks for
  // no frame of its own between its start and its end.
  assert.equal(halo.position, "absolute");
  assert.equal(halo.dotShadow, "none");
  assert.equal(halo.animations, 0);
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#rail-live > i"), "::after").boxShadow), "none");
  await close();
});

test("each poll that reaches the Core beats the live mark once, just after its render; a hidden page beats no more", async () => {
  const { page, close } = await openLive(env, liveDashboard(), { viewport: { width: 1280, height: 820 }, clock: T0 });
  await page.clock.runFor(1100);
  await page.evaluate(() => {
    window.__beats = [];
    window.__renders = [];
    new MutationObserver((records) => records.forEach((r) => window.__beats.push([Date.now(), r.oldValue === null])))
      .observe(document.getElementById("rail-live"), { attributes: true, attributeFilter: ["data-beat"], attributeOldValue: true });
    new MutationObserver(() => window.__renders.push(Date.now()))
      .observe(document.getElementById("updated"), { childList: true, characterData: true, subtree: true });
  });
  await page.clock.runFor(9000);
  const { beats, renders } = await page.evaluate(() => ({ beats: window.__beats, renders: window.__renders }));
  assert.equal(renders.length, 3, "polls drawn");
  assert.deepEqual(beats.map(([, on]) => on), [true, false, true, false, true, false]);
  renders.forEach((at, i) => {
    const [start, end] = [beats[2 * i][0], beats[2 * i + 1][0]];
    // In a frame after the render's, and gone before the next poll.
    assert.ok(start - at >= 40 && start - at <= 100, `beat ${i} starts ${start - at} ms after its render`);
    assert.equal(end - start, 960);
  });
  await page.evaluate(() => window.__fake.setHidden(true));
  await page.clock.runFor(9000);
  assert.equal(await page.evaluate(() => window.__beats.length), beats.length, "beat while hidden");
  // Out of reach: the dot is hollow and does not beat.
  await page.evaluate(() => {
    window.__fake.table.dashboard = { fail: "request timed out" };
    window.__fake.setHidden(false);
  });
  await page.clock.runFor(3000);
  assert.equal(await page.evaluate(() => document.getElementById("rail-live").dataset.live), "off");
  assert.equal(await page.evaluate(() => window.__beats.length), beats.length);
  await close();
});

test("in a window too narrow for the rail the live mark does not beat, and beats again once the rail shows", async () => {
  const { page, close } = await openLive(env, liveDashboard(), { viewport: { width: 420, height: 760 }, clock: T0 });
  await page.clock.runFor(1100);
  await page.evaluate(() => {
    window.__beats = 0;
    window.__renders = 0;
    new MutationObserver(() => window.__beats++)
      .observe(document.getElementById("rail-live"), { attributes: true, attributeFilter: ["data-beat"] });
    new MutationObserver(() => window.__renders++)
      .observe(document.getElementById("updated"), { childList: true, characterData: true, subtree: true });
  });
  await page.clock.runFor(9000);
  assert.equal(await page.evaluate(() => window.__renders), 3, "polls drawn");
  assert.equal(await page.evaluate(() => window.__beats), 0, "beats where the rail is hidden");
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.clock.runFor(3000);
  assert.equal(await page.evaluate(() => window.__beats), 2, "one beat, on and off, once the rail shows");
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
