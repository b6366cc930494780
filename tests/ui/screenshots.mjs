// Saves screenshots of the page as the sample back end draws it, for a look by
// eye: node tests/ui/screenshots.mjs [out-dir] (default build/ui-shots). Every
// view and the protection states, light and dark, Spanish and English, at the
// window's size, narrow, tablet and wide; the wizard's first step too.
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

// [picture, the sample back end's query]
const SCENES = [
  ...["overview", "hosts", "events", "record", "settings"].map((v) => [v, `s=normal&v=${v}`]),
  ...["quiet", "dormant", "offline", "identity", "heads", "unread", "elsewhere"].map((s) => [s, `s=${s}&v=overview`]),
  ["wizard", "s=wizard"],
  ["wizard-empty", "s=wizard-empty"],
];

await mkdir(outDir, { recursive: true });
const env = await setUp();
let taken = 0;
try {
  for (const theme of ["light", "dark"]) {
    for (const lang of ["en", "es"]) {
      for (const [sizeName, viewport] of Object.entries(SIZES)) {
        for (const [scene, query] of SCENES) {
          const { page, problems, close } = await env.open({
            viewport,
            colorScheme: theme,
            reducedMotion: "reduce",
            query: `${query}&lang=${lang}&theme=${theme}`,
          });
          await page.waitForFunction(() => !document.body.classList.contains("booting"));
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          await page.screenshot({ path: join(outDir, `${scene}-${sizeName}-${theme}-${lang}.png`) });
          taken++;
          const seen = await problems();
          if (seen.length > 0) console.error(`${scene} ${sizeName} ${theme} ${lang}: ${seen.join("; ")}`);
          await close();
        }
      }
    }
  }
} finally {
  await env.tearDown();
}
console.log(`${taken} screenshots in ${outDir}`);
