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
  var BEAT_DELAY_MS = 50;
  var BEAT_MS = 960;
  var RULES_EASE_MS = 600;  // the bars' transition and a frame or two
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
    pollStartedAt: 0,
    lateTimer: null,
    timer: null,
    seenAlertSeq: null,
    knownAsks: null,
    alertBanner: null,
    chartAsTable: false,
    chartWidth: 0,  // the chart's box as last laid out; 0 until known
    headsExpanded: false,
    record: null,
    recordBusy: false,
    chosen: null,
    wizardStep: "find",
    answering: new Set(),
    // ask id -> the page's time at which its countdown ends, set when first seen
    askDue: new Map(),
    // ask ids the Core refused to take an answer for once the countdown was over
    askRanOut: new Set(),
    // host id -> "busy" while an identify order runs, "sent" for a while after
    identifying: new Map(),
    // host id -> the command of the approve or release order under way
    ordering: new Map(),
    // Counts the Cores this page has been shown; a result of an earlier Core is dropped.
    coreGen: 0,
    // list name -> { at, fields }: the last reading of each of the dashboard's lists
    listsRead: {},
    // { base, stale, views }: the result the views were last drawn from, and the
    // views behind the overview drawn from it
    drawnFrom: null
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
      K.setText($("version"), "v" + info.version);
      K.setText($("device-fp"), info.device_fingerprint);
      return info;
    });
  }

  // Navigation

  function viewLabel(id) {
    return t("nav." + id);
  }

  function buildNav() {
    ["rail-nav", "tabbar"].forEach(function (id) {
      K.repeat($(id), VIEWS, {
        key: function (view) {
          return view.id;
        },
        sig: function (view) {
          return view.id;
        },
        build: navItem
      });
    });
  }

  function navItem(view) {
    var item = K.el("button", null, "nav-item");
    item.type = "button";
    item.dataset.view = view.id;
    item.appendChild(K.icon(view.icon));
    item.appendChild(K.el("span", viewLabel(view.id), "nav-label"));
    item.appendChild(K.el("span", null, "badge"));
    K.listen(item, "click", function () {
      go(view.id);
    });
    return item;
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
      K.setHidden(node, node.dataset.view !== view);
    });
    document.querySelectorAll(".nav-item").forEach(function (node) {
      K.setAttr(node, "aria-current", node.dataset.view === view ? "page" : null);
    });
    K.setText($("screen-title"), viewLabel(view));
    if (!silent) {
      try {
        history.replaceState(null, "", "#/" + view);
      } catch (e) {
        // the view shows anyway
      }
      window.scrollTo(0, 0);
    }
    if (view === "overview") renderChart();
    renderShown();
  }

  function viewFromHash() {
    var match = /^#\/?([a-z]+)/.exec(location.hash);
    return match ? match[1] : "overview";
  }

  // Polling

  function unreachable(error) {
    return K.emptyDashboard({ error: error });
  }

  function errorText(err) {
    if (err !== null && typeof err === "object" && typeof err.message === "string") return err.message;
    try {
      return String(err);
    } catch (e) {
      return Object.prototype.toString.call(err);
    }
  }

  // A poll under way past its pace: what the page shows is as old as the last reading.
  function pollLate() {
    return S.pollStartedAt > 0 && Date.now() - S.pollStartedAt >= REFRESH_MS;
  }

  // The poll has its result, or its failure.
  function pollSettled() {
    S.pollStartedAt = 0;
    clearLateTimer();
  }

  function clearLateTimer() {
    if (S.lateTimer !== null) clearTimeout(S.lateTimer);
    S.lateTimer = null;
  }

  function refresh() {
    if (S.inFlight) return Promise.resolve();
    S.inFlight = true;
    S.pollStartedAt = Date.now();
    var gen = S.coreGen;
    clearLateTimer();
    S.lateTimer = setTimeout(function () {
      S.lateTimer = null;
      if (gen === S.coreGen && S.pollStartedAt > 0) renderState(effective());
    }, REFRESH_MS);
    var call;
    try {
      call = Promise.resolve(S.invoke("dashboard", {}));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call
      .then(function (d) {
        if (gen !== S.coreGen) return;
        pollSettled();
        if (!isRecord(d)) throw new Error("unexpected answer: " + K.pretty(d));
        S.data = d;
        if (d.reachable === true) {
          S.lastGood = withListsRead(d);
          S.lastGoodAt = Date.now();
          if (!isUnread(d, "events")) noticeAlerts(list(d.events));
          if (!isUnread(d, "asks")) noticeAsks(list(d.asks), list(d.hosts));
        }
        renderAll();
        if (d.reachable === true) beatLive();
      })
      .catch(function (err) {
        if (gen !== S.coreGen) return;
        pollSettled();
        S.data = unreachable(errorText(err));
        renderAll();
      })
      .catch(function () {
        // a render of the unreachable result never stops the loop
      })
      .then(function () {
        if (gen === S.coreGen) S.inFlight = false;
      });
  }

  // After a forget or a new pairing: results of calls made for the former
  // Core are dropped when they come, and nothing of its data stays shown.
  function dropCoreData() {
    S.coreGen++;
    S.inFlight = false;
    pollSettled();
    S.data = null;
    S.lastGood = null;
    S.lastGoodAt = 0;
    S.listsRead = {};
    S.record = null;
    S.seenAlertSeq = null;
    S.knownAsks = null;
    S.alertBanner = null;
    S.answering.clear();
    S.identifying.clear();
    S.ordering.clear();
    renderAll();
    clearRecord();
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

  // Lists the Core could not give

  // The fields of each list of a dashboard, by the name the native side gives it.
  var LIST_FIELDS = {
    events: ["events"],
    hosts: ["hosts"],
    asks: ["asks"],
    heads: ["heads_total", "heads_invalid", "heads", "heads_whole"]
  };

  function isUnread(d, name) {
    return isRecord(d.unread) && hasOwn.call(d.unread, name);
  }

  // A reachable result with each list it could not read taken from that list's
  // last reading, when there is one; the readings of the others are kept.
  function withListsRead(d) {
    var base = Object.assign({}, d);
    var now = Date.now();
    Object.keys(LIST_FIELDS).forEach(function (name) {
      var fields = LIST_FIELDS[name];
      if (!isUnread(d, name)) {
        var read = {};
        fields.forEach(function (f) {
          read[f] = d[f];
        });
        S.listsRead[name] = { at: now, fields: read };
      } else if (S.listsRead[name]) {
        Object.assign(base, S.listsRead[name].fields);
      }
    });
    return base;
  }

  // Null when the shown list is the Core's current one; else why not, and the time
  // of the reading shown (null when nothing of it was ever read).
  function unreadList(base, name) {
    if (!base || !isUnread(base, name)) return null;
    var read = S.listsRead[name];
    return { error: String(base.unread[name]), at: read ? read.at : null };
  }

  function unreadText(name, u) {
    var vars = { what: t("unread." + name), error: friendlyError(u.error) };
    if (u.at === null) return t("unread.none", vars);
    vars.time = K.time(u.at, true);
    return t("unread.stale", vars);
  }

  // The note above a list that could not be read, made on first use; the list
  // itself is dimmed while it shows an older reading.
  function markUnread(listNode, name, base) {
    var u = unreadList(base, name);
    var id = "unread-" + name + "-" + listNode.id;
    var note = $(id);
    if (!note && u) {
      note = K.el("p", null, "unread-note");
      note.id = id;
      listNode.parentNode.insertBefore(note, listNode);
    }
    if (note) {
      K.setHidden(note, !u);
      K.setText(note, u ? unreadText(name, u) : "");
    }
    K.setAttr(listNode, "data-unread", u && u.at !== null ? "1" : null);
    return u;
  }

  // State

  function effective() {
    if (!S.data) return { d: null, base: null, stale: false };
    if (S.data.reachable === false && S.lastGood) {
      // The last reading stays shown, never as the pinned Core's once another key answers.
      var base = S.data.identity_matches === false ? Object.assign({}, S.lastGood, { identity_matches: false }) : S.lastGood;
      return { d: S.data, base: base, stale: true };
    }
    if (S.data.reachable === true && S.lastGood) return { d: S.data, base: S.lastGood, stale: false };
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
    // A device that answers for the paired Core with another key, reached or not.
    if (d.identity_matches === false) return { key: "identity", tone: "bad", hero: "alert", pill: "alert" };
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
      var count = hostCountText(list(base.hosts));
      return count ? text + " " + count : text;
    }
    return text;
  }

  function pointIcon(svg, glyph) {
    K.setAttr(svg.querySelector("use"), "href", "#i-" + glyph);
  }

  function renderState(eff) {
    var state = deriveState(eff);
    var base = eff.base;
    K.setAttr($("hero"), "data-kind", state.tone);
    pointIcon($("hero-icon"), state.hero);
    K.setText($("state-title"), stateTitle(state.key));
    K.setText($("state-sub"), stateSub(state.key, base));

    var pill = $("top-state");
    K.setAttr(pill, "data-kind", state.tone);
    pointIcon(pill.querySelector("svg"), state.pill);
    K.setText($("top-state-text"), t("state.short." + state.key));

    var core = S.info && S.info.core ? S.info.core : null;
    var name = base && base.status && base.status.name ? base.status.name : core && core.name ? core.name : t("core.default");
    K.setText($("core-name"), name);
    K.setText($("core-fp"), core ? core.fingerprint : t("common.none"));

    var late = pollLate() && Boolean(S.data && S.data.reachable === true);
    var updated = t("common.none");
    if (eff.stale || late) updated = t("live.stale", { time: K.time(S.lastGoodAt, true) });
    else if (S.data) updated = K.time(Date.now(), true);
    K.setText($("updated"), updated);

    var live = Boolean(S.data && S.data.reachable === true) && !late;
    K.setAttr($("rail-live"), "data-live", live ? "on" : "off");
    K.setText($("rail-live-text"), live ? t("live.on") : t("live.off"));
  }

  // The live mark beats once after each poll that reached the Core: its halo comes
  // a moment after the render, in a frame of its own (in the render's frame, the dot
  // in the rail's foot and what the poll changed make one box to paint, most of the
  // window), and goes again on a timer. No animation runs, so the web view asks for
  // no frames in between. No poll, as while the page is hidden, no beat and no frame;
  // nor while the rail is not shown (a narrow window), where nothing would show it.
  var beatTimer = null;

  function beatLive() {
    var mark = $("rail-live");
    if (beatTimer !== null) clearTimeout(beatTimer);
    beatTimer = setTimeout(function () {
      // Read after the render's frame, when the page is laid out already.
      if (mark.getClientRects().length === 0) {
        beatTimer = null;
        return;
      }
      mark.setAttribute("data-beat", "");
      beatTimer = setTimeout(function () {
        beatTimer = null;
        mark.removeAttribute("data-beat");
      }, BEAT_MS);
    }, BEAT_DELAY_MS);
  }

  function bannerText(eff) {
    var d = eff.d;
    if (S.alertBanner && S.alertBanner.until > Date.now()) return { text: S.alertBanner.text, retry: false };
    if (!d) return null;
    if (d.identity_matches === false) return { text: t("banner.identity"), retry: false };
    if (d.reachable === false) {
      if (eff.stale) return { text: t("banner.stale", { time: K.time(S.lastGoodAt, true) }), retry: true };
      return { text: friendlyError(d.error ? d.error : t("err.unreachable")), retry: true };
    }
    if (d.heads_invalid > 0) return { text: tn("banner.heads", d.heads_invalid), retry: false };
    var unread = Object.keys(LIST_FIELDS).filter(function (name) {
      return isUnread(d, name);
    });
    if (unread.length) {
      var lists = unread.map(function (name) {
        return t("unread." + name);
      }).join(", ");
      return { text: t("banner.unread", { lists: lists }), retry: true };
    }
    if (d.status && d.status.paired === true && d.paired_here !== true) return { text: t("banner.elsewhere"), retry: false };
    return null;
  }

  function renderBanner(eff) {
    var shown = bannerText(eff);
    K.setHidden($("banner"), !shown);
    K.setText($("banner-text"), shown ? shown.text : "");
    K.setHidden($("banner-retry"), !(shown && shown.retry));
  }

  function setBadges(view, n, label) {
    document.querySelectorAll('.nav-item[data-view="' + view + '"] .badge').forEach(function (badge) {
      K.setText(badge, n > 0 ? String(n) : "");
      K.setHidden(badge, !(n > 0));
      K.setAttr(badge, "aria-label", n > 0 ? label : null);
    });
  }

  function renderBadges(base) {
    var asks = answerableCount(base.asks);
    var pending = list(base.hosts).filter(function (h) {
      return h.approved !== true;
    }).length;
    setBadges("overview", asks, tn("asks.count", asks));
    setBadges("hosts", pending, tn("hosts.pendingCount", pending));
    var title = asks > 0 ? "(" + asks + ") ZELK" : "ZELK";
    if (document.title !== title) document.title = title;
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

  // Every view drawn from one result; each writes only what differs from
  // what it shows, so a poll that brings nothing new changes nothing. Of the
  // views behind the overview only the one shown is drawn; another is drawn
  // from the same result when it is shown.
  function renderViews(base, stale) {
    if (document.body.classList.contains("stale") !== stale) document.body.classList.toggle("stale", stale);
    renderAsks(list(base.asks), list(base.hosts), stale);
    var range = rangeOf(base);
    renderKpis(base, range);
    renderChart(range.decisions);
    renderRules(base, range);
    renderRecent(base, range);
    var events = unreadList(base, "events");
    var older = events && events.at !== null ? "1" : null;
    K.setAttr($("recent"), "data-unread", older);
    K.setAttr($("rules"), "data-unread", older);
    S.drawnFrom = { base: base, stale: stale, views: new Set() };
    renderShown();
    renderBadges(base);
  }

  // The view shown, unless it is drawn from the last result already.
  function renderShown() {
    var from = S.drawnFrom;
    if (!from || from.views.has(S.view)) return;
    from.views.add(S.view);
    if (S.view === "hosts") renderHosts(from.base, from.stale);
    else if (S.view === "events") renderEvents(from.base);
    else if (S.view === "record") renderIntegrity(from.base);
    else if (S.view === "settings") renderSettings(from.base);
  }

  // Without a result the views show an empty dashboard: nothing of a former one.
  function renderEmpty() {
    renderViews(unreachable(null), false);
  }

  function renderAll() {
    var focused = document.activeElement;
    var eff = effective();
    renderState(eff);
    renderBanner(eff);
    if (eff.base) renderViews(eff.base, eff.stale);
    else renderEmpty();
    K.holdFocus(focused);
  }

  function refreshChartToggle() {
    var table = S.chartAsTable;
    var toggle = $("chart-toggle");
    toggle.setAttribute("aria-pressed", table ? "true" : "false");
    K.setText(toggle, table ? t("chart.asChart") : t("chart.asTable"));
    K.setHidden($("chart-wrap"), table);
    K.setHidden($("legend"), table);
    K.setHidden($("chart-table-wrap"), !table);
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

  function askHeadings(asks) {
    // Without asks the card hides, heading and all.
    return asks.length ? [$("h-asks"), $("screen-title")] : [$("screen-title")];
  }

  // The countdown only guides the owner: the Core alone decides when an ask has
  // run out, whatever the two clocks say. It runs on this page's clock from when
  // the page first saw the ask: 60 s, less the age the Core stamps on it when the
  // two clocks agree (the Core still lists it, so an age outside 0..60 s is skew).
  function noteAsksSeen(asks, now) {
    var listed = new Set();
    asks.forEach(function (ask) {
      listed.add(ask.id);
      if (S.askDue.has(ask.id)) return;
      var age = now - Number(ask.created_at_ms);
      S.askDue.set(ask.id, now + ASK_WINDOW_MS - (age >= 0 && age <= ASK_WINDOW_MS ? age : 0));
    });
    S.askDue.forEach(function (due, id) {
      if (!listed.has(id)) S.askDue.delete(id);
    });
    S.askRanOut.forEach(function (id) {
      if (!listed.has(id)) S.askRanOut.delete(id);
    });
  }

  // How many listed asks can still be answered.
  function answerableCount(asks) {
    return list(asks).filter(function (ask) {
      return !S.askRanOut.has(ask.id);
    }).length;
  }

  function renderAsks(asks, hosts, stale) {
    // An older reading of the asks cannot be answered: the Core may hold others now.
    var unread = markUnread($("ask-list"), "asks", effective().base);
    stale = stale || Boolean(unread);
    noteAsksSeen(asks, Date.now());
    var answerable = answerableCount(asks);
    K.setText($("asks-count"), answerable ? tn("asks.count", answerable) : "");
    K.repeat($("ask-list"), asks, {
      key: function (ask) {
        return ask.id;
      },
      sig: function (ask) {
        return JSON.stringify([ask, hostName(hosts, ask.host), stale, S.answering.has(ask.id), S.askRanOut.has(ask.id)]);
      },
      build: function (ask) {
        return askItem(ask, hosts, stale);
      },
      heading: askHeadings(asks)
    });
    K.setHidden($("asks"), asks.length === 0 && !unread);
    tickAsks();
  }

  function redrawAsks(base, stale) {
    renderAsks(list(base.asks), list(base.hosts), stale);
  }

  function askItem(ask, hosts, stale) {
    var item = K.el("li", null, "ask");
    var ranOut = S.askRanOut.has(ask.id);
    item.dataset.due = String(S.askDue.get(ask.id));
    if (ranOut) item.dataset.ranOut = "true";
    var head = K.el("div", null, "ask-head");
    head.appendChild(K.el("code", ask.tool, "tool"));
    head.appendChild(K.el("span", t("asks.on", { host: hostName(hosts, ask.host) }), "on"));
    item.appendChild(head);
    item.appendChild(K.el("p", ask.reason, "reason"));
    var foot = K.el("div", null, "ask-foot");
    foot.appendChild(K.el("span", null, "left"));
    var actions = K.el("div", null, "actions");
    var deny = K.button(t("asks.deny"), "pill outline", function () {
      answer(ask, false);
    }, "x");
    var allow = K.button(t("asks.allow"), "pill primary", function () {
      answer(ask, true);
    }, "check");
    // While its answer is under way an ask's buttons keep the focus and ignore presses.
    [allow, deny].forEach(function (b) {
      b.disabled = stale || ranOut;
      K.setBusy(b, !b.disabled && S.answering.has(ask.id));
    });
    actions.appendChild(deny);
    actions.appendChild(allow);
    foot.appendChild(actions);
    item.appendChild(foot);
    leftText(item, Date.now());
    return item;
  }

  // Writes an ask's countdown as of now. Past its end the ask stays answerable
  // until the Core stops listing it, or refuses an answer for it: then it shows
  // as run out, and is never answered here.
  function leftText(item, now) {
    var left = Math.ceil((Number(item.dataset.due) - now) / 1000);
    var label = item.querySelector(".left");
    if (item.dataset.ranOut === "true") {
      if (!item.classList.contains("expired")) item.classList.add("expired");
      K.setText(label, t("asks.expired"));
      item.querySelectorAll("button").forEach(function (b) {
        if (!b.disabled) b.disabled = true;
      });
    } else {
      if (item.classList.contains("expired")) item.classList.remove("expired");
      K.setText(label, left > 0 ? t("asks.left", { s: Math.min(left, ASK_WINDOW_MS / 1000) }) : t("asks.due"));
    }
  }

  function tickAsks() {
    var now = Date.now();
    var box = $("ask-list");
    var mark = K.markFocus();
    box.querySelectorAll(".ask").forEach(function (item) {
      leftText(item, now);
    });
    // A focused button the countdown just disabled hands the focus on, as if its
    // ask had gone.
    if (mark && mark.box === box && mark.node.disabled) {
      mark.node.blur();
      K.returnFocus(mark, askHeadings(box.children));
    }
  }

  function answer(ask, allow) {
    if (S.answering.has(ask.id)) return Promise.resolve();
    var gen = S.coreGen;
    S.answering.add(ask.id);
    withBase(redrawAsks)();
    var call;
    try {
      call = Promise.resolve(S.invoke("answer_ask", { id: ask.id, allow: allow }));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call
      .then(function () {
        if (gen === S.coreGen) K.toast(t(allow ? "asks.allowed" : "asks.denied", { tool: ask.tool }), "info");
      }, function (err) {
        if (gen !== S.coreGen) return;
        // Refused after the countdown's end: the Core let it run out.
        if (!(Date.now() < S.askDue.get(ask.id))) S.askRanOut.add(ask.id);
        K.toast(friendlyError(err), "error");
      })
      .then(function () {
        if (gen !== S.coreGen) return;
        S.answering.delete(ask.id);
        refresh();
      });
  }

  // The events of the range and the decisions among them, read once a render.
  function rangeOf(base) {
    var events = inRange(base.events);
    var decisions = events.filter(function (e) {
      return e.kind === "decision";
    });
    return { events: events, decisions: decisions };
  }

  function countWhere(events, decision) {
    return events.filter(function (e) {
      return e.decision === decision;
    }).length;
  }

  function integrityFigure(base) {
    // The counts cover the Core's latest heads only when its whole list was too long.
    var last = base.heads_whole === false;
    if (base.paired_here !== true) return { word: t("common.none"), sub: t("kpi.integrityNone"), bad: "" };
    if (base.heads_invalid > 0 || base.identity_matches === false) {
      var counts = { bad: base.heads_invalid || 0, n: base.heads_total || 0 };
      return { word: t("kpi.failed"), sub: t(last ? "kpi.integrityBadLast" : "kpi.integrityBad", counts), bad: "1" };
    }
    var unread = unreadList(base, "heads");
    if (unread && unread.at === null) return { word: t("common.none"), sub: t("kpi.integrityUnread"), bad: "" };
    if (!(base.heads_total > 0)) return { word: t("common.none"), sub: t("kpi.integrityNoHeads"), bad: "" };
    if (last) return { word: t("kpi.verified"), sub: t("kpi.integrityLast", { n: base.heads_total }), bad: "" };
    return { word: t("kpi.verified"), sub: tn("kpi.integrityHeads", base.heads_total), bad: "" };
  }

  // The time of the oldest event the page was handed, when the Core holds more and
  // those handed begin inside the range: the figures, the chart and the top rules
  // then count only from there. Null when they cover the whole range.
  function countedSince(base) {
    var events = list(base.events);
    var held = field(base.status, "events");
    if (!(events.length > 0 && typeof held === "number" && held > events.length)) return null;
    var oldest = events[0].timestamp_ms;
    return oldest >= Date.now() - S.rangeMin * 60000 ? oldest : null;
  }

  function countedNote(base, since) {
    if (since === null) return "";
    var counts = { n: K.number(list(base.events).length), total: K.number(base.status.events), time: K.time(since) };
    return t("kpi.counted", counts);
  }

  function renderKpis(base, range) {
    var decisions = range.decisions;
    var since = countedSince(base);
    K.setText($("k-blocked"), K.number(countWhere(decisions, "deny")));
    var span = since === null ? t("kpi.blockedSub", { range: t("range." + S.rangeMin) }) : t("kpi.since", { time: K.time(since) });
    K.setText($("k-blocked-sub"), span);
    K.setText($("k-total"), K.number(decisions.length));
    var minutes = since === null ? S.rangeMin : Math.max(1, (Date.now() - since) / 60000);
    K.setText($("k-rate"), t("kpi.rate", { n: K.oneDecimal(decisions.length / minutes) }));
    var note = countedNote(base, since);
    K.setText($("counted-note"), note);
    K.setHidden($("counted-note"), note === "");
    K.setText($("k-ask"), K.number(countWhere(decisions, "ask")));
    var contained = containedAddresses(base.hosts, base.events).size;
    K.setText($("k-contained"), K.number(contained));
    K.setText($("k-contained-sub"), tn("kpi.containedSub", contained));
    var integrity = integrityFigure(base);
    K.setText($("k-integrity"), integrity.word);
    K.setAttr($("k-integrity"), "data-bad", integrity.bad);
    K.setText($("k-integrity-sub"), integrity.sub);
    var heads = unreadList(base, "heads");
    K.setAttr($("k-integrity").parentNode, "data-unread", heads && heads.at !== null ? "1" : null);
  }

  // `decisions`, when given, are those of the range of the result drawn.
  function renderChart(decisions) {
    var eff = effective();
    if (!eff.base || S.view !== "overview") return;
    // Only the one shown of the chart and its table is drawn.
    var totals = ZELK.chart.render({
      svg: S.chartAsTable ? null : $("chart"),
      wrap: $("chart-wrap"),
      tooltip: $("tooltip"),
      table: S.chartAsTable ? $("chart-table") : null,
      decisions: decisions || rangeOf(eff.base).decisions,
      rangeMin: S.rangeMin,
      width: S.chartWidth
    });
    var note = countedNote(eff.base, countedSince(eff.base));
    K.setText($("chart-desc"), t("chart.desc", totals) + (note ? " " + note : ""));
  }

  var TOP_RULES = 6;
  var RECENT_ROWS = 6;

  function renderRules(base, range) {
    var counts = new Map();
    range.decisions.forEach(function (e) {
      if (typeof e.rule !== "string" || e.rule === "") return;
      counts.set(e.rule, (counts.get(e.rule) || 0) + 1);
    });
    // Map keeps first occurrence order and Array.prototype.sort is stable.
    var top = Array.from(counts.entries())
      .sort(function (a, b) {
        return b[1] - a[1];
      })
      .slice(0, TOP_RULES);
    var max = top.length ? top[0][1] : 1;
    var since = countedSince(base);
    var none = since === null ? t("rules.empty") : t("rules.emptySince", { time: K.time(since) });
    K.repeat($("rules"), top, {
      key: function (entry) {
        return entry[0];
      },
      sig: function (entry) {
        return JSON.stringify([entry, max]);
      },
      build: function (entry) {
        return ruleItem(entry, max);
      },
      empty: function () {
        return K.el("li", none, "muted");
      }
    });
    // The empty item is kept across renders; its text follows the time counted from.
    if (!top.length) K.setText($("rules").firstChild, none);
  }

  // The rule bars ease to their new widths for a while after the owner changed the
  // range; otherwise they take a poll's counts at once.
  var rulesEaseTimer = null;

  function easeRules() {
    var box = $("rules");
    K.setAttr(box, "data-ease", "");
    if (rulesEaseTimer !== null) clearTimeout(rulesEaseTimer);
    rulesEaseTimer = setTimeout(function () {
      rulesEaseTimer = null;
      K.setAttr(box, "data-ease", null);
    }, RULES_EASE_MS);
  }

  function ruleItem(entry, max) {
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
  }

  function renderRecent(base, range) {
    var rows = range.events
      .filter(function (e) {
        return e.kind === "decision" || e.kind === "containment";
      })
      .slice(-RECENT_ROWS)
      .reverse();
    repeatEvents($("recent"), rows, list(base.hosts), true, {
      heading: $("h-recent"),
      empty: function () {
        return K.el("li", t("recent.empty"), "muted");
      }
    });
  }

  // Event rows keyed by seq; opts: heading, empty.
  function repeatEvents(box, rows, hosts, compact, opts) {
    K.repeat(box, rows, {
      key: function (e) {
        return e.seq;
      },
      sig: function (e) {
        return JSON.stringify([e, hostName(hosts, e.host)]);
      },
      build: function (e) {
        return eventRow(e, hosts, compact);
      },
      heading: opts.heading,
      empty: opts.empty
    });
  }

  // ---- Hosts ----

  var IDENTIFY_RESET_MS = 4000;
  var IDENTIFY_TOAST_MS = 6000;
  var VM_NAMES_SHOWN = 3;
  var CONFLICT_REKEY = /^(\S+) reports the HWID of (\S+): the same machine with a new daemon key$/;
  var CONFLICT_COPIED = /^(\S+) reports another HWID than it was approved with: its key may have been copied to another machine$/;

  function hostLabel(h) {
    return h.hostname ? h.hostname : h.address;
  }

  function hostMatches(h, text) {
    if (text === "") return true;
    var fields = [h.hostname, h.address, h.mac, h.hwid, h.fingerprint, h.os];
    list(h.nics).forEach(function (nic) {
      if (nic) fields.push(nic.name, nic.mac);
    });
    return fields.some(function (field) {
      return field !== undefined && field !== null && String(field).toLowerCase().indexOf(text) !== -1;
    });
  }

  function conflictText(raw) {
    var m = CONFLICT_REKEY.exec(raw);
    if (m) return t("host.conflictRekey", { a: m[1], b: m[2] });
    m = CONFLICT_COPIED.exec(raw);
    if (m) return t("host.conflictCopied", { a: m[1] });
    return raw;
  }

  // Calls and denials per host address, over every event listed.
  function hostActivity(events) {
    var byAddress = new Map();
    list(events).forEach(function (e) {
      if (e.host === undefined || e.host === null) return;
      var a = byAddress.get(e.host);
      if (!a) {
        a = { calls: 0, denied: 0 };
        byAddress.set(e.host, a);
      }
      if (e.kind === "decision") a.calls++;
      if (e.decision === "deny") a.denied++;
    });
    return byAddress;
  }

  function hostRank(h, contained) {
    if (contained.has(h.address)) return 0;
    if (h.approved !== true) return 1;
    return h.connected === true ? 2 : 3;
  }

  // "c of n connected", and how many await approval; empty without machines.
  function hostCountText(hosts) {
    if (hosts.length === 0) return "";
    var connected = hosts.filter(function (h) {
      return h.connected === true;
    }).length;
    var pending = hosts.filter(function (h) {
      return h.approved !== true;
    }).length;
    var text = t("hosts.count", { c: connected, n: hosts.length });
    return pending > 0 ? text + " · " + tn("hosts.pendingCount", pending) : text;
  }

  function renderHosts(base, stale) {
    var hosts = list(base.hosts);
    var unread = markUnread($("host-list"), "hosts", base);
    stale = stale || Boolean(unread);
    K.setText($("host-count"), hostCountText(hosts));

    var activity = hostActivity(base.events);
    var contained = containedAddresses(hosts, base.events);
    var text = $("host-filter").value.trim().toLowerCase();
    var shown = hosts.filter(function (h) {
      return hostMatches(h, text);
    });

    var empty = $("hosts-empty");
    K.setHidden(empty, shown.length > 0 || (unread && unread.at === null));
    K.setText(empty, hosts.length > 0 ? t("hosts.noMatch") : t("hosts.none"));

    shown.sort(function (a, b) {
      var byRank = hostRank(a, contained) - hostRank(b, contained);
      return byRank !== 0 ? byRank : String(hostLabel(a)).localeCompare(String(hostLabel(b)));
    });
    var activityOf = function (h) {
      return activity.get(h.address) || { calls: 0, denied: 0 };
    };
    K.repeat($("host-list"), shown, {
      key: hostKey,
      sig: function (h) {
        return JSON.stringify([h, activityOf(h), contained.has(h.address), stale, S.identifying.get(hostKey(h)) || "",
          S.ordering.get(hostKey(h)) || ""]);
      },
      build: function (h) {
        return hostCard(h, activityOf(h), contained.has(h.address), stale);
      },
      heading: $("screen-title")
    });
    // The "time ago" moves with the clock alone: written in place.
    var cards = $("host-list").children;
    shown.forEach(function (h, i) {
      K.setText(cards[i].querySelector(".meta"), hostStats(h, activityOf(h)));
    });
  }

  function hostKey(h) {
    return present(h.id) ? String(h.id) : String(h.address);
  }

  function note(iconName, text, className) {
    var p = K.el("p", null, "host-note " + (className || ""));
    p.appendChild(K.icon(iconName));
    p.appendChild(K.el("span", text));
    return p;
  }

  function idRow(label, value, muted, title) {
    var row = K.el("div");
    if (title) row.title = title;
    row.appendChild(K.el("dt", label));
    row.appendChild(K.el("dd", value, muted ? "muted" : ""));
    return row;
  }

  function stateChip(h, isContained) {
    if (isContained) return K.chip("contain", t("host.contained"));
    if (h.approved !== true) return K.chip("pending", t("host.pending"));
    if (h.connected === true) return K.chip("connected", t("host.connected"));
    return K.chip("offline", t("host.offline"));
  }

  function vmNames(nics) {
    var names = list(nics).filter(function (nic) {
      return nic && nic.virtual === true;
    }).map(function (nic) {
      return nic.name;
    });
    if (names.length === 0) return null;
    var text = names.slice(0, VM_NAMES_SHOWN).join(", ");
    return names.length > VM_NAMES_SHOWN ? text + ", …" : text;
  }

  // A button of an order under way is busy: it keeps the focus and ignores presses.
  function hostButton(label, className, glyph, title, disabled, busy, onClick) {
    var btn = K.button(label, className, onClick, glyph);
    btn.title = title;
    btn.disabled = disabled;
    K.setBusy(btn, !disabled && busy);
    return btn;
  }

  function hostCard(h, a, isContained, stale) {
    var card = K.el("li", null, "host");
    if (isContained) card.classList.add("is-contained");
    if (h.approved !== true) card.classList.add("is-pending");

    var head = K.el("div", null, "host-head");
    var title = K.el("div", null, "host-title");
    title.appendChild(K.el("span", hostLabel(h), "host-name"));
    title.appendChild(K.el("code", h.fingerprint, "fp"));
    head.appendChild(title);
    head.appendChild(stateChip(h, isContained));
    card.appendChild(head);

    var ids = K.el("dl", null, "ids");
    ids.appendChild(idRow(t("hosts.ip"), h.address, false, null));
    ids.appendChild(idRow(t("hosts.mac"), h.mac ? h.mac : t("hosts.macNone"), !h.mac, t("hosts.macTitle")));
    ids.appendChild(idRow(t("hosts.hwid"), h.hwid ? K.shortHwid(h.hwid) : t("hosts.hwidNone"), !h.hwid,
      h.hwid ? t("hosts.hwidTitle", { hwid: h.hwid }) : null));
    card.appendChild(ids);

    var conflict = typeof h.conflict === "string" && h.conflict !== "";
    if (conflict) card.appendChild(note("alert", conflictText(h.conflict), "warn bad"));
    var vms = vmNames(h.nics);
    if (vms !== null) card.appendChild(note("net", t("hosts.vm", { names: vms }), "warn"));

    card.appendChild(K.el("p", hostStats(h, a), "meta"));

    var connected = h.connected === true;
    var actions = K.el("div", null, "host-actions");
    var identifying = S.identifying.get(hostKey(h));
    var ordering = S.ordering.get(hostKey(h));
    var identify = hostButton(identifying === "sent" ? t("common.sent") : t("hosts.identify"), "pill ghost", "eye",
      t("hosts.identifyTitle"), stale || !connected, Boolean(identifying), function () {
        identifyHost(h);
      });
    actions.appendChild(identify);
    if (h.approved !== true) {
      actions.appendChild(hostButton(t("hosts.approve"), "pill primary", "approve", t("hosts.approveTitle"),
        stale || !connected || conflict, ordering === "approve_host", function () {
          approveHost(h);
        }));
    }
    if (isContained) {
      actions.appendChild(hostButton(t("hosts.release"), "pill primary", "release", t("hosts.releaseTitle"), stale,
        ordering === "release_host", function () {
          releaseHost(h);
        }));
    }
    card.appendChild(actions);
    return card;
  }

  // The button's state lives in S.identifying, so a redraw shows it too.
  function hostStats(h, a) {
    return t("hosts.stats", {
      os: h.os === undefined || h.os === null ? "" : h.os,
      calls: String(a.calls),
      denied: String(a.denied),
      time: K.ago(h.last_seen_ms)
    });
  }

  function identifyHost(h) {
    var key = hostKey(h);
    if (S.identifying.has(key)) return Promise.resolve();
    var gen = S.coreGen;
    var mark = function (value) {
      if (gen !== S.coreGen) return;
      if (value) S.identifying.set(key, value);
      else S.identifying.delete(key);
      withBase(renderHosts)();
    };
    mark("busy");
    return S.invoke("identify_host", { host: h.id }).then(function () {
      if (gen !== S.coreGen) return;
      K.toast(t("hosts.identified", { host: hostLabel(h), fp: h.fingerprint }), "info", IDENTIFY_TOAST_MS);
      mark("sent");
    }, function (err) {
      if (gen !== S.coreGen) return;
      K.toast(friendlyError(err), "error");
    }).then(function () {
      setTimeout(function () {
        mark(null);
      }, IDENTIFY_RESET_MS);
    });
  }

  function hostFacts(h) {
    var box = K.el("div", null, "sheet-facts");
    box.appendChild(K.el("code", h.fingerprint, "bigcode-sm"));
    var facts = K.el("dl", null, "kv compact");
    [
      [t("hosts.ip"), h.address],
      [t("hosts.mac"), h.mac ? h.mac : t("hosts.macNone")],
      [t("hosts.hwid"), h.hwid ? K.shortHwid(h.hwid) : t("hosts.hwidNone")]
    ].forEach(function (pair) {
      var row = K.el("div");
      row.appendChild(K.el("dt", pair[0]));
      row.appendChild(K.el("dd", pair[1]));
      facts.appendChild(row);
    });
    box.appendChild(facts);
    return box;
  }

  // A signed order on one machine: asked for in a sheet, told by a toast,
  // followed by a poll whatever its outcome. While it runs, its button is busy.
  function hostOrder(h, sheet, command, args, done) {
    var key = hostKey(h);
    if (S.ordering.has(key)) return Promise.resolve();
    return K.confirmSheet(sheet).then(function (confirmed) {
      if (!confirmed || S.ordering.has(key)) return;
      var gen = S.coreGen;
      var busy = function (on) {
        if (gen !== S.coreGen) return;
        if (on) S.ordering.set(key, command);
        else S.ordering.delete(key);
        withBase(renderHosts)();
      };
      busy(true);
      var call = new Promise(function (resolve) {
        resolve(S.invoke(command, args));
      });
      return call.then(function () {
        K.toast(done(), "info");
      }, function (err) {
        K.toast(friendlyError(err), "error");
      }).then(function () {
        busy(false);
        refresh();
      });
    });
  }

  function approveHost(h) {
    var name = hostLabel(h);
    return hostOrder(h, {
      title: t("approve.title", { host: name }),
      nodes: [hostFacts(h), K.el("p", t("approve.text"), "sheet-text"), K.el("p", t("approve.sign"), "sheet-text muted")],
      confirmLabel: t("approve.confirm"),
      icon: "approve"
    }, "approve_host", { host: h.id, hwid: h.hwid ? h.hwid : "" }, function () {
      return t("approve.done", { host: name });
    });
  }

  function releaseHost(h) {
    var name = hostLabel(h);
    return hostOrder(h, {
      title: t("release.title", { host: name }),
      nodes: [hostFacts(h)],
      text: t("release.text"),
      confirmLabel: t("release.confirm"),
      icon: "release"
    }, "release_host", { host: h.address }, function () {
      return t("release.done", { host: name });
    });
  }

  // ---- Events ----

  var OUTCOME_VERDICTS = ["allow", "ask", "deny"];

  function present(value) {
    return value !== undefined && value !== null && value !== "";
  }

  // Text of a value that came from the network; structured values as JSON.
  function textOf(value) {
    return value !== null && typeof value === "object" ? K.pretty(value) : String(value);
  }

  function kindLabel(kind) {
    var key = "kind." + kind;
    if (i18n.has(key)) return t(key);
    return present(kind) ? String(kind) : "";
  }

  function outcomeChip(e) {
    if (containFailed(e)) return K.chip("alert", t("verdict.containFailed"));
    if (e.kind === "containment") return K.chip("contain", t("verdict.contain"));
    if (e.kind === "decision" && OUTCOME_VERDICTS.indexOf(e.decision) !== -1) {
      return K.chip(e.decision, t("verdict." + e.decision));
    }
    if (e.kind === "alert") return K.chip("alert", t("kind.alert"));
    return K.chip("neutral", kindLabel(e.kind));
  }

  function outcomeCell(e) {
    var cell = K.el("span", null, "e-chip");
    cell.appendChild(outcomeChip(e));
    return cell;
  }

  function eventMain(e) {
    var main = K.el("span", null, "e-main");
    if (present(e.tool)) main.appendChild(K.el("code", textOf(e.tool), "e-tool"));
    var detail = present(e.rule) ? e.rule : e.reason;
    if (present(detail)) main.appendChild(K.el("span", textOf(detail), "e-rule"));
    else if (!present(e.tool)) main.appendChild(K.el("span", kindLabel(e.kind), "e-rule"));
    return main;
  }

  function eventRow(e, hosts, compact) {
    var item = K.el("li");
    var row = K.el("button", null, compact ? "event-row compact" : "event-row");
    row.type = "button";
    row.appendChild(K.el("span", K.time(e.timestamp_ms, true), "e-time"));
    row.appendChild(outcomeCell(e));
    row.appendChild(eventMain(e));
    row.appendChild(K.el("span", hostName(hosts, e.host), "e-host"));
    if (!compact) row.appendChild(present(e.severity) ? K.severity(e.severity) : K.el("span", null, "sev none"));
    // Through listen: a row patched in place by a poll opens its new data.
    K.listen(row, "click", function () {
      eventSheet(e, hosts);
    });
    item.appendChild(row);
    return item;
  }

  // A fact list of [label, value] or [label, value, mono]; empty values leave no row.
  function kv(pairs) {
    var facts = K.el("dl", null, "kv");
    pairs.forEach(function (pair) {
      var value = pair[1];
      if (!present(value)) return;
      var row = K.el("div");
      var dd = K.el("dd");
      row.appendChild(K.el("dt", pair[0]));
      if (value instanceof Node) dd.appendChild(value);
      else if (pair[2] === true) dd.appendChild(K.el("code", textOf(value)));
      else dd.appendChild(document.createTextNode(textOf(value)));
      row.appendChild(dd);
      facts.appendChild(row);
    });
    return facts;
  }

  function eventSheet(e, hosts) {
    var machine = null;
    if (present(e.host)) {
      var name = hostName(hosts, e.host);
      machine = name === e.host ? e.host : name + " (" + e.host + ")";
    }
    var facts = kv([
      [t("ev.time"), K.dateTime(e.timestamp_ms)],
      [t("ev.kind"), kindLabel(e.kind)],
      [t("ev.result"), outcomeChip(e)],
      [t("ev.host"), machine],
      [t("ev.session"), e.session, true],
      [t("ev.tool"), e.tool, true],
      [t("ev.rule"), e.rule, true],
      [t("ev.sev"), present(e.severity) ? K.severity(e.severity) : null],
      [t("ev.reason"), e.reason]
    ]);
    return K.sheet({
      title: t("ev.title", { seq: e.seq }),
      body: [facts, K.el("p", t("ev.seal"), "sheet-text muted")],
      actions: [{ label: t("a11y.close"), kind: "ghost", value: true }]
    });
  }

  function outcomePasses(e, outcome) {
    if (outcome === "") return true;
    if (outcome === "containment" || outcome === "alert") return e.kind === outcome;
    return e.decision === outcome;
  }

  function textPasses(e, hosts, needle) {
    if (needle === "") return true;
    return [e.host, hostName(hosts, e.host), e.session, e.tool, e.rule, e.reason].some(function (field) {
      return present(field) && textOf(field).toLowerCase().indexOf(needle) !== -1;
    });
  }

  // The count line: shown of matching, and from when, if the events handed begin inside the range.
  function eventsCount(base, shown, matching) {
    var since = countedSince(base);
    var vars = { n: shown, total: matching, time: since === null ? null : K.time(since) };
    if (shown < matching) return t(since === null ? "events.countCapped" : "events.countCappedSince", vars);
    if (matching === 0) return "";
    return since === null ? t("events.count", vars) : t("events.countSince", vars);
  }

  function renderEvents(base) {
    var unreadEvents = markUnread($("event-list"), "events", base);
    var outcome = $("f-outcome").value;
    var sev = $("f-severity").value;
    var needle = $("f-text").value.trim().toLowerCase();
    var hosts = list(base.hosts);
    var matching = inRange(base.events).filter(function (e) {
      return outcomePasses(e, outcome) && (sev === "" || e.severity === sev) && textPasses(e, hosts, needle);
    });
    if (!S.eventLimit) S.eventLimit = EVENT_STEP;

    var rows = matching.slice(Math.max(0, matching.length - S.eventLimit)).reverse();
    var left = matching.length - rows.length;
    var more = $("events-more");
    K.setHidden(more, left === 0);
    K.setText(more, left > 0 ? t("events.more", { n: Math.min(EVENT_STEP, left) }) : "");

    var listNode = $("event-list");
    repeatEvents(listNode, rows, hosts, false, { heading: $("screen-title") });
    K.setHidden($("events-empty"), rows.length > 0 || (unreadEvents && unreadEvents.at === null));

    K.setText($("events-count"), eventsCount(base, rows.length, matching.length));
  }

  // ---- Record ----

  var hasOwn = Object.prototype.hasOwnProperty;

  function isRecord(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  }

  function field(value, name) {
    return isRecord(value) ? value[name] : undefined;
  }

  function verdictChip(verdict) {
    return OUTCOME_VERDICTS.indexOf(verdict) !== -1 ? K.chip(verdict, t("verdict." + verdict)) : null;
  }

  function renderIntegrity(base) {
    var identity;
    if (base.paired_here !== true) identity = K.chip("neutral", t("integrity.notPaired"));
    else if (base.identity_matches === false) identity = K.chip("deny", t("integrity.differs"));
    else identity = K.chip("allow", t("integrity.matches"));
    K.fill($("identity-chip"), [identity]);

    var signed = field(base.status, "last_signed_seq");
    var seq = present(signed) ? signed : t("common.none");
    var unread = markUnread($("heads"), "heads", base);
    var sum = t("integrity.sumNone");
    if (base.heads_whole === false && base.heads_total) sum = t("integrity.sumLast", { n: base.heads_total, seq: seq });
    else if (base.heads_total) sum = tn("integrity.sum", base.heads_total, { seq: seq });
    // Nothing was ever read: no claim that there are no heads.
    if (unread && unread.at === null) sum = "";
    K.setText($("integrity-sum"), sum);

    var heads = list(base.heads).slice().reverse();
    var listed = S.headsExpanded ? heads : heads.slice(0, HEADS_DEFAULT);
    K.repeat($("heads"), listed, {
      key: function (h) {
        return h.seq;
      },
      sig: JSON.stringify,
      build: headItem,
      heading: $("h-integrity")
    });

    var more = $("heads-more");
    K.setHidden(more, heads.length <= HEADS_DEFAULT);
    K.setText(more, S.headsExpanded ? t("integrity.less") : t("integrity.more", { n: heads.length }));
  }

  function headItem(h) {
    var item = K.el("li");
    item.appendChild(h.valid === true ? K.chip("allow", t("head.verified")) : K.chip("deny", t("head.invalid")));
    item.appendChild(K.el("span", "#" + h.seq, "seq"));
    var hash = K.el("code", h.head, "hash");
    hash.title = present(h.head) ? String(h.head) : "";
    item.appendChild(hash);
    item.appendChild(K.el("time", K.time(h.timestamp_ms, true)));
    return item;
  }

  function refreshRecordButton() {
    K.setButtonLabel($("open-record"), S.record ? t("record.reopen") : t("record.open"));
  }

  function recordFailed(err) {
    var status = $("record-status");
    S.record = null;
    K.setText(status, t("record.failedOpen") + ": " + friendlyError(errorText(err)));
    status.dataset.kind = "bad";
    stopRecordList();
    K.repeat($("record-list"), [], { key: String, heading: $("h-record") });
    K.setHidden($("record-tools"), true);
  }

  // The record view as before any opening: nothing of a former Core.
  function clearRecord() {
    var status = $("record-status");
    status.replaceChildren();
    delete status.dataset.kind;
    stopRecordList();
    K.repeat($("record-list"), [], { key: String, heading: $("h-record") });
    K.setHidden($("record-tools"), true);
    K.setText($("record-count"), "");
    refreshRecordButton();
  }

  function openRecord() {
    if (S.recordBusy) return Promise.resolve();
    S.recordBusy = true;
    var gen = S.coreGen;
    var button = $("open-record");
    // The button is busy while the record opens: it keeps the focus and ignores presses.
    K.setBusy(button, true);
    K.setText($("record-status"), t("record.opening"));
    // A call that throws instead of rejecting fails the same way.
    var call = new Promise(function (resolve) {
      resolve(S.invoke("open_record", {}));
    });
    return call
      .then(function (view) {
        if (gen !== S.coreGen) return;
        if (!isRecord(view)) throw new Error("unexpected answer: " + K.pretty(view));
        S.record = view;
        S.recordBusy = false;
        renderRecord();
      })
      .catch(function (err) {
        if (gen === S.coreGen) recordFailed(err);
      })
      .then(function () {
        S.recordBusy = false;
        K.setBusy(button, false);
        refreshRecordButton();
      });
  }

  function recordKindLabel(kind) {
    var key = "rk." + kind;
    if (i18n.has(key)) return t(key);
    return present(kind) ? String(kind) : "";
  }

  // The verdict names what it covers: the events up to the signed head whose
  // signatures verify, not those the Core sent after it.
  function renderRecordStatus(record, covered) {
    var status = $("record-status");
    var verified = record.verified === true;
    var text = t("record.failed");
    if (verified) text = t("record.verified") + " · " + covered;
    else if (record.head_valid === false) text = t("record.headInvalid");
    K.setAttr(status, "data-kind", verified ? "good" : "bad");
    K.fill(status, [K.icon(verified ? "check" : "alert"), K.el("span", text)]);
  }

  // The events the verified head covers: the first `covered` of the record.
  function coveredCount(record, events) {
    if (record.verified !== true) return 0;
    var n = Number(record.covered);
    return Number.isInteger(n) && n >= 0 ? Math.min(n, events.length) : events.length;
  }

  function renderRecord() {
    if (!S.record) return;
    var events = list(S.record.events);
    var covered = coveredCount(S.record, events);
    // While a new open is under way its status line stays.
    if (S.recordBusy) K.setText($("record-status"), t("record.opening"));
    else renderRecordStatus(S.record, covered);
    refreshRecordButton();

    var kinds = [];
    events.forEach(function (e) {
      if (kinds.indexOf(e.kind) === -1) kinds.push(e.kind);
    });
    var select = $("r-kind");
    var chosen = select.value;
    var options = [K.el("option", t("record.allKinds"))];
    options[0].value = "";
    kinds.forEach(function (kind) {
      var option = K.el("option", recordKindLabel(kind));
      option.value = present(kind) ? String(kind) : "";
      options.push(option);
    });
    K.fill(select, options);
    var value = kinds.indexOf(chosen) !== -1 ? chosen : "";
    if (select.value !== value) select.value = value;
    K.setHidden($("record-tools"), events.length === 0);

    var of = function (e) {
      return select.value === "" || e.kind === select.value;
    };
    // Events past a verified head stand apart, above those it covers.
    var apart = S.record.verified === true && covered < events.length;
    var later = apart ? events.slice(covered).filter(of).reverse() : [];
    var rows = (apart ? events.slice(0, covered) : events).filter(of).reverse();
    K.setText($("record-count"), events.length ? t("record.count", { n: later.length + rows.length, total: events.length }) : "");
    if (later.length > 0) {
      rows = [{ apart: "later", n: later.length }].concat(later.map(function (e) {
        return { later: e };
      }), [{ apart: "covered", seq: covered - 1 }], rows);
    }
    drawRecordList(rows, events.length === 0);
  }

  // ---- Record list, windowed ----

  // A long record keeps in the document only the entries near the view, and
  // the one that holds the focus; the list's padding above and below stands
  // for the others, from the heights their entries were measured at (a drawn
  // entry's height for those never drawn). Any scroll position, the end
  // included, costs what a screenful costs. Every row tells its place in the
  // whole list (aria-posinset of aria-setsize).
  // Pixels drawn past the view above and below; the height taken for an
  // entry before any was measured.
  var RECORD_AROUND = 800;
  var RECORD_GUESS = 52;
  // The list drawn: { rows, keys, index (key to row), heights, guess, at (row tops), width }.
  var recordWin = null;
  // Entries by key, with what each was drawn from: those in the document, and
  // those opened by the owner, which keep their body when they scroll away.
  var recordNodes = new Map();
  var recordFrame = 0;
  var recordSizes = null;

  function rowKey(row) {
    if (row.apart) return "apart-" + row.apart;
    return row.later ? row.later.seq : row.seq;
  }

  function rowSig(row) {
    return i18n.lang() + "|" + JSON.stringify(row);
  }

  function rowBuild(row) {
    if (row.apart) {
      var text = row.apart === "later" ? tn("record.later", row.n) : t("record.covered", { seq: row.seq });
      return K.el("li", text, "rec-apart");
    }
    if (!row.later) return recordEntry(row);
    var item = recordEntry(row.later);
    item.className = "later";
    return item;
  }

  // A redraw shows every entry closed, body unbuilt.
  function closeEntry(node) {
    var entry = node.firstChild;
    if (!entry || entry.nodeName !== "DETAILS") return;
    entry.open = false;
    var body = entry.querySelector(":scope > .rec-body");
    if (body) body.remove();
  }

  function keptOpen(node) {
    var entry = node.firstChild;
    return !!entry && entry.nodeName === "DETAILS" && (entry.open || !!entry.querySelector(":scope > .rec-body"));
  }

  // The row of the list that holds the focus, or null.
  function focusedRow(box) {
    var node = document.activeElement;
    if (!node || node === box || !box.contains(node)) return null;
    while (node.parentNode !== box) node = node.parentNode;
    return node;
  }

  function stopRecordList() {
    recordWin = null;
    recordNodes = new Map();
    var box = $("record-list");
    box.style.paddingTop = "";
    box.style.paddingBottom = "";
  }

  function drawRecordList(rows, empty) {
    var box = $("record-list");
    var had = focusedRow(box);
    if (rows.length === 0) {
      stopRecordList();
      K.fill(box, empty ? [K.el("li", t("record.empty"), "muted")] : []);
      if (had) K.focusHeading($("h-record"));
      return;
    }
    wireRecordList(box);
    var keys = [];
    var index = new Map();
    rows.forEach(function (row, i) {
      var base = String(rowKey(row));
      var key = base;
      for (var n = 2; index.has(key); n++) key = base + "\u0000" + n;
      index.set(key, i);
      keys.push(key);
    });
    // An entry that stays takes its node again, closed (patched where it
    // changed, so that the focus stays on it); the others go.
    var kept = new Map();
    recordNodes.forEach(function (held, key) {
      if (!index.has(key)) return;
      closeEntry(held.node);
      kept.set(key, held);
    });
    recordNodes = kept;
    var guess = recordWin ? recordWin.guess : RECORD_GUESS;
    recordWin = { rows: rows, keys: keys, index: index, heights: new Float64Array(rows.length), guess: guess, at: null, width: box.clientWidth };
    placeRecordList();
    if (had && !focusedRow(box)) K.focusHeading($("h-record"));
  }

  function wireRecordList(box) {
    if (recordSizes) return;
    var later = function () {
      if (!recordFrame && recordWin) recordFrame = requestAnimationFrame(placeRecordList);
    };
    window.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    // An entry opened or closed, the view shown again, a new width.
    recordSizes = new ResizeObserver(later);
    recordSizes.observe(box);
    // A key pressed on an entry scrolled out of the window brings it back
    // first, so that Tab and the arrows go on from its neighbours.
    box.addEventListener("keydown", function () {
      var row = focusedRow(box);
      if (!row || !row.classList.contains("held")) return;
      K.reveal(document.activeElement);
      placeRecordList();
    }, true);
  }

  // The top of every row and the end of the last, in the list's own space.
  function rowTops(win) {
    if (win.at) return win.at;
    var at = new Float64Array(win.rows.length + 1);
    for (var i = 0; i < win.rows.length; i++) at[i + 1] = at[i] + (win.heights[i] || win.guess);
    win.at = at;
    return at;
  }

  // The first row whose bottom is below y.
  function rowAt(at, y) {
    var lo = 0;
    var hi = at.length - 1;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (at[mid + 1] > y) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  function placeRecordList() {
    if (recordFrame) cancelAnimationFrame(recordFrame);
    recordFrame = 0;
    var win = recordWin;
    var box = $("record-list");
    if (!win) return;
    var n = win.rows.length;
    var shown = box.getClientRects().length > 0;
    if (shown && box.clientWidth !== win.width) {
      win.width = box.clientWidth;
      win.heights.fill(0);
      win.at = null;
    }
    var at = rowTops(win);
    var top = shown ? box.getBoundingClientRect().top + (parseFloat(getComputedStyle(box).borderTopWidth) || 0) : 0;
    var start = rowAt(at, -top - RECORD_AROUND);
    var end = Math.min(n, rowAt(at, window.innerHeight - top + RECORD_AROUND) + 1);
    if (start >= n) start = Math.max(0, n - 1);
    var held = focusedRow(box);
    var heldAt = held && held.zelkKey !== undefined ? win.index.get(held.zelkKey) : undefined;
    if (heldAt === undefined || (recordNodes.get(held.zelkKey) || {}).node !== held) held = null;

    var nodes = [];
    var nodeOf = function (i) {
      var key = win.keys[i];
      var sig = rowSig(win.rows[i]);
      var old = recordNodes.get(key);
      var node = old ? old.node : rowBuild(win.rows[i]);
      if (old && old.sig !== sig) node = old.node.parentNode ? K.patch(old.node, rowBuild(win.rows[i])) : rowBuild(win.rows[i]);
      if (!old || old.node !== node || old.sig !== sig) recordNodes.set(key, { node: node, sig: sig });
      node.zelkKey = key;
      node.setAttribute("aria-posinset", String(i + 1));
      node.setAttribute("aria-setsize", String(n));
      return node;
    };
    if (held && heldAt < start) nodes.push(nodeOf(heldAt));
    for (var i = start; i < end; i++) nodes.push(nodeOf(i));
    if (held && heldAt >= end) nodes.push(nodeOf(heldAt));
    var within = new Set(nodes);
    nodes.forEach(function (node) {
      var apart = node === held && (heldAt < start || heldAt >= end);
      node.classList.toggle("held", apart);
      node.style.top = apart ? at[heldAt] + "px" : "";
    });
    K.arrange(box, nodes);
    recordNodes.forEach(function (entry, key) {
      if (!within.has(entry.node) && !keptOpen(entry.node)) recordNodes.delete(key);
    });
    box.style.paddingTop = at[start] + "px";
    box.style.paddingBottom = at[n] - at[end] + "px";
    if (!shown) return;

    // The rows drawn, measured: a height that changed moves the rows below.
    var moved = false;
    for (var r = start; r < end; r++) {
      var node = recordNodes.get(win.keys[r]).node;
      var h = node.getBoundingClientRect().height;
      if (!node.classList.contains("rec-apart") && !keptOpen(node)) win.guess = h;
      if (Math.abs(h - (win.heights[r] || 0)) > 0.5) {
        win.heights[r] = h;
        moved = true;
      }
    }
    if (moved) {
      win.at = null;
      at = rowTops(win);
      box.style.paddingBottom = at[n] - at[end] + "px";
      if (held && (heldAt < start || heldAt >= end)) held.style.top = at[heldAt] + "px";
      // Rows the guess placed wrongly may now be in view, or out of it.
      var bottom = rowAt(at, window.innerHeight - top + RECORD_AROUND) + 1;
      if (Math.min(n, bottom) !== end) recordFrame = requestAnimationFrame(placeRecordList);
    }
  }

  function recordEntry(e) {
    var item = K.el("li");
    var entry = K.el("details", null, "rec");
    var summary = K.el("summary");
    var content = e.content;
    var tool = field(field(content, "call"), "tool");
    summary.appendChild(K.el("span", "#" + e.seq, "seq"));
    summary.appendChild(K.el("span", recordKindLabel(e.kind), "rk"));
    summary.appendChild(K.el("span", typeof tool === "string" ? tool : "", "rtool"));
    summary.appendChild(verdictChip(field(field(content, "decision"), "decision")) || K.el("span"));
    summary.appendChild(K.el("time", K.time(e.timestamp_ms, true)));
    summary.appendChild(K.icon("chevron", "caret"));
    entry.appendChild(summary);
    // The body is built on the first opening and kept.
    K.listen(entry, "toggle", function () {
      if (!this.open || this.querySelector(":scope > .rec-body")) return;
      this.appendChild(recordBody(e));
    });
    item.appendChild(entry);
    return item;
  }

  function section(title, content) {
    var node = K.el("section", null, "rec-sec");
    node.appendChild(K.el("h4", title));
    (Array.isArray(content) ? content : [content]).forEach(function (part) {
      if (part) node.appendChild(part);
    });
    return node;
  }

  function jsonBlock(value) {
    return K.el("pre", K.pretty(value), "json");
  }

  function decisionBody(content) {
    var call = content.call;
    var parts = [section(t("rec.call"), kv([
      [t("rec.tool"), field(call, "tool"), true],
      [t("rec.cwd"), field(call, "cwd"), true],
      [t("rec.session"), field(call, "session"), true],
      [t("rec.host"), field(call, "host"), true],
      [t("rec.callId"), field(call, "call_id"), true]
    ]))];
    if (isRecord(call) && hasOwn.call(call, "args")) parts.push(section(t("rec.args"), jsonBlock(call.args)));

    var decision = content.decision;
    var reason = field(decision, "reason");
    parts.push(section(t("rec.decision"), [
      verdictChip(field(decision, "decision")),
      present(reason) ? K.el("p", textOf(reason), "sheet-text") : null
    ]));

    var findings = K.el("ul", null, "findings");
    if (!Array.isArray(content.findings) || content.findings.length === 0) {
      findings.appendChild(K.el("li", t("rec.noFindings"), "muted"));
    } else {
      content.findings.forEach(function (finding) {
        var item = K.el("li");
        var sev = field(finding, "severity");
        var rule = field(finding, "rule");
        var why = field(finding, "reason");
        item.appendChild(K.severity(present(sev) ? String(sev) : null));
        item.appendChild(K.el("code", present(rule) ? textOf(rule) : ""));
        item.appendChild(K.el("span", present(why) ? textOf(why) : ""));
        findings.appendChild(item);
      });
    }
    parts.push(section(t("rec.findings"), findings));
    parts.push(section(t("rec.contain"), content.contain
      ? K.chip("contain", t("rec.containYes"))
      : K.chip("neutral", t("rec.containNo"))));
    return parts;
  }

  function genericBody(content) {
    var scalars = [];
    var nested = [];
    Object.keys(content).forEach(function (key) {
      var value = content[key];
      if (value === null || typeof value !== "object") scalars.push([key, value === null ? t("common.none") : value, true]);
      else nested.push(section(key, jsonBlock(value)));
    });
    return (scalars.length ? [section(t("rec.fields"), kv(scalars))] : []).concat(nested);
  }

  function recordBody(e) {
    var body = K.el("div", null, "rec-body");
    var content = e.content;
    if (content === undefined || content === null) {
      body.appendChild(K.el("p", t("record.noContent"), "muted"));
      return body;
    }
    var parts;
    if (e.kind === "Decision" && isRecord(content) && content.call) parts = decisionBody(content);
    else if (isRecord(content)) parts = genericBody(content);
    else parts = [jsonBlock(content)];
    var raw = K.el("details", null, "raw");
    raw.appendChild(K.el("summary", t("record.raw")));
    raw.appendChild(jsonBlock(content));
    parts.concat([raw]).forEach(function (part) {
      body.appendChild(part);
    });
    return body;
  }

  // ---- Settings ----

  var DEFAULT_THRESHOLDS = Object.freeze({ ask_from: "medium", deny_from: "high" });
  var SEV_RANK = Object.freeze({ low: 0, medium: 1, high: 2, critical: 3 });
  var FW_NOTES = Object.freeze({ dry_run: "cfg.fwDryNote", mikrotik: "cfg.fwMikrotikNote", openwrt: "cfg.fwOpenwrtNote" });

  // The theme chosen in this page's life; it holds when storage refuses the write.
  var themeChoice = null;

  function storedTheme() {
    return themeChoice !== null ? themeChoice : K.store.get("zelk.theme", "auto");
  }

  function isSeverity(sev) {
    return typeof sev === "string" && Object.prototype.hasOwnProperty.call(SEV_RANK, sev);
  }

  function renderSettings(base) {
    var st = base && base.status ? base.status : {};
    var core = S.info && S.info.core ? S.info.core : null;
    K.setText($("set-core-name"), st.name ? st.name : core && core.name ? core.name : t("core.default"));
    K.setText($("set-core-fp"), core ? core.fingerprint : t("common.none"));
    K.setText($("set-firewall"), st.firewall ? st.firewall : t("settings.fwNone"));
    K.setText($("set-thresholds"), thresholdsText(st.thresholds));
    K.setText($("set-events"), typeof st.events === "number" ? K.number(st.events) : t("common.none"));
    K.setText($("device-fp"), S.info ? S.info.device_fingerprint : t("common.none"));
    K.setText($("version"), S.info ? "v" + S.info.version : "");
    syncSegments();
  }

  function pressOnly(selector, isPressed) {
    document.querySelectorAll(selector).forEach(function (node) {
      K.setAttr(node, "aria-pressed", isPressed(node) ? "true" : "false");
    });
  }

  function syncSegments() {
    var theme = storedTheme();
    var language = i18n.lang();
    pressOnly("#theme-seg [data-theme-choice]", function (node) {
      return node.dataset.themeChoice === theme;
    });
    pressOnly("#lang-seg [data-lang-choice]", function (node) {
      return node.dataset.langChoice === language;
    });
    pressOnly("#range [data-min]", function (node) {
      return Number(node.dataset.min) === S.rangeMin;
    });
  }

  function applyTheme() {
    var theme = storedTheme();
    if (theme === "auto") {
      var dark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
      theme = dark && dark.matches ? "dark" : "light";
    }
    document.documentElement.dataset.theme = theme;
  }

  function chooseTheme(choice) {
    themeChoice = choice;
    K.store.set("zelk.theme", choice);
    applyTheme();
    syncSegments();
  }

  // One fact of the Core's status: from the current result, else the last good one.
  function statusFact(name) {
    if (S.data && S.data.status && S.data.status[name]) return S.data.status[name];
    if (S.lastGood && S.lastGood.status && S.lastGood.status[name]) return S.lastGood.status[name];
    return null;
  }

  function activeThresholds() {
    return statusFact("thresholds") || DEFAULT_THRESHOLDS;
  }

  // The Core's label of its firewall ("mikrotik https://192.168.88.1", "dry-run") as
  // the form's kind and router address; null when it names no kind the form offers.
  function firewallShown(label) {
    if (typeof label !== "string") return null;
    var words = label.trim().split(/\s+/);
    var kind = words[0].toLowerCase().replace("-", "_");
    if (!Object.prototype.hasOwnProperty.call(FW_NOTES, kind)) return null;
    var url = kind !== "dry_run" && /^https?:\/\//i.test(words[1] || "") ? words[1] : "";
    return { kind: kind, url: url };
  }

  function sevLabel(sev) {
    if (sev === "critical") return t("cfg.denyCriticalOnly");
    if (sev === "low" || sev === "medium" || sev === "high") return t("sev." + sev);
    return t("sev.high");
  }

  function thresholdsText(th) {
    var v = th && typeof th === "object" ? th : DEFAULT_THRESHOLDS;
    return t("settings.thresholdsValue", { ask: sevLabel(v.ask_from), deny: sevLabel(v.deny_from) });
  }

  // Builds a fresh configuration form; the caller puts it into the page.
  // Options: name, thresholds, firewall (the Core's label of its back end; the form
  // opens on it, and on no kind at all when it is missing or unknown), submitLabel,
  // skipLabel, onSaved(name), onSkip().
  function configForm(options) {
    var opts = options || {};
    var form = $("tpl-config").content.querySelector("form").cloneNode(true);
    apply(form);
    var field = function (name) {
      return form.elements.namedItem(name);
    };
    var value = function (name) {
      return field(name).value;
    };
    var submit = form.querySelector("[data-submit]");
    var skip = form.querySelector("[data-skip]");
    var errorLine = form.querySelector(".form-error");

    field("name").value = opts.name ? opts.name : "";
    var th = opts.thresholds ? opts.thresholds : DEFAULT_THRESHOLDS;
    field("ask").value = isSeverity(th.ask_from) && th.ask_from !== "critical" ? th.ask_from : "medium";
    field("deny").value = isSeverity(th.deny_from) ? th.deny_from : "high";

    // A save sends no other back end than the one shown unless the owner picks it.
    var current = firewallShown(opts.firewall);
    if (current) {
      field("fw").value = current.kind;
      field("url").value = current.url;
    } else {
      var unknown = K.el("option", t("cfg.fwUnknown"));
      unknown.value = "";
      field("fw").prepend(unknown);
      field("fw").value = "";
    }
    var noteKey = function (kind) {
      if (!kind) return "cfg.fwUnknownNote";
      if (kind === "dry_run" && current && current.kind !== "dry_run") return "cfg.fwOffNote";
      return FW_NOTES[kind];
    };
    var syncFirewall = function () {
      var kind = value("fw");
      K.setHidden(form.querySelector(".router"), kind === "dry_run" || !kind);
      form.querySelectorAll("[data-only]").forEach(function (node) {
        K.setHidden(node, node.dataset.only !== kind);
      });
      K.setText(form.querySelector("[data-fw-note]"), t(noteKey(kind)));
    };
    syncFirewall();
    field("fw").addEventListener("change", syncFirewall);

    K.setText(submit, opts.submitLabel ? opts.submitLabel : "");
    if (opts.skipLabel) {
      K.setText(skip, opts.skipLabel);
      K.setHidden(skip, false);
      skip.addEventListener("click", function () {
        field("password").value = "";
        if (opts.onSkip) opts.onSkip();
      });
    }

    var showError = function (text) {
      K.setText(errorLine, text);
      K.setHidden(errorLine, !text);
    };
    var refuse = function (key, name) {
      showError(t(key));
      field(name).focus();
    };

    var saving = false;
    var save = function () {
      if (saving) return;
      showError("");
      var name = value("name").trim();
      if (!name) return refuse("cfg.needName", "name");

      var kind = value("fw");
      if (!kind) return refuse("cfg.needFirewall", "fw");
      var firewall = { kind: kind };
      if (kind === "mikrotik" || kind === "openwrt") {
        var url = value("url").trim();
        var user = value("user").trim();
        if (!url || !user) return refuse("cfg.needRouter", url ? "user" : "url");
        // The Core is sent the whole back end: a router without its secret would stop containing.
        if (!value("password")) return refuse("cfg.needPassword", "password");
        firewall = {
          kind: kind,
          url: url,
          user: user,
          password: value("password"),
          cert_sha256: value("cert").trim() || null
        };
        if (kind === "mikrotik") firewall.list = value("list").trim() || null;
      }

      var thresholds = { ask_from: value("ask"), deny_from: value("deny") };
      if (SEV_RANK[thresholds.ask_from] > SEV_RANK[thresholds.deny_from]) return refuse("cfg.badThresholds", "ask");

      saving = true;
      var former = submit.textContent;
      submit.disabled = true;
      K.setText(submit, t("cfg.saving"));
      Promise.resolve()
        .then(function () {
          return S.invoke("configure_core", { name: name, firewall: firewall, thresholds: thresholds });
        })
        .then(function (saved) {
          field("password").value = "";
          return opts.onSaved ? opts.onSaved(saved) : undefined;
        })
        .catch(function (err) {
          // A form that has left the page shows its failure as a toast.
          if (form.isConnected) showError(friendlyError(err));
          else K.toast(friendlyError(err), "error");
        })
        .then(function () {
          saving = false;
          submit.disabled = false;
          K.setText(submit, former);
        });
    };
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      save();
    });
    return form;
  }

  // A form that leaves the page takes no router secret with it.
  function dropForm(form) {
    form.elements.namedItem("password").value = "";
    form.remove();
  }

  function reconfigure() {
    var shown = null;
    var remembered = S.info && S.info.core && S.info.core.name ? S.info.core.name : "";
    var form = configForm({
      name: typeof statusFact("name") === "string" ? statusFact("name") : remembered,
      thresholds: activeThresholds(),
      firewall: statusFact("firewall"),
      submitLabel: t("cfg.saveSettings"),
      onSaved: function (name) {
        // Closes its own sheet only; one dismissed meanwhile is told by the toast alone.
        shown.close(true);
        K.toast(t("settings.saved", { name: name }), "info");
        // The sheet is closed by now: a failed re-read is told by a toast.
        return loadInfo().then(null, function (err) {
          K.toast(friendlyError(err), "error");
        }).then(function () {
          refresh();
        });
      }
    });
    shown = K.sheet({
      title: t("settings.reconfTitle"),
      body: [K.el("p", t("settings.reconfNote"), "sheet-text muted"), form]
    });
    shown.then(function () {
      dropForm(form);
    });
  }

  function changeCore() {
    return K.confirmSheet({
      title: t("settings.changeTitle"),
      text: t("settings.changeText"),
      confirmLabel: t("settings.changeConfirm"),
      icon: "x"
    }).then(function (confirmed) {
      if (!confirmed) return;
      return S.invoke("forget_core", {}).then(function () {
        stopRefresh();
        dropCoreData();
        return loadInfo().then(null, function (err) {
          K.toast(friendlyError(err), "error");
        }).then(function () {
          openWizard();
        });
      }, function (err) {
        K.toast(friendlyError(err), "error");
      });
    });
  }

  // ---- Wizard ----

  var STEPS = ["find", "verify", "pair", "configure"];
  // A probed Core paired with this very device, which may pair it again.
  var PAIRED_HERE = "paired_here";

  function showNode(id, shown) {
    K.setHidden($(id), !shown);
  }

  // Everything beneath the wizard, the skip link too, is inert while it is open.
  function setBeneathInert(inert) {
    [$("app"), document.querySelector(".skip")].forEach(function (node) {
      if (!node) return;
      if (inert) node.setAttribute("aria-hidden", "true");
      else node.removeAttribute("aria-hidden");
      node.inert = inert;
    });
  }

  function openWizard() {
    stopRefresh();
    document.body.classList.add("in-wizard");
    K.setHidden($("wizard"), false);
    setBeneathInert(true);
    wizardStep("find");
    scan();
  }

  function closeWizard() {
    K.setHidden($("wizard"), true);
    setBeneathInert(false);
    document.body.classList.remove("in-wizard");
    // The app is paired by now: a failed re-read is told, and the overview shows all the same.
    return loadInfo().then(null, function (err) {
      K.toast(friendlyError(err), "error");
    }).then(function () {
      go("overview");
      K.focusHeading($("screen-title"));
      startRefresh();
    });
  }

  function wizardStep(step) {
    S.wizardStep = step;
    var at = STEPS.indexOf(step);
    var shown = null;
    document.querySelectorAll("#wizard .step").forEach(function (section) {
      K.setHidden(section, section.dataset.step !== step);
      if (!section.hidden) shown = section;
    });
    document.querySelectorAll("#steps > li").forEach(function (item) {
      var place = STEPS.indexOf(item.dataset.step);
      item.className = place < at ? "done" : place === at ? "current" : "";
      if (place === at) item.setAttribute("aria-current", "step");
      else item.removeAttribute("aria-current");
    });
    wizardError("");
    var heading = shown ? shown.querySelector("h2") : null;
    if (heading) {
      heading.setAttribute("tabindex", "-1");
      heading.focus({ preventScroll: true });
    }
    $("wizard").scrollTop = 0;
  }

  function wizardError(text) {
    var line = $("wizard-error");
    K.setText(line, text ? String(text) : "");
    K.setHidden(line, !text);
  }

  // The found Cores, keyed by id; a Core that leaves hands the focus to the
  // next entry itself or the step's title, never to another Core's button.
  function drawFound(cores) {
    K.repeat($("found"), cores, {
      key: function (core) {
        return core.id;
      },
      sig: JSON.stringify,
      build: foundCore,
      heading: $("wiz-title")
    });
  }

  // "Search again" stays focused, and ignores presses, while a scan runs.
  function scan() {
    $("scan-spinner").classList.remove("idle");
    K.setText($("scan-status"), t("wiz.scanning"));
    K.setBusy($("scan"), true);
    drawFound([]);
    return S.invoke("discover", {})
      .then(function (cores) {
        var found = list(cores).filter(isRecord);
        K.setText($("scan-status"), found.length ? tn("wiz.scanFound", found.length) : t("wiz.scanNone"));
        drawFound(found);
      }, function (err) {
        K.setText($("scan-status"), t("wiz.scanFail"));
        wizardError(friendlyError(err));
      })
      .then(function () {
        $("scan-spinner").classList.add("idle");
        K.setBusy($("scan"), false);
      });
  }

  function foundCore(core) {
    var choosable = core.state === "unpaired";
    var pick = K.el("button", null, "pick");
    pick.type = "button";
    pick.disabled = !choosable;
    pick.title = t(choosable ? "wiz.pickTitle" : "wiz.activeTitle");
    var top = K.el("span", null, "f-top");
    top.appendChild(K.el("span", core.name, "f-name"));
    top.appendChild(choosable ? K.chip("ask", t("wiz.ready")) : K.chip("neutral", t("wiz.active")));
    pick.appendChild(top);
    pick.appendChild(K.el("code", core.fingerprint + " \u00b7 " + core.address, "f-meta"));
    if (choosable) pick.appendChild(K.icon("chevron", "caret"));
    K.listen(pick, "click", function () {
      chooseCore(core);
    });
    var item = K.el("li");
    item.appendChild(pick);
    return item;
  }

  function chooseCore(core) {
    S.chosen = core;
    K.setText($("verify-fp"), core.fingerprint);
    wizardStep("verify");
    K.arm($("verify-ok"));
  }

  function probe(event) {
    event.preventDefault();
    var go = $("manual-go");
    var address = $("manual-addr").value.trim();
    if (!address || K.busy(go)) return Promise.resolve();
    wizardError("");
    K.setBusy(go, true);
    var call = new Promise(function (resolve) {
      resolve(S.invoke("probe_core", { address: address }));
    });
    return call
      .then(function (core) {
        if (!isRecord(core)) throw new Error("unexpected answer: " + K.pretty(core));
        return core;
      })
      .then(function (core) {
        if (core.state !== "unpaired" && core.state !== PAIRED_HERE) {
          wizardError(t("wiz.manualActive", { name: core.name, fp: core.fingerprint }));
        } else {
          chooseCore(core);
        }
      }, function (err) {
        wizardError(t("wiz.manualFail", { addr: address, err: friendlyError(err) }));
      })
      .then(function () {
        K.setBusy(go, false);
      });
  }

  function showPairControls(codeShown, failed) {
    ["pair-code-wrap", "pair-hint", "pair-ok", "pair-no"].forEach(function (id) {
      showNode(id, codeShown);
    });
    showNode("pair-retry", failed);
  }

  function groupedCode(code) {
    var text = String(code);
    return text.length === 6 ? text.slice(0, 3) + " " + text.slice(3) : text;
  }

  function pair() {
    wizardStep("pair");
    showPairControls(false, false);
    K.setText($("pair-intro"), t("wiz.pairWorking"));
    var chosen = S.chosen;
    var call = new Promise(function (resolve) {
      resolve(S.invoke("pair_core", { id: chosen.id, address: chosen.address }));
    });
    return call.then(function (result) {
      if (!isRecord(result) || !present(result.confirmation_code)) {
        throw new Error("unexpected answer: " + K.pretty(result));
      }
      return result;
    }).then(function (result) {
      dropCoreData();
      K.setText($("pair-intro"), t("wiz.pairDone"));
      K.setText($("pair-code"), groupedCode(result.confirmation_code));
      showPairControls(true, false);
      K.arm($("pair-ok"));
      K.focusOn($("pair-ok"));
    }, function (err) {
      K.setText($("pair-intro"), t("wiz.pairFail"));
      wizardError(friendlyError(err));
      showPairControls(false, true);
    });
  }

  // The app keeps nothing of a pairing whose codes differ; the Core is left as it is.
  function pairMismatch() {
    return S.invoke("forget_core", {})
      .then(dropCoreData, function () {})
      .then(loadInfo)
      .then(function () {
        wizardStep("find");
        wizardError(t("wiz.pairDiscarded"));
        scan();
      }, function (err) {
        wizardStep("find");
        wizardError(friendlyError(err));
        scan();
      });
  }

  // A Core paired again keeps its name and the back end it had, which this page
  // does not know; a Core paired for the first time runs in test mode.
  function mountWizardConfig() {
    var again = Boolean(S.chosen && S.chosen.state === PAIRED_HERE);
    var form = configForm({
      name: again ? S.chosen.name : "",
      firewall: again ? null : "dry_run",
      submitLabel: t("cfg.save"),
      skipLabel: t("cfg.later"),
      onSaved: function () {
        return closeWizard();
      },
      onSkip: closeWizard
    });
    var holder = $("wizard-config");
    Array.prototype.forEach.call(holder.querySelectorAll("form"), dropForm);
    holder.replaceChildren(form);
  }

  function renderWizardLang() {
    if (S.wizardStep === "configure") mountWizardConfig();
    else if (S.wizardStep === "find") K.setText($("scan-status"), "");
    else if (S.wizardStep === "verify" && S.chosen) K.setText($("verify-fp"), S.chosen.fingerprint);
  }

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
      easeRules();
      renderAll();
    });
    onEach("#theme-seg [data-theme-choice]", "click", function (node) {
      chooseTheme(node.dataset.themeChoice);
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
      // The chart's width is read here, where the page is laid out already.
      new ResizeObserver(function () {
        S.chartWidth = $("chart-wrap").clientWidth;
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
    // "Show more" hands the focus to the first row it revealed.
    on("events-more", "click", function () {
      var rows = $("event-list").children;
      var before = new Set(Array.prototype.map.call(rows, function (row) {
        return row.zelkKey;
      }));
      S.eventLimit = (S.eventLimit || EVENT_STEP) + EVENT_STEP;
      withBase(renderEvents)();
      var revealed = Array.prototype.find.call(rows, function (row) {
        return !before.has(row.zelkKey);
      });
      if (!(revealed && K.focusCard(revealed))) K.focusHeading($("screen-title"));
    });
    on("heads-more", "click", function () {
      S.headsExpanded = !S.headsExpanded;
      withBase(renderIntegrity)();
    });
    K.listen($("open-record"), "click", openRecord);
    K.refuseRepeats($("open-record"));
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

    K.listen($("scan"), "click", scan);
    on("manual-form", "submit", probe);
    K.listen($("verify-ok"), "click", pair);
    K.listen($("pair-ok"), "click", function () {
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
      var id = viewFromHash();
      if (isView(id)) go(id, { silent: true });
    });
    // The skip link moves the focus into the view shown and leaves the address alone.
    document.querySelector(".skip").addEventListener("click", function (event) {
      event.preventDefault();
      K.focusOn($("main"));
    });
    setInterval(tickAsks, ASK_TICK_MS);
  }

  // ---- Boot ----

  boot();
})();
