// The page script: one state record, the boot, the polling of the dashboard,
// the protection state and the five views, and the wiring of every control.
// Runs in strict mode inside one function scope and adds nothing to window.
// Everything that came from the network is set as text, never as markup.
(function () {
  "use strict";

  // ---- Setup ----

  var ZELK = window.ZELK;
  var i18n = ZELK.i18n;
  var t = i18n.t;
  var tn = i18n.tn;
  var apply = i18n.apply;
  var setLang = i18n.setLang;
  var friendlyError = i18n.friendlyError;
  var K = ZELK.kit;

  function $(id) {
    return document.getElementById(id);
  }

  var REFRESH_MS = 3000;
  var ASK_WINDOW_MS = 60000;
  var HEADS_DEFAULT = 6;
  var EVENT_STEP = 50;
  var VIEWS = Object.freeze([
    { id: "overview", icon: "overview" },
    { id: "hosts", icon: "hosts" },
    { id: "events", icon: "events" },
    { id: "record", icon: "record" },
    { id: "settings", icon: "settings" }
  ]);

  var ALERT_BANNER_MS = 8000;
  var ALERT_TOAST_MS = 7000;
  var ALERT_RERENDER_MS = 8100;
  var ASK_TOAST_MS = 6000;
  var ASK_TICK_MS = 1000;
  var RANGES = [15, 60, 360, 1440];

  function storedRange() {
    var n = Number(K.store.get("zelk.range", ""));
    return RANGES.indexOf(n) === -1 ? 60 : n;
  }

  // The page's one state record; read and written on the page's one thread only.
  var S = {
    invoke: null,
    info: null,
    data: null,
    lastGood: null,
    lastGoodAt: 0,
    view: "overview",
    rangeMin: storedRange(),
    inFlight: false,
    timer: null,
    seenAlertSeq: null,
    knownAsks: null,
    alertBanner: null,
    chartAsTable: false,
    headsExpanded: false,
    record: null,
    recordBusy: false,
    chosen: null,
    wizardStep: "find",
    answering: new Set()
    // eventLimit: set to EVENT_STEP on first use by the events view
  };

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  // ---- Spine ----

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var node = document.createElement("script");
      node.src = src;
      node.addEventListener("load", function () {
        resolve();
      });
      node.addEventListener("error", function () {
        reject(new Error("could not load " + src));
      });
      document.head.appendChild(node);
    });
  }

  function boot() {
    var ready = window.__OSTREL__ ? Promise.resolve() : loadScript("preview.js");
    // Without its back end the page stays invisible.
    ready.then(start, function () {});
  }

  function start() {
    S.invoke = window.__OSTREL__.core.invoke;
    if (navigator.userAgent.indexOf("Android") !== -1) {
      document.documentElement.style.setProperty("--inset-top", "28px");
      document.documentElement.style.setProperty("--inset-bottom", "16px");
    }
    apply();
    buildNav();
    wire();
    refreshChartToggle();
    go(viewFromHash(), { silent: true });
    loadInfo()
      .then(function (info) {
        if (info && info.core) startRefresh();
        else openWizard();
      }, function (err) {
        K.toast(friendlyError(err), "error");
        openWizard();
      })
      .then(function () {
        syncSegments();
        document.body.classList.remove("booting");
      });
  }

  function loadInfo() {
    return S.invoke("app_info", {}).then(function (info) {
      S.info = info;
      $("version").textContent = "v" + info.version;
      $("device-fp").textContent = info.device_fingerprint;
      return info;
    });
  }

  // Navigation

  function viewLabel(id) {
    return t("nav." + id);
  }

  function buildNav() {
    ["rail-nav", "tabbar"].forEach(function (id) {
      var box = $(id);
      box.replaceChildren();
      VIEWS.forEach(function (view) {
        var item = K.el("button", null, "nav-item");
        item.type = "button";
        item.dataset.view = view.id;
        item.appendChild(K.icon(view.icon));
        item.appendChild(K.el("span", viewLabel(view.id), "nav-label"));
        item.appendChild(K.el("span", null, "badge"));
        item.addEventListener("click", function () {
          go(view.id);
        });
        box.appendChild(item);
      });
    });
  }

  function isView(id) {
    return VIEWS.some(function (view) {
      return view.id === id;
    });
  }

  function go(id, options) {
    var silent = Boolean(options && options.silent);
    var view = isView(id) ? id : "overview";
    S.view = view;
    document.querySelectorAll(".view").forEach(function (node) {
      node.hidden = node.dataset.view !== view;
    });
    document.querySelectorAll(".nav-item").forEach(function (node) {
      if (node.dataset.view === view) node.setAttribute("aria-current", "page");
      else node.removeAttribute("aria-current");
    });
    $("screen-title").textContent = viewLabel(view);
    if (!silent) {
      try {
        history.replaceState(null, "", "#/" + view);
      } catch (e) {
        // the view shows anyway
      }
      window.scrollTo(0, 0);
    }
    if (view === "overview") renderChart();
  }

  function viewFromHash() {
    var match = /^#\/?([a-z]+)/.exec(location.hash);
    return match ? match[1] : "overview";
  }

  // Polling

  function unreachable(error) {
    return {
      reachable: false,
      error: error,
      paired_here: false,
      identity_matches: null,
      status: null,
      events: [],
      hosts: [],
      asks: [],
      heads_total: 0,
      heads_invalid: 0,
      heads: []
    };
  }

  function errorText(err) {
    if (err !== null && typeof err === "object" && typeof err.message === "string") return err.message;
    try {
      return String(err);
    } catch (e) {
      return Object.prototype.toString.call(err);
    }
  }

  function refresh() {
    if (S.inFlight) return Promise.resolve();
    S.inFlight = true;
    var call;
    try {
      call = Promise.resolve(S.invoke("dashboard", {}));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call
      .then(function (d) {
        S.data = d;
        if (d.reachable === true) {
          S.lastGood = d;
          S.lastGoodAt = Date.now();
          noticeAlerts(list(d.events));
          noticeAsks(list(d.asks), list(d.hosts));
        }
        renderAll();
      })
      .catch(function (err) {
        S.data = unreachable(errorText(err));
        renderAll();
      })
      .catch(function () {
        // a render of the unreachable result never stops the loop
      })
      .then(function () {
        S.inFlight = false;
      });
  }

  // Each loop carries its own token; stopRefresh retires it, so a pass whose
  // poll was under way at that moment schedules nothing.
  var loopToken = 0;

  function startRefresh() {
    stopRefresh();
    var token = loopToken;
    var pass = function () {
      var polled = document.hidden ? Promise.resolve() : refresh();
      polled.then(function () {
        if (token !== loopToken) return;
        S.timer = setTimeout(pass, REFRESH_MS);
      });
    };
    pass();
  }

  function stopRefresh() {
    loopToken++;
    if (S.timer !== null) clearTimeout(S.timer);
    S.timer = null;
  }

  // State

  function effective() {
    if (!S.data) return { d: null, base: null, stale: false };
    if (S.data.reachable === false && S.lastGood) return { d: S.data, base: S.lastGood, stale: true };
    return { d: S.data, base: S.data, stale: false };
  }

  function inRange(events) {
    var from = Date.now() - S.rangeMin * 60000;
    return list(events).filter(function (e) {
      return e.timestamp_ms >= from;
    });
  }

  function containFailed(event) {
    return event.kind === "containment" && typeof event.reason === "string" &&
      event.reason.indexOf("containment_failed") === 0;
  }

  function containedAddresses(hosts, events) {
    var set = new Set();
    list(events).forEach(function (e) {
      if (e.host === undefined || e.host === null) return;
      if (e.kind === "containment" && !containFailed(e)) set.add(e.host);
      else if (e.kind === "release") set.delete(e.host);
    });
    list(hosts).forEach(function (h) {
      if (h.contained === true) set.add(h.address);
      else set.delete(h.address);
    });
    return set;
  }

  function hostName(hosts, address) {
    var found = list(hosts).find(function (h) {
      return h.address === address;
    });
    if (found && found.hostname) return found.hostname;
    return address === undefined || address === null ? "" : address;
  }

  function deriveState(eff) {
    var d = eff.d;
    var base = eff.base;
    if (!d) return { key: "connecting", tone: "warn", hero: "refresh", pill: "refresh" };
    if (d.reachable === false) return { key: "offline", tone: "bad", hero: "offline", pill: "offline" };
    if (!base.status || base.status.paired !== true) return { key: "dormant", tone: "warn", hero: "alert", pill: "alert" };
    if (base.identity_matches === false) return { key: "identity", tone: "bad", hero: "alert", pill: "alert" };
    if (base.heads_invalid > 0) return { key: "integrity", tone: "bad", hero: "alert", pill: "alert" };
    if (base.paired_here !== true) return { key: "elsewhere", tone: "warn", hero: "alert", pill: "alert" };
    return { key: "good", tone: "good", hero: "approve", pill: "shield" };
  }

  function stateTitle(key) {
    return key === "connecting" ? t("state.connecting") : t("state." + key + ".title");
  }

  function stateSub(key, base) {
    if (key === "connecting") return "";
    var text = t("state." + key + ".sub");
    if (key === "integrity") return text + " (" + base.heads_invalid + "/" + base.heads_total + ")";
    if (key === "good") {
      var hosts = list(base.hosts);
      if (hosts.length === 0) return text;
      var connected = hosts.filter(function (h) {
        return h.connected === true;
      }).length;
      var pending = hosts.filter(function (h) {
        return h.approved !== true;
      }).length;
      text += " " + t("hosts.count", { c: connected, n: hosts.length });
      if (pending > 0) text += " · " + tn("hosts.pendingCount", pending);
      return text;
    }
    return text;
  }

  function pointIcon(svg, glyph) {
    svg.querySelector("use").setAttribute("href", "#i-" + glyph);
  }

  function renderState(eff) {
    var state = deriveState(eff);
    var base = eff.base;
    $("hero").dataset.kind = state.tone;
    pointIcon($("hero-icon"), state.hero);
    $("state-title").textContent = stateTitle(state.key);
    $("state-sub").textContent = stateSub(state.key, base);

    var pill = $("top-state");
    pill.dataset.kind = state.tone;
    pointIcon(pill.querySelector("svg"), state.pill);
    $("top-state-text").textContent = t("state.short." + state.key);

    var core = S.info && S.info.core ? S.info.core : null;
    var name = base && base.status && base.status.name ? base.status.name : core && core.name ? core.name : t("core.default");
    $("core-name").textContent = name;
    $("core-fp").textContent = core ? core.fingerprint : t("common.none");

    var updated = t("common.none");
    if (eff.stale) updated = t("live.stale", { time: K.time(S.lastGoodAt, true) });
    else if (S.data) updated = K.time(Date.now(), true);
    $("updated").textContent = updated;

    var live = Boolean(S.data && S.data.reachable === true);
    $("rail-live").dataset.live = live ? "on" : "off";
    $("rail-live-text").textContent = live ? t("live.on") : t("live.off");
  }

  function bannerText(eff) {
    var d = eff.d;
    if (S.alertBanner && S.alertBanner.until > Date.now()) return { text: S.alertBanner.text, retry: false };
    if (!d) return null;
    if (d.reachable === false) {
      if (eff.stale) return { text: t("banner.stale", { time: K.time(S.lastGoodAt, true) }), retry: true };
      return { text: friendlyError(d.error ? d.error : t("err.unreachable")), retry: true };
    }
    if (d.identity_matches === false) return { text: t("banner.identity"), retry: false };
    if (d.heads_invalid > 0) return { text: tn("banner.heads", d.heads_invalid), retry: false };
    if (d.status && d.status.paired === true && d.paired_here !== true) return { text: t("banner.elsewhere"), retry: false };
    return null;
  }

  function renderBanner(eff) {
    var shown = bannerText(eff);
    $("banner").hidden = !shown;
    $("banner-text").textContent = shown ? shown.text : "";
    $("banner-retry").hidden = !(shown && shown.retry);
  }

  function setBadges(view, n, label) {
    document.querySelectorAll('.nav-item[data-view="' + view + '"] .badge').forEach(function (badge) {
      if (n > 0) {
        badge.textContent = String(n);
        badge.hidden = false;
        badge.setAttribute("aria-label", label);
      } else {
        badge.textContent = "";
        badge.hidden = true;
        badge.removeAttribute("aria-label");
      }
    });
  }

  function renderBadges(base) {
    var asks = list(base.asks).length;
    var pending = list(base.hosts).filter(function (h) {
      return h.approved !== true;
    }).length;
    setBadges("overview", asks, tn("asks.count", asks));
    setBadges("hosts", pending, tn("hosts.pendingCount", pending));
    document.title = asks > 0 ? "(" + asks + ") ZELK" : "ZELK";
  }

  function noticeAlerts(events) {
    var alerts = events.filter(function (e) {
      return e.kind === "alert";
    });
    var last = alerts.length ? alerts[alerts.length - 1] : null;
    var latest = last ? last.seq : 0;
    if (S.seenAlertSeq === null) {
      S.seenAlertSeq = latest;
      return;
    }
    if (!(latest > S.seenAlertSeq)) return;
    S.seenAlertSeq = latest;
    var reason = last.reason ? last.reason : t("banner.alertFallback");
    var text = t("banner.alert", { reason: reason });
    S.alertBanner = { text: text, until: Date.now() + ALERT_BANNER_MS };
    K.toast(text, "alert", ALERT_TOAST_MS);
    setTimeout(renderAll, ALERT_RERENDER_MS);
  }

  function noticeAsks(asks, hosts) {
    var ids = new Set(asks.map(function (a) {
      return a.id;
    }));
    if (S.knownAsks !== null) {
      asks.forEach(function (ask) {
        if (S.knownAsks.has(ask.id)) return;
        K.toast(ask.tool + " · " + t("asks.on", { host: hostName(hosts, ask.host) }), "alert", ASK_TOAST_MS);
      });
    }
    S.knownAsks = ids;
  }

  function renderEmpty() {
    ["ask-list", "rules", "recent", "host-list", "event-list", "heads"].forEach(function (id) {
      $(id).replaceChildren();
    });
    $("asks").hidden = true;
  }

  function renderAll() {
    var eff = effective();
    renderState(eff);
    renderBanner(eff);
    var base = eff.base;
    if (!base) {
      renderEmpty();
      return;
    }
    document.body.classList.toggle("stale", eff.stale);
    renderAsks(list(base.asks), list(base.hosts), eff.stale);
    renderKpis(base);
    renderChart();
    renderRules(base);
    renderRecent(base);
    renderHosts(base, eff.stale);
    renderEvents(base);
    renderIntegrity(base);
    renderSettings(base);
    renderBadges(base);
  }

  function refreshChartToggle() {
    var table = S.chartAsTable;
    var toggle = $("chart-toggle");
    toggle.setAttribute("aria-pressed", table ? "true" : "false");
    toggle.textContent = table ? t("chart.asChart") : t("chart.asTable");
    $("chart-wrap").hidden = table;
    $("legend").hidden = table;
    $("chart-table-wrap").hidden = !table;
  }

  function onLanguageChange() {
    buildNav();
    go(S.view, { silent: true });
    renderAll();
    syncSegments();
    refreshChartToggle();
    if (!$("wizard").hidden) renderWizardLang();
    if (S.record) renderRecord();
  }

  // ---- Overview ----

  function renderAsks(asks, hosts, stale) {
    $("asks").hidden = asks.length === 0;
    $("asks-count").textContent = asks.length ? tn("asks.count", asks.length) : "";
    var items = asks.map(function (ask) {
      var item = K.el("li", null, "ask");
      item.dataset.created = String(Number(ask.created_at_ms));
      var head = K.el("div", null, "ask-head");
      head.appendChild(K.el("code", ask.tool, "tool"));
      head.appendChild(K.el("span", t("asks.on", { host: hostName(hosts, ask.host) }), "on"));
      item.appendChild(head);
      item.appendChild(K.el("p", ask.reason, "reason"));
      var foot = K.el("div", null, "ask-foot");
      foot.appendChild(K.el("span", null, "left"));
      var actions = K.el("div", null, "actions");
      var buttons = [];
      var deny = K.button(t("asks.deny"), "pill outline", function () {
        answer(ask, false, buttons);
      }, "x");
      var allow = K.button(t("asks.allow"), "pill primary", function () {
        answer(ask, true, buttons);
      }, "check");
      buttons.push(allow, deny);
      buttons.forEach(function (b) {
        b.disabled = stale || S.answering.has(ask.id);
      });
      actions.appendChild(deny);
      actions.appendChild(allow);
      foot.appendChild(actions);
      item.appendChild(foot);
      return item;
    });
    $("ask-list").replaceChildren.apply($("ask-list"), items);
    tickAsks();
  }

  // The countdown only guides the owner: the Core alone decides when an ask
  // has run out, so an expired ask is shown as such and never answered here.
  function tickAsks() {
    var now = Date.now();
    $("ask-list").querySelectorAll(".ask").forEach(function (item) {
      var left = Math.ceil((Number(item.dataset.created) + ASK_WINDOW_MS - now) / 1000);
      var label = item.querySelector(".left");
      if (!(left > 0)) {
        item.classList.add("expired");
        label.textContent = t("asks.expired");
        item.querySelectorAll("button").forEach(function (b) {
          b.disabled = true;
        });
      } else {
        item.classList.remove("expired");
        label.textContent = t("asks.left", { s: Math.min(left, ASK_WINDOW_MS / 1000) });
      }
    });
  }

  function answer(ask, allow, buttons) {
    S.answering.add(ask.id);
    buttons.forEach(function (b) {
      b.disabled = true;
    });
    var call;
    try {
      call = Promise.resolve(S.invoke("answer_ask", { id: ask.id, allow: allow }));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call
      .then(function () {
        K.toast(t(allow ? "asks.allowed" : "asks.denied", { tool: ask.tool }), "info");
      }, function (err) {
        K.toast(friendlyError(err), "error");
      })
      .then(function () {
        S.answering.delete(ask.id);
        refresh();
      });
  }

  function decisionsInRange(base) {
    return inRange(base.events).filter(function (e) {
      return e.kind === "decision";
    });
  }

  function countWhere(events, decision) {
    return events.filter(function (e) {
      return e.decision === decision;
    }).length;
  }

  function integrityFigure(base) {
    if (base.paired_here !== true) return { word: t("common.none"), sub: t("kpi.integrityNone"), bad: "" };
    if (base.heads_invalid > 0 || base.identity_matches === false) {
      return { word: t("kpi.failed"), sub: t("kpi.integrityBad", { bad: base.heads_invalid || 0, n: base.heads_total || 0 }), bad: "1" };
    }
    if (!(base.heads_total > 0)) return { word: t("common.none"), sub: t("kpi.integrityNoHeads"), bad: "" };
    return { word: t("kpi.verified"), sub: tn("kpi.integrityHeads", base.heads_total), bad: "" };
  }

  function renderKpis(base) {
    var decisions = decisionsInRange(base);
    $("k-blocked").textContent = K.number(countWhere(decisions, "deny"));
    $("k-blocked-sub").textContent = t("kpi.blockedSub", { range: t("range." + S.rangeMin) });
    $("k-total").textContent = K.number(decisions.length);
    $("k-rate").textContent = t("kpi.rate", { n: K.oneDecimal(decisions.length / S.rangeMin) });
    $("k-ask").textContent = K.number(countWhere(decisions, "ask"));
    var contained = containedAddresses(base.hosts, base.events).size;
    $("k-contained").textContent = K.number(contained);
    $("k-contained-sub").textContent = tn("kpi.containedSub", contained);
    var integrity = integrityFigure(base);
    $("k-integrity").textContent = integrity.word;
    $("k-integrity").dataset.bad = integrity.bad;
    $("k-integrity-sub").textContent = integrity.sub;
  }

  function renderChart() {
    var eff = effective();
    if (!eff.base || S.view !== "overview") return;
    var totals = ZELK.chart.render({
      svg: $("chart"),
      wrap: $("chart-wrap"),
      tooltip: $("tooltip"),
      table: $("chart-table"),
      decisions: decisionsInRange(eff.base),
      rangeMin: S.rangeMin
    });
    $("chart-desc").textContent = t("chart.desc", totals);
  }

  var TOP_RULES = 6;
  var RECENT_ROWS = 6;

  function renderRules(base) {
    var counts = new Map();
    decisionsInRange(base).forEach(function (e) {
      if (typeof e.rule !== "string" || e.rule === "") return;
      counts.set(e.rule, (counts.get(e.rule) || 0) + 1);
    });
    // Map keeps first occurrence order and Array.prototype.sort is stable.
    var top = Array.from(counts.entries())
      .sort(function (a, b) {
        return b[1] - a[1];
      })
      .slice(0, TOP_RULES);
    var box = $("rules");
    if (top.length === 0) {
      box.replaceChildren(K.el("li", t("rules.empty"), "muted"));
      return;
    }
    var max = top[0][1];
    box.replaceChildren.apply(box, top.map(function (entry) {
      var item = K.el("li");
      item.setAttribute("aria-label", entry[0] + ": " + t("rules.count", { n: entry[1] }));
      item.appendChild(K.el("code", entry[0], "name"));
      item.appendChild(K.el("span", K.number(entry[1]), "val"));
      var track = K.el("span", null, "track");
      var bar = K.el("span", null, "bar");
      bar.style.width = Math.max(3, (entry[1] / max) * 100) + "%";
      track.appendChild(bar);
      item.appendChild(track);
      return item;
    }));
  }

  function renderRecent(base) {
    var rows = inRange(base.events)
      .filter(function (e) {
        return e.kind === "decision" || e.kind === "containment";
      })
      .slice(-RECENT_ROWS)
      .reverse();
    var box = $("recent");
    if (rows.length === 0) {
      box.replaceChildren(K.el("li", t("recent.empty"), "muted"));
      return;
    }
    var hosts = list(base.hosts);
    box.replaceChildren.apply(box, rows.map(function (e) {
      return eventRow(e, hosts, true);
    }));
  }

  // ---- Hosts ----

  function renderHosts(base, stale) {}

  // ---- Events ----

  function renderEvents(base) {}

  function eventRow(e, hosts, compact) {
    return K.el("li");
  }

  // ---- Record ----

  function renderIntegrity(base) {}

  function renderRecord() {}

  function openRecord() {}

  // ---- Settings ----

  function renderSettings(base) {}

  function syncSegments() {}

  function applyTheme() {}

  function reconfigure() {}

  function changeCore() {}

  // ---- Wizard ----

  function openWizard() {}

  function wizardStep(step) {}

  function mountWizardConfig() {}

  function renderWizardLang() {}

  function scan() {}

  function probe(event) {
    event.preventDefault();
  }

  function pair() {}

  function pairMismatch() {}

  // ---- Wiring ----

  function withBase(render) {
    return function () {
      var eff = effective();
      if (eff.base) render(eff.base, eff.stale);
    };
  }

  function onEach(selector, type, handler) {
    document.querySelectorAll(selector).forEach(function (node) {
      node.addEventListener(type, function (event) {
        handler(node, event);
      });
    });
  }

  function on(id, type, handler) {
    $(id).addEventListener(type, handler);
  }

  function wire() {
    K.wireSheet();
    applyTheme();
    var dark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
    if (dark) dark.addEventListener("change", applyTheme);

    onEach("#range [data-min]", "click", function (node) {
      S.rangeMin = Number(node.dataset.min);
      K.store.set("zelk.range", S.rangeMin);
      syncSegments();
      renderAll();
    });
    onEach("#theme-seg [data-theme-choice]", "click", function (node) {
      K.store.set("zelk.theme", node.dataset.themeChoice);
      applyTheme();
      syncSegments();
    });
    onEach("#lang-seg [data-lang-choice]", "click", function (node) {
      setLang(node.dataset.langChoice);
    });
    document.addEventListener("zelk:lang", onLanguageChange);

    on("chart-toggle", "click", function () {
      S.chartAsTable = !S.chartAsTable;
      refreshChartToggle();
      renderChart();
    });
    if (window.ResizeObserver) {
      new ResizeObserver(function () {
        if (S.view === "overview" && !S.chartAsTable) renderChart();
      }).observe($("chart-wrap"));
    }

    on("host-filter", "input", withBase(renderHosts));
    var eventFilter = function () {
      S.eventLimit = EVENT_STEP;
      withBase(renderEvents)();
    };
    on("f-outcome", "change", eventFilter);
    on("f-severity", "change", eventFilter);
    on("f-text", "input", eventFilter);
    on("events-more", "click", function () {
      S.eventLimit = (S.eventLimit || EVENT_STEP) + EVENT_STEP;
      withBase(renderEvents)();
    });
    on("heads-more", "click", function () {
      S.headsExpanded = !S.headsExpanded;
      withBase(renderIntegrity)();
    });
    on("open-record", "click", openRecord);
    on("r-kind", "change", function () {
      renderRecord();
    });
    on("reconfigure", "click", reconfigure);
    on("change-core", "click", changeCore);
    on("banner-retry", "click", function () {
      refresh();
    });
    onEach("[data-go]", "click", function (node) {
      go(node.dataset.go);
    });

    on("scan", "click", scan);
    on("manual-form", "submit", probe);
    on("verify-ok", "click", pair);
    on("pair-ok", "click", function () {
      wizardStep("configure");
      mountWizardConfig();
    });
    on("pair-no", "click", pairMismatch);
    onEach("[data-back]", "click", function (node) {
      wizardStep(node.dataset.back);
      if (node.dataset.back === "find") scan();
    });

    document.addEventListener("visibilitychange", function () {
      if (!document.hidden && S.timer !== null) refresh();
    });
    window.addEventListener("hashchange", function () {
      go(viewFromHash(), { silent: true });
    });
    setInterval(tickAsks, ASK_TICK_MS);
  }

  // ---- Boot ----

  boot();
})();
