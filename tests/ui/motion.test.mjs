// The page's motion at rest: the live mark and the rule bars move in a few frames,
// with the same look, and nothing moves when nothing changed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setUp } from "./harness.mjs";

let env;
before(async () => {
  env = await setUp();
});
after(async () => {
  await env.tearDown();
});

// The page's markup and style sheet alone, wide enough for the rail.
async function openWide() {
  const opened = await env.open({ viewport: { width: 1280, height: 820 }, without: ["app.js"] });
  await opened.page.evaluate(() => {
    document.body.classList.remove("booting");
    document.getElementById("wizard").hidden = true;
  });
  return opened;
}

test("the live mark's halo grows and fades in a handful of frames per cycle", async () => {
  const { page, close } = await openWide();
  const halo = await page.evaluate(() => {
    document.getElementById("rail-live").dataset.live = "on";
    const dot = document.querySelector("#rail-live > i");
    const [pulse] = dot.getAnimations();
    pulse.pause();
    const at = (ms) => {
      pulse.currentTime = ms;
      return getComputedStyle(dot).boxShadow;
    };
    const seen = [];
    for (let ms = 0; ms < 2400; ms += 5) seen.push(at(ms));
    return { frames: new Set(seen).size, start: at(0), grown: at(1680), end: at(2399), seen,
             duration: pulse.effect.getTiming().duration, iterations: pulse.effect.getTiming().iterations };
  });
  assert.equal(halo.duration, 2400);
  assert.equal(halo.iterations, Infinity);
  assert.ok(halo.frames <= 9, `${halo.frames} frames per cycle`);
  assert.match(halo.start, /0px 0px 0px 0px$/);
  assert.match(halo.grown, /^rgba\(0, 0, 0, 0\) 0px 0px 0px 8px$/);
  assert.equal(halo.end, halo.grown);
  // The halo only grows and fades over the first 70 %.
  const spreads = halo.seen.slice(0, 336).map((s) => parseFloat(s.split(" ").at(-1)));
  for (let i = 1; i < spreads.length; i++) assert.ok(spreads[i] >= spreads[i - 1], `shrinks at ${i * 5} ms`);
  await close();
});

test("a rule bar reaches its new width in five frames, and an unchanged width starts nothing", async () => {
  const { page, close } = await openWide();
  const bar = await page.evaluate(async () => {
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
    return { duration: move.effect.getTiming().duration, frames: new Set(widths).size, again };
  });
  assert.equal(bar.duration, 500);
  assert.ok(bar.frames <= 5, `${bar.frames} frames`);
  assert.equal(bar.again, 0);
  await close();
});
