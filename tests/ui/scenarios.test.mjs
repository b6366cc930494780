// The protection state, pill and banner over every scenario of the sample back
// end, as a plain browser shows them, in English and for a few in Spanish.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { assertClean } from "./fake-shell.mjs";

const env = useEnv();

const BANNER_STALE = /^Offline since .+\. Showing the last data\.$/;

// scenario, language, hero tone, pill text, title, banner (text, pattern or null), Retry, stale
const CASES = [
  ["normal", "en", "good", "Active", "ZELK is active", null, false, false],
  ["quiet", "en", "good", "Active", "ZELK is active", null, false, false],
  ["dormant", "en", "warn", "Not paired", "Not paired yet", null, false, false],
  ["offline", "en", "bad", "Offline", "No connection to the Core", /./, true, false],
  ["stale", "en", "bad", "Offline", "No connection to the Core", BANNER_STALE, true, true],
  ["identity", "en", "bad", "Identity differs", "The Core's identity changed",
    "The Core's identity is not the one pinned at pairing. Do not trust its record.", false, false],
  ["heads", "en", "bad", "Integrity", "Record integrity failed", /signed heads? do(es)? not verify against the pinned identity\.$/, false, false],
  ["elsewhere", "en", "warn", "Other device", "Paired with another device",
    "This Core is paired with another device, so its signatures cannot be verified here.", false, false],
  ["normal", "es", "good", "Activo", "ZELK está activo", null, false, false],
  ["stale", "es", "bad", "Sin conexión", "Sin conexión con el Core", /^Sin conexión desde las .+\. Se muestran los últimos datos\.$/, true, true],
  ["elsewhere", "es", "warn", "Otro dispositivo", "Emparejado con otro dispositivo",
    "Este Core está emparejado con otro dispositivo, así que sus firmas no se pueden verificar aquí.", false, false],
];

for (const [scenario, lang, tone, pill, title, banner, retry, stale] of CASES) {
  test(`scenario ${scenario} (${lang})`, async () => {
    const { page, problems, close } = await env.open({ query: `s=${scenario}&lang=${lang}` });
    await page.waitForFunction(
      (title) => document.getElementById("state-title").textContent === title,
      title,
      { timeout: 20000 },
    );
    // The stale scenario turns stale after its first good poll.
    if (stale) await page.waitForFunction(() => document.body.classList.contains("stale"), null, { timeout: 20000 });
    const seen = await page.evaluate(() => ({
      tone: document.getElementById("hero").dataset.kind,
      pillTone: document.getElementById("top-state").dataset.kind,
      pill: document.getElementById("top-state-text").textContent,
      banner: document.getElementById("banner").hidden ? null : document.getElementById("banner-text").textContent,
      retry: !document.getElementById("banner-retry").hidden,
      stale: document.body.classList.contains("stale"),
    }));
    assert.deepEqual([seen.tone, seen.pillTone, seen.pill, seen.retry, seen.stale], [tone, tone, pill, retry, stale]);
    if (banner === null) assert.equal(seen.banner, null);
    else if (banner instanceof RegExp) assert.match(seen.banner || "", banner);
    else assert.equal(seen.banner, banner);
    await assertClean(problems);
    await close();
  });
}
