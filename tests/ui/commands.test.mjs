// The commands between the page and the dispatcher: every call of the page's
// scripts names a command of the dispatcher's table with that command's
// argument keys, every command of the table is called, and the page tests'
// fake shell refuses what the table does not know as the program does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { COMMAND_ARGUMENTS, FAILURE_TEXT_OF, pageCommandCalls } from "./contract.mjs";
import { appInfo, dashboard, shellScript } from "./fake-shell.mjs";

const CALLS = pageCommandCalls();

// What is wrong with one call of the page, as the dispatcher would read it.
function faults({ name, keys }) {
  const command = COMMAND_ARGUMENTS[name];
  if (!command) return [`no command ${name}`];
  return [
    ...command.keys.filter((key) => !keys.includes(key) && !command.optional.includes(key)).map((key) => `without ${key}`),
    ...keys.filter((key) => !command.keys.includes(key)).map((key) => `with ${key}, which ${name} does not take`),
  ];
}

test("every call of the page names a command of the table, with its keys", () => {
  assert.ok(CALLS.length >= Object.keys(COMMAND_ARGUMENTS).length, `read only ${CALLS.length} calls from ui/*.js`);
  const wrong = CALLS.map((call) => [call.at, call.name, faults(call)]).filter(([, , found]) => found.length);
  assert.deepEqual(wrong, []);
});

test("every command of the table is called by the page", () => {
  const called = new Set(CALLS.map((call) => call.name));
  assert.deepEqual(Object.keys(COMMAND_ARGUMENTS).filter((name) => !called.has(name)), []);
});

const env = useEnv();

test("the fake shell refuses what the table does not know, as the program does", async () => {
  const table = { app_info: { ok: appInfo() }, dashboard: { ok: dashboard() }, identify_host: { ok: null }, configure_core: { ok: "saved" } };
  const { page, problems, close } = await env.open({ init: shellScript(table), without: ["app.js"] });
  const cases = [
    ["a known command", "identify_host", { host: "h" }, { value: null }],
    ["an optional argument left out", "configure_core", { name: "n", firewall: { kind: "dry_run" } }, { value: "saved" }],
    ["a renamed command", "identify_machine", { host: "h" }, { error: FAILURE_TEXT_OF.unknown_command_text("identify_machine") }],
    ["a renamed argument", "identify_host", { machine: "h" }, { error: FAILURE_TEXT_OF.missing_argument_text("identify_host", "host") }],
    ["an argument too many", "identify_host", { host: "h", hwid: "" }, { error: "fake shell: identify_host takes no argument hwid" }],
    ["no arguments", "approve_host", undefined, { error: FAILURE_TEXT_OF.missing_argument_text("approve_host", "host") }],
  ];
  for (const [what, name, args, expected] of cases) {
    const seen = await page.evaluate(([n, a]) => window.__OSTREL__.core.invoke(n, a).then((value) => ({ value }), (error) => ({ error })), [name, args]);
    assert.deepEqual(seen, expected, what);
  }
  // Each refusal is a page problem too, so that a test that demands a clean page fails on it.
  const refused = cases.filter(([, , , expected]) => "error" in expected).map(([, name, , { error }]) => `console: fake shell refused ${name}: ${error}`);
  assert.deepEqual(await problems(), refused);
  await close();
});
