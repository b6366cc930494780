// A stand-in for the window's page-side global, injected before the page
// scripts run: app_info and dashboard answer what the test put in
// window.__shell, every call is counted, and a test may hold the dashboard
// call open or make any command fail. Also lets a test hide and show the
// document, and builds the dashboards the tests feed it.

function install(setup) {
  const shell = {
    info: setup.info,
    infoFails: setup.infoFails || null,
    dashboard: setup.dashboard || null,
    dashboardFails: setup.dashboardFails || null,
    hold: false,
    held: [],
    answerFails: null,
    answerHold: false,
    answerHeld: [],
    calls: [],
  };
  const copy = (value) => JSON.parse(JSON.stringify(value));
  const invoke = (cmd, args) => {
    shell.calls.push({ cmd, args: args === undefined ? null : copy(args), at: Date.now() });
    if (cmd === "app_info") return shell.infoFails ? Promise.reject(shell.infoFails) : Promise.resolve(copy(shell.info));
    if (cmd === "dashboard") {
      const settle = (resolve, reject) => {
        if (shell.dashboardFails) reject(shell.dashboardFails);
        else resolve(copy(shell.dashboard));
      };
      if (shell.hold) return new Promise((resolve, reject) => shell.held.push(() => settle(resolve, reject)));
      return new Promise(settle);
    }
    if (cmd === "answer_ask") {
      const settle = (resolve, reject) => {
        if (shell.answerFails) {
          reject(shell.answerFails);
          return;
        }
        shell.dashboard.asks = shell.dashboard.asks.filter((a) => a.id !== args.id);
        resolve(null);
      };
      if (shell.answerHold) return new Promise((resolve, reject) => shell.answerHeld.push(() => settle(resolve, reject)));
      return new Promise(settle);
    }
    return Promise.reject(`no such command in the test shell: ${cmd}`);
  };
  // Settles every held dashboard call.
  shell.release = () => {
    shell.hold = false;
    shell.held.splice(0).forEach((settle) => settle());
  };
  shell.releaseAnswers = () => {
    shell.answerHold = false;
    shell.answerHeld.splice(0).forEach((settle) => settle());
  };
  shell.count = (cmd) => shell.calls.filter((c) => c.cmd === cmd).length;
  Object.defineProperty(window, "__OSTREL__", { value: Object.freeze({ core: Object.freeze({ invoke }) }) });
  window.__shell = shell;

  let hidden = false;
  Object.defineProperty(Document.prototype, "hidden", { get: () => hidden, configurable: true });
  Object.defineProperty(Document.prototype, "visibilityState", {
    get: () => (hidden ? "hidden" : "visible"),
    configurable: true,
  });
  window.__setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event("visibilitychange"));
  };

  if (setup.chart) {
    // Counts what the page asks the chart to draw; the chart itself draws.
    window.__chartCalls = [];
    const ZELK = window.ZELK || (window.ZELK = {});
    let chart;
    Object.defineProperty(ZELK, "chart", {
      configurable: true,
      get: () => chart,
      set(real) {
        chart = {
          render(args) {
            window.__chartCalls.push({ decisions: args.decisions.length, rangeMin: args.rangeMin });
            return real.render(args);
          },
        };
      },
    });
  }
}

export const INFO = {
  version: "1.4.0",
  device_fingerprint: "ab12-cd34-ef56-7890",
  core: { name: "Taller", fingerprint: "9f3c-21aa-04be-77d0", address: "192.168.88.20:7443" },
};

// Options: info, infoFails, dashboard, dashboardFails, chart (count the chart's draws).
export function shellScript(setup = {}) {
  const full = { info: INFO, chart: true, ...setup };
  return { content: `(${install})(${JSON.stringify(full)});` };
}

export function host(address, extra = {}) {
  return {
    address,
    hostname: `pc-${address.split(".").pop()}`,
    approved: true,
    connected: true,
    contained: false,
    ...extra,
  };
}

// A live, paired, verified dashboard; overrides replace whole fields.
export function dashboard(overrides = {}) {
  return {
    reachable: true,
    error: null,
    paired_here: true,
    identity_matches: true,
    status: { paired: true, name: "Taller", firewall: "dry_run", events: 3, last_signed_seq: 2 },
    events: [],
    hosts: [host("10.0.0.5"), host("10.0.0.6", { connected: false })],
    asks: [],
    heads_total: 4,
    heads_invalid: 0,
    heads: [],
    ...overrides,
  };
}

export function decision(seq, at, decision, extra = {}) {
  return { seq, timestamp_ms: at, kind: "decision", session: "s1", tool: "Bash", decision, rule: null, severity: null, reason: null, host: "10.0.0.5", ...extra };
}

// Opens the page on the test shell and waits until boot has shown it.
export async function openOnShell(env, setup = {}, options = {}) {
  const opened = await env.open({ ...options, init: shellScript(setup) });
  await opened.page.waitForFunction(() => !document.body.classList.contains("booting"));
  return opened;
}

// Serves the page script with its polling switches and state record handed
// to the test as window.__spine, then loads the page again. Test use only:
// the page itself publishes nothing.
export async function exposeSpine(page) {
  const { readFile } = await import("node:fs/promises");
  const { join } = await import("node:path");
  const { UI_DIR } = await import("./harness.mjs");
  const source = await readFile(join(UI_DIR, "app.js"), "utf8");
  const tail = "\n  boot();\n})();";
  if (!source.includes(tail)) throw new Error("app.js no longer ends with its boot call");
  const exposed = source.replace(tail, "\n  window.__spine = { S: S, startRefresh: startRefresh, stopRefresh: stopRefresh };" + tail);
  await page.route("**/app.js", (route) => route.fulfill({ contentType: "text/javascript", body: exposed }));
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(() => window.__spine && !document.body.classList.contains("booting"));
}
