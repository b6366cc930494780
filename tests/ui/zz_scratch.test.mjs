import { test } from "node:test";
import { setUp } from "./harness.mjs";
test("scratch", async () => {
  const env = await setUp();
  const T = Date.UTC(2026, 5, 1, 12, 0, 0);
  for (let i = 0; i < 3; i++) {
    let t = performance.now();
    const { page, close } = await env.open({ clock: T, without: ["app.js"] });
    const t1 = performance.now();
    await page.addScriptTag({ url: "preview.js" });
    const t2 = performance.now();
    await page.evaluate(() => window.__OSTREL__.core.invoke("dashboard"));
    const t3 = performance.now();
    await page.clock.runFor(1200);
    const t4 = performance.now();
    await page.evaluate(() => 1);
    const t5 = performance.now();
    await close();
    console.log((t1 - t).toFixed(0), (t2 - t1).toFixed(0), (t3 - t2).toFixed(0), (t4 - t3).toFixed(0), (t5 - t4).toFixed(0), (performance.now() - t5).toFixed(0));
  }
  for (let i = 0; i < 2; i++) {
    let t = performance.now();
    const { page, close } = await env.open({});
    console.log("plain open", (performance.now() - t).toFixed(0));
    await close();
  }
  await env.tearDown();
});
