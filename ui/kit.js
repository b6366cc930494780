// Small display helpers shared by the page scripts: element builders, chips
// and severity marks, number and time formats, a storage wrapper, the keyed
// list reconciler that keeps nodes and focus across renders, the one modal
// sheet, the toasts, and the empty dashboard that the page and its sample
// back end build their dashboards from. Publishes window.ZELK.kit; needs ZELK.i18n.
// Nothing here takes markup: data goes in through textContent and attributes.
(function () {
  "use strict";

  var ZELK = window.ZELK;
  var i18n = ZELK.i18n;
  var t = i18n.t;
  var tn = i18n.tn;
  var locale = i18n.locale;

  var SVG_NS = "http://www.w3.org/2000/svg";
  var hasOwn = Object.prototype.hasOwnProperty;

  // Glyph of each chip kind; null: the chip carries its shape and word only.
  var CHIP_ICON = Object.freeze({
    allow: "check",
    ask: "ask",
    deny: "x",
    contain: "quarantine",
    pending: "approve",
    neutral: null,
    offline: "offline",
    connected: "check",
    alert: "alert"
  });

  var SEV_LEVEL = Object.freeze({ low: 1, medium: 2, high: 3, critical: 4 });

  var TOAST_MAX = 3;
  var TOAST_LIFE_MS = 4200;
  var TOAST_ERROR_LIFE_MS = 7000;
  var TOAST_LEAVE_MS = 400;

  // ---- Element builders ----

  function el(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (typeof className === "string" && className !== "") node.className = className;
    return node;
  }

  function svgEl(tag, attrs, className) {
    var node = document.createElementNS(SVG_NS, tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (name) {
        node.setAttribute(name, String(attrs[name]));
      });
    }
    if (typeof className === "string" && className !== "") node.setAttribute("class", className);
    return node;
  }

  function icon(name, className) {
    var svg = svgEl("svg", { "aria-hidden": "true", focusable: "false" }, className ? "ic " + className : "ic");
    svg.appendChild(svgEl("use", { href: "#i-" + name }));
    return svg;
  }

  function chip(kind, label) {
    var node = el("span", null, "chip " + kind);
    var glyph = hasOwn.call(CHIP_ICON, kind) ? CHIP_ICON[kind] : null;
    if (glyph) node.appendChild(icon(glyph));
    node.appendChild(el("span", label));
    return node;
  }

  // Only a known severity becomes a class token; anything else draws the neutral mark.
  function severity(sev) {
    var known = typeof sev === "string" && hasOwn.call(SEV_LEVEL, sev);
    var level = known ? SEV_LEVEL[sev] : 0;
    var node = el("span", null, "sev sev-" + (known ? sev : "none"));
    var meter = el("span", null, "meter");
    meter.setAttribute("aria-hidden", "true");
    for (var i = 0; i < 4; i++) meter.appendChild(el("i", null, i < level ? "on" : ""));
    node.appendChild(meter);
    node.appendChild(el("span", sev ? t("sev." + sev) : ""));
    return node;
  }

  function button(label, className, onClick, iconName) {
    var node = el("button", null, className);
    node.type = "button";
    if (iconName) node.appendChild(icon(iconName));
    node.appendChild(el("span", label));
    if (onClick) listen(node, "click", onClick);
    return node;
  }

  function setButtonLabel(node, label) {
    var span = node.querySelector("span:last-child");
    if (span) span.textContent = String(label);
    else node.textContent = String(label);
  }

  // ---- Rendering in place ----

  // A handler set through listen() sits in a table on its node, so that a
  // node kept by patch() takes over the handlers of the fresh node it matches.
  // A control marked aria-disabled (an action under way: it keeps the focus,
  // where `disabled` may drop it) ignores presses.
  function listen(node, type, handler) {
    var table = node.zelkOn;
    if (!table) {
      table = Object.create(null);
      node.zelkOn = table;
    }
    if (!(type in table)) {
      node.addEventListener(type, function (event) {
        if (type === "click" && busy(node)) {
          event.preventDefault();
          return;
        }
        var current = node.zelkOn[type];
        if (current) current.call(node, event);
      });
    }
    table[type] = handler;
    return node;
  }

  function setText(node, text) {
    var value = text === undefined || text === null ? "" : String(text);
    if (node.textContent !== value) node.textContent = value;
  }

  function setAttr(node, name, value) {
    if (value === null || value === undefined) {
      if (node.hasAttribute(name)) node.removeAttribute(name);
    } else if (node.getAttribute(name) !== String(value)) {
      node.setAttribute(name, String(value));
    }
  }

  function setHidden(node, hidden) {
    if (node.hidden !== Boolean(hidden)) node.hidden = Boolean(hidden);
  }

  function busy(node) {
    return node.getAttribute("aria-disabled") === "true";
  }

  // Marks a control as busy: it keeps the focus and ignores presses (see listen).
  function setBusy(node, isBusy) {
    setAttr(node, "aria-disabled", isBusy ? "true" : null);
  }

  // Makes `old` equal to `fresh` (a node built off the page) by writing only
  // what differs; returns the node that stands in the page afterwards. The
  // open state of a details element belongs to the owner and is kept.
  function patch(old, fresh) {
    if (old.nodeType !== fresh.nodeType || old.nodeName !== fresh.nodeName) {
      old.replaceWith(fresh);
      return fresh;
    }
    if (old.nodeType !== 1) {
      if (old.nodeValue !== fresh.nodeValue) old.nodeValue = fresh.nodeValue;
      return old;
    }
    var keepOpen = old.nodeName === "DETAILS";
    var i;
    for (i = old.attributes.length - 1; i >= 0; i--) {
      var name = old.attributes[i].name;
      if (fresh.hasAttribute(name) || (keepOpen && name === "open") || (old.zelkCard && name === "tabindex")) continue;
      old.removeAttribute(name);
    }
    for (i = 0; i < fresh.attributes.length; i++) {
      var attr = fresh.attributes[i];
      if (keepOpen && attr.name === "open") continue;
      if (old.getAttribute(attr.name) === attr.value) continue;
      // Styles go through the style object: the page's policy refuses style attributes.
      if (attr.name === "style") old.style.cssText = fresh.style.cssText;
      else old.setAttribute(attr.name, attr.value);
    }
    if (old.zelkOn || fresh.zelkOn) {
      var types = Object.keys(old.zelkOn || {}).concat(Object.keys(fresh.zelkOn || {}));
      types.forEach(function (type) {
        listen(old, type, fresh.zelkOn && fresh.zelkOn[type] ? fresh.zelkOn[type] : null);
      });
    }
    patchChildren(old, fresh);
    return old;
  }

  function patchChildren(old, fresh) {
    var o = old.firstChild;
    var f = fresh.firstChild;
    while (f) {
      var nextF = f.nextSibling;
      if (o) {
        var nextO = o.nextSibling;
        patch(o, f);
        o = nextO;
      } else {
        old.appendChild(f);
      }
      f = nextF;
    }
    while (o) {
      var next = o.nextSibling;
      old.removeChild(o);
      o = next;
    }
  }

  // Makes node's content equal to the given children, writing only what differs.
  function fill(node, children) {
    var fresh = node.cloneNode(false);
    children.forEach(function (child) {
      if (child) fresh.appendChild(child);
    });
    patchChildren(node, fresh);
    return node;
  }

  // Focus marks: where the focus is, as the key of the list item holding it
  // and the control's place among the item's controls of its class, so that
  // the same control can be found again after its node was redrawn.
  var FOCUSABLE = "button, [href], input, select, textarea, summary, [tabindex]";
  var CONTROL = "button, [href], input, select, textarea, summary";
  // Takes the focus when nothing nearer can: the view's title.
  var HOME_ID = "screen-title";

  function classOf(node) {
    var name = node.getAttribute("class");
    return name === null ? "" : name;
  }

  function controlsOf(item) {
    var found = Array.prototype.slice.call(item.querySelectorAll(FOCUSABLE));
    if (item.matches(FOCUSABLE)) found.unshift(item);
    return found;
  }

  // Can hold the focus: in the page, not disabled, hidden or inert. A busy
  // control (aria-disabled) can.
  function usable(node) {
    return Boolean(node) && node.isConnected && !node.disabled && !node.closest("[hidden], [inert]");
  }

  function focusOn(node) {
    if (!node) return false;
    node.focus({ preventScroll: true });
    return document.activeElement === node;
  }

  // Lets node take the focus from the page alone (tabindex -1) until it has
  // lost it, so that no earlier focus stays in the page: a window that loses
  // its focus leaves the node focused and keeps the mark. While it is marked,
  // patches keep the tabindex.
  function lendFocus(node) {
    if (node.hasAttribute("tabindex")) return;
    node.setAttribute("tabindex", "-1");
    node.zelkCard = true;
    if (node.zelkLent) return;
    node.zelkLent = true;
    node.addEventListener("blur", function () {
      if (!node.zelkCard || document.activeElement === node) return;
      node.zelkCard = false;
      node.removeAttribute("tabindex");
    });
  }

  // Focuses the first of the headings (one or several) that can take it,
  // else the view's title.
  function focusHeading(heading) {
    var list = (Array.isArray(heading) ? heading : [heading]).concat([byId(HOME_ID)]);
    return list.some(function (node) {
      if (!node || !usable(node)) return false;
      lendFocus(node);
      return focusOn(node);
    });
  }

  // Focuses a list item itself, which acts on nothing when pressed.
  function focusCard(item) {
    if (!usable(item) || item.matches(CONTROL)) return false;
    lendFocus(item);
    return focusOn(item);
  }

  // The mark of the focused control if it lies in a keyed item of box.
  function markIn(box) {
    var active = document.activeElement;
    if (!active || active === box || !box.contains(active)) return null;
    var item = active;
    while (item.parentNode !== box) item = item.parentNode;
    if (item.zelkKey === undefined) return null;
    var cls = classOf(active);
    var same = controlsOf(item).filter(function (node) {
      return node.tagName === active.tagName && classOf(node) === cls;
    });
    var index = Array.prototype.indexOf.call(box.children, item);
    return { box: box, node: active, key: item.zelkKey, tag: active.tagName, cls: cls, nth: same.indexOf(active), index: index };
  }

  // The control of item at the mark's place, if it can take the focus.
  function twinIn(item, mark) {
    var same = controlsOf(item).filter(function (node) {
      return node.tagName === mark.tag && classOf(node) === mark.cls;
    });
    var twin = same[mark.nth];
    return usable(twin) ? twin : null;
  }

  function itemByKey(box, key) {
    var map = box.zelkKeyed;
    var entry = map ? map.get(key) : null;
    return entry && entry.node.parentNode === box ? entry.node : null;
  }

  // Puts the focus back after a render: on the marked control while it can
  // hold it, else on its twin in the same item (a redrawn node), else on that
  // item itself; when the item has gone, on the item now at its place (or the
  // last one), else on the heading, else on the view's title. Never on a
  // control of another item, so that a key pressed again acts on nothing the
  // owner did not choose. Never scrolls.
  function restoreFocus(mark, heading) {
    if (!mark) return;
    var active = document.activeElement;
    if (active === mark.node && usable(mark.node)) return;
    if (active && active !== document.body && active !== mark.node && usable(active)) return;
    // A control disabled under the focus loses it: hand it on.
    if (active === mark.node) mark.node.blur();
    var box = mark.box;
    var item = box.isConnected ? itemByKey(box, mark.key) : null;
    if (item && (focusOn(twinIn(item, mark)) || focusCard(item))) return;
    var items = Array.prototype.filter.call(box.children, function (node) {
      return node.zelkKey !== undefined && usable(node);
    });
    var at = items[Math.min(mark.index, items.length - 1)];
    if (at && focusCard(at)) return;
    focusHeading(heading);
  }

  // Keyed repeat: makes box's children the nodes of items, in order. opts:
  // key(item) (identity: ask id, machine id, event seq...), sig(item) (every
  // input of the item's node; the language is added), build(item) (a fresh
  // node), empty() (the node shown for no items), heading (takes the focus
  // when the focused item has gone). An item whose key and sig are unchanged
  // keeps its node untouched; one whose sig changed is patched in place.
  var EMPTY_KEY = "\u0000empty";

  function repeat(box, items, opts) {
    var mark = markIn(box);
    var before = box.zelkKeyed || new Map();
    var after = new Map();
    var lang = i18n.lang();
    var rows = items.map(function (item) {
      return { key: String(opts.key(item)), sig: function () { return lang + "|" + opts.sig(item); }, build: function () { return opts.build(item); } };
    });
    if (rows.length === 0 && opts.empty) {
      rows = [{ key: EMPTY_KEY, sig: function () { return lang; }, build: opts.empty }];
    }
    var nodes = rows.map(function (row) {
      var key = row.key;
      for (var n = 2; after.has(key); n++) key = row.key + "\u0000" + n;
      var sig = row.sig();
      var entry = before.get(key);
      var node;
      if (entry && entry.sig === sig && entry.node.parentNode === box) node = entry.node;
      else if (entry && entry.node.parentNode === box) node = patch(entry.node, row.build());
      else node = row.build();
      node.zelkKey = key;
      after.set(key, { node: node, sig: sig });
      return node;
    });
    arrange(box, nodes);
    box.zelkKeyed = after;
    restoreFocus(mark, opts.heading);
  }

  // Makes box's children exactly nodes, in order, moving only what must move.
  function arrange(box, nodes) {
    var keep = new Set(nodes);
    Array.prototype.slice.call(box.childNodes).forEach(function (child) {
      if (!keep.has(child)) box.removeChild(child);
    });
    var cursor = box.firstChild;
    nodes.forEach(function (node) {
      if (node === cursor) cursor = cursor.nextSibling;
      else box.insertBefore(node, cursor);
    });
  }

  // True when sig differs from the one box was last drawn with, and records it.
  function changed(box, sig) {
    var value = i18n.lang() + "|" + sig;
    if (box.zelkSig === value) return false;
    box.zelkSig = value;
    return true;
  }

  // The focus as a mark to come back to later (a sheet's opener): the
  // control itself while it stands, else its twin in the redrawn list.
  function markFocus() {
    var active = document.activeElement;
    if (!active || active === document.body) return null;
    var item = active;
    while (item && item.parentNode && item.zelkKey === undefined) item = item.parentNode;
    if (item && item.zelkKey !== undefined && item.parentNode) {
      var mark = markIn(item.parentNode);
      if (mark) return mark;
    }
    return { box: null, node: active };
  }

  function returnFocus(mark, heading) {
    if (!mark) return;
    if (usable(mark.node) && focusOn(mark.node)) return;
    if (mark.box) {
      var saved = document.activeElement;
      if (saved && saved !== document.body && usable(saved) && saved !== mark.node) return;
      restoreFocus(mark, heading);
      return;
    }
    focusHeading(heading);
  }

  // After a render: a focus that the render hid, disabled or removed goes to
  // the view's title, so that it never ends on the body.
  function holdFocus(before) {
    if (!before || before === document.body) return;
    var now = document.activeElement;
    if (now && now !== document.body && usable(now)) {
      keepSeen(now);
      return;
    }
    if (now && now !== document.body) now.blur();
    focusHeading(null);
  }

  // ---- The focus in view ----

  // A focused control stands wholly in the room between the sticky top bar
  // and the fixed tab bar (the window's bottom where there is none), focus
  // ring included; in the sheet and the wizard, wholly in the window. The
  // focus that the page or a key moves is brought there; one the pointer put
  // is left where the owner pointed.
  var CLEARANCE = 8;
  var FIXED = ".topbar, .tabbar, .rail, .skip";
  var LAYER = "dialog, .wizard";

  function rendered(node) {
    return node.getClientRects().length > 0;
  }

  function room() {
    var topbar = document.querySelector(".topbar");
    var tabbar = document.querySelector(".tabbar");
    var top = topbar && rendered(topbar) ? topbar.getBoundingClientRect().bottom : 0;
    var bottom = tabbar && rendered(tabbar) ? tabbar.getBoundingClientRect().top : window.innerHeight;
    return { top: top + CLEARANCE, bottom: bottom - CLEARANCE };
  }

  // The page's own controls, not the document, its main area or the bars.
  function placed(node) {
    return node instanceof Element && node !== document.body && node !== document.documentElement &&
      node !== byId("main") && node.isConnected && rendered(node) && !node.closest(FIXED);
  }

  function inView(node) {
    if (!placed(node)) return true;
    var box = node.getBoundingClientRect();
    var r = node.closest(LAYER) ? { top: 0, bottom: window.innerHeight } : room();
    return box.top >= r.top && box.bottom <= r.bottom;
  }

  function reveal(node) {
    if (!placed(node) || inView(node)) return;
    if (node.closest(LAYER)) {
      node.scrollIntoView({ block: "nearest" });
      return;
    }
    var box = node.getBoundingClientRect();
    var r = room();
    // A control taller than the room shows its top.
    var by = box.top < r.top || box.bottom - box.top > r.bottom - r.top ? box.top - r.top : box.bottom - r.bottom;
    window.scrollBy(0, by);
  }

  // Whether the focused control was in view when last looked at (a focus
  // move, a scroll, a resize), so that a render that moves it away brings it
  // back, and one that the owner scrolled away from stays where it is.
  var seen = { node: null, inView: false };

  function noteSeen() {
    var node = document.activeElement;
    seen = { node: node, inView: inView(node) };
  }

  function keepSeen(node) {
    if (seen.node === node && seen.inView) reveal(node);
    noteSeen();
    placeToasts();
  }

  // The control that stands for a lost one in another layout (the rail's
  // item for the tab bar's): same tag, class and view.
  function counterpart(lost) {
    var view = lost.getAttribute("data-view");
    if (view === null) return null;
    var found = null;
    Array.prototype.some.call(document.querySelectorAll(lost.tagName + "[data-view]"), function (node) {
      if (node === lost || node.getAttribute("data-view") !== view || classOf(node) !== classOf(lost)) return false;
      if (!usable(node) || !rendered(node)) return false;
      found = node;
      return true;
    });
    return found;
  }

  var lastFocus = null;
  var pointerDown = false;

  // A resize that hid the focused control hands the focus to its
  // counterpart, else the view's title; any resize keeps it in view.
  function onResize() {
    var active = document.activeElement;
    var lost = active && active !== document.body ? active : lastFocus;
    if (lost && lost.isConnected && !rendered(lost) && !lost.closest(LAYER) && (active === lost || active === document.body || !active)) {
      if (active === lost) lost.blur();
      if (!focusOn(counterpart(lost))) focusHeading(null);
    }
    reveal(document.activeElement);
    noteSeen();
    placeToasts();
  }

  function wireFocus() {
    document.addEventListener("pointerdown", function () {
      pointerDown = true;
    }, true);
    ["pointerup", "pointercancel", "dragend"].forEach(function (type) {
      document.addEventListener(type, function () {
        pointerDown = false;
      }, true);
    });
    window.addEventListener("blur", function () {
      pointerDown = false;
    });
    document.addEventListener("focusin", function (event) {
      lastFocus = event.target;
      if (!pointerDown) reveal(event.target);
      noteSeen();
      placeToasts();
    });
    window.addEventListener("resize", onResize);
    window.addEventListener("scroll", function () {
      noteSeen();
      placeToasts();
    }, { passive: true });
  }

  // ---- Presses made after a control was seen ----

  // A control that acts on what the owner must have read first (a sheet's
  // confirm, the wizard's answers to its comparisons) is armed when it is
  // shown: for ARM_MS it is drawn as not yet active and takes no press, and
  // it never takes a key that is held or repeated. One press after reading
  // is enough.
  var ARM_MS = 800;
  // A key that goes down again this soon after its release is the window
  // system's repeat sent as a release and a press.
  var REPEAT_GAP_MS = 30;
  var keysDown = new Set();
  var keysUp = new Map();

  // The keys that press a button; any other key (Tab, Escape) may repeat.
  function presses(event) {
    return event.key === "Enter" || event.key === " " || event.key === "Spacebar";
  }

  function arm(node) {
    var gen = (node.zelkArm || 0) + 1;
    node.zelkArm = gen;
    setBusy(node, true);
    setTimeout(function () {
      if (node.zelkArm === gen) setBusy(node, false);
    }, ARM_MS);
  }

  // A control whose every press sends an order takes no key that is held or
  // repeated, though it takes a fresh press at once.
  function refuseRepeats(node) {
    if (node.zelkArm === undefined) node.zelkArm = 0;
  }

  function wireKeys() {
    document.addEventListener("keydown", function (event) {
      var key = event.code || event.key;
      var up = keysUp.get(key);
      var repeat = event.repeat || keysDown.has(key) || (up !== undefined && event.timeStamp - up < REPEAT_GAP_MS);
      keysDown.add(key);
      var target = event.target;
      if (repeat && presses(event) && target instanceof Element && target.zelkArm !== undefined) event.preventDefault();
    }, true);
    document.addEventListener("keyup", function (event) {
      var key = event.code || event.key;
      keysDown.delete(key);
      keysUp.set(key, event.timeStamp);
    }, true);
    window.addEventListener("blur", function () {
      keysDown.clear();
    });
  }

  // ---- Formats (locale read on every call) ----

  // Making a formatter costs far more than using one, and a render formats
  // hundreds of values: one formatter per locale and form, kept.
  var formatters = new Map();

  function formatter(kind, form, make) {
    var key = kind + "|" + locale() + "|" + form;
    var found = formatters.get(key);
    if (!found) {
      found = make(locale());
      formatters.set(key, found);
    }
    return found;
  }

  function number(n) {
    var value = Number(n);
    var compact = value >= 10000;
    return formatter("number", compact ? "compact" : "plain", function (loc) {
      var options = { maximumFractionDigits: 1 };
      if (compact) options.notation = "compact";
      return new Intl.NumberFormat(loc, options);
    }).format(value);
  }

  function oneDecimal(n) {
    return formatter("number", "oneDecimal", function (loc) {
      return new Intl.NumberFormat(loc, { minimumFractionDigits: 0, maximumFractionDigits: 1 });
    }).format(Number(n));
  }

  function time(ms, withSeconds) {
    return formatter("time", withSeconds ? "seconds" : "minutes", function (loc) {
      var options = { hour: "2-digit", minute: "2-digit", hourCycle: loc === "en-US" ? "h12" : "h23" };
      if (withSeconds) options.second = "2-digit";
      return new Intl.DateTimeFormat(loc, options);
    }).format(new Date(ms));
  }

  function dateTime(ms) {
    var day = new Intl.DateTimeFormat(locale(), { day: "numeric", month: "short" }).format(new Date(ms));
    return day + ", " + time(ms, true);
  }

  function ago(ms) {
    var s = Math.max(0, Math.round((Date.now() - ms) / 1000));
    if (s < 5) return t("ago.now");
    if (s < 60) return t("ago.s", { n: s });
    if (s < 3600) return t("ago.m", { n: Math.round(s / 60) });
    return t("ago.h", { n: Math.round(s / 3600) });
  }

  // Top of a chart axis: 4 at least, else the first of 1, 2, 2.5, 5, 10 times
  // the value's power of ten that is not below it.
  function niceCeil(value) {
    if (!(value > 4)) return 4;
    var p = Math.pow(10, Math.floor(Math.log10(value)));
    if (p * 10 <= value) p *= 10;
    else if (p > value) p /= 10;
    var steps = [1, 2, 2.5, 5, 10];
    for (var i = 0; i < steps.length; i++) {
      if (steps[i] * p >= value) return steps[i] * p;
    }
    return 10 * p;
  }

  // An id too short to shorten is shown whole rather than with repeated characters.
  function shortHwid(id) {
    if (id === undefined || id === null || id === "") return "";
    var text = String(id);
    if (text.length <= 13) return text;
    return text.slice(0, 8) + "…" + text.slice(-4);
  }

  function pretty(value) {
    try {
      var json = JSON.stringify(value, null, 2);
      if (json !== undefined) return json;
    } catch (e) {
      // fall through to the plain text form
    }
    try {
      return String(value);
    } catch (e) {
      return Object.prototype.toString.call(value);
    }
  }

  // ---- Storage: a convenience only; reads fall back, failed writes are ignored ----

  var store = {
    get: function (key, fallback) {
      try {
        var value = window.localStorage.getItem(key);
        return value === null ? fallback : value;
      } catch (e) {
        return fallback;
      }
    },
    set: function (key, value) {
      try {
        window.localStorage.setItem(key, String(value));
      } catch (e) {
        // storage full, forbidden or absent
      }
    }
  };

  // ---- Sheet: the page's one modal ----

  // The open sheet: its generation, the settle function of its promise and
  // the focus mark of its opener; null while no sheet is open. A handle acts
  // only on the sheet it was given for.
  var current = null;
  var generation = 0;
  var sheetWired = false;

  function byId(id) {
    return document.getElementById(id);
  }

  function dialogIsOpen(dialog) {
    return dialog.open || dialog.hasAttribute("open");
  }

  // Closes the sheet of generation gen (the open one when gen is omitted)
  // with value; a sheet that has gone already is left alone.
  function closeSheet(value, gen) {
    if (!current || (gen !== undefined && gen !== current.gen)) return false;
    var closing = current;
    current = null;
    var dialog = byId("sheet");
    if (dialogIsOpen(dialog)) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
    returnFocus(closing.opener, null);
    closing.resolve(value);
    return true;
  }

  function bodyNodes(body) {
    if (body === undefined || body === null) return [];
    var list = Array.isArray(body) ? body : [body];
    return list.filter(function (item) {
      return item !== undefined && item !== null;
    });
  }

  // Opens the sheet; the promise settles with the value of the action taken
  // (undefined when dismissed). The promise carries close(value) and isOpen()
  // for this sheet alone.
  function sheet(options) {
    var opts = options || {};
    var opener = current ? current.opener : markFocus();
    if (current) closeSheet(undefined);
    var gen = ++generation;

    var dialog = byId("sheet");
    var bar = byId("sheet-actions");
    var body = byId("sheet-body");
    byId("sheet-title").textContent = opts.title === undefined || opts.title === null ? "" : String(opts.title);
    body.replaceChildren.apply(body, bodyNodes(opts.body));

    bar.replaceChildren();
    var actions = Array.isArray(opts.actions) ? opts.actions : [];
    bar.hidden = actions.length === 0;
    var first = null;
    var strong = null;
    actions.forEach(function (action) {
      var kind = action.kind || "ghost";
      var node = button(action.label, "pill " + kind, function () {
        closeSheet(action.value, gen);
      }, action.icon);
      bar.appendChild(node);
      if (!first) first = node;
      if (!strong && (kind === "primary" || kind === "danger")) strong = node;
    });
    dialog.classList.toggle("wide", opts.wide === true);

    var promise = new Promise(function (resolve) {
      current = { gen: gen, resolve: resolve, opener: opener };
      if (!dialogIsOpen(dialog)) {
        if (typeof dialog.showModal === "function") dialog.showModal();
        else dialog.setAttribute("open", "");
      }
      body.scrollTop = 0;
      if (strong) arm(strong);
      (strong || first || byId("sheet-close")).focus({ preventScroll: true });
    });
    promise.close = function (value) {
      return closeSheet(value, gen);
    };
    promise.isOpen = function () {
      return current !== null && current.gen === gen;
    };
    return promise;
  }

  function confirmSheet(options) {
    var opts = options || {};
    var body = bodyNodes(opts.nodes).slice();
    if (opts.text) body.push(el("p", opts.text, "sheet-text"));
    return sheet({
      title: opts.title,
      body: body,
      actions: [
        { label: opts.confirmLabel, kind: "primary", value: true, icon: opts.icon },
        { label: opts.cancelLabel || t("approve.cancel"), kind: "ghost", value: false }
      ]
    }).then(function (value) {
      return value === true;
    });
  }

  function wireSheet() {
    if (sheetWired) return;
    sheetWired = true;
    var dialog = byId("sheet");
    byId("sheet-close").addEventListener("click", function () {
      closeSheet(undefined);
    });
    dialog.addEventListener("cancel", function (event) {
      event.preventDefault();
      closeSheet(undefined);
    });
    // A click on the backdrop targets the dialog itself; a press that began
    // inside the card and ended outside it is no backdrop click.
    var pressedOnBackdrop = false;
    dialog.addEventListener("pointerdown", function (event) {
      pressedOnBackdrop = event.target === dialog;
    });
    dialog.addEventListener("click", function (event) {
      if (event.target === dialog && pressedOnBackdrop) closeSheet(undefined);
      pressedOnBackdrop = false;
    });
    // Should the browser close the dialog by itself, the promise still settles.
    dialog.addEventListener("close", function () {
      if (current && !dialogIsOpen(dialog)) closeSheet(undefined);
    });
  }

  // ---- Toasts ----

  // The toasts never lie over the focused control: they move to the top of
  // the window, or, where they would cover it there too, wait unseen (still
  // read out) until the focus moves or they leave.
  function covers(box, node) {
    var r = node.getBoundingClientRect();
    return Array.prototype.some.call(box.children, function (item) {
      var b = item.getBoundingClientRect();
      return b.left < r.right + CLEARANCE && r.left - CLEARANCE < b.right && b.top < r.bottom + CLEARANCE && r.top - CLEARANCE < b.bottom;
    });
  }

  function placeToasts() {
    var box = byId("toasts");
    if (!box || (box.children.length === 0 && box.className === "toasts")) return;
    var node = document.activeElement;
    var watch = box.children.length > 0 && placed(node) && !node.closest("dialog");
    box.classList.remove("aside", "waiting");
    box.style.top = "";
    if (!watch || !covers(box, node)) return;
    box.classList.add("aside");
    box.style.top = room().top + "px";
    if (!covers(box, node)) return;
    box.classList.remove("aside");
    box.style.top = "";
    box.classList.add("waiting");
  }

  function toast(message, kind, ms) {
    var box = byId("toasts");
    var text = String(message);
    var type = kind || "info";
    Array.prototype.slice.call(box.children).forEach(function (old) {
      if (old.dataset.text === text) old.remove();
    });

    var node = el("div", null, "toast " + type);
    node.dataset.text = text;
    node.appendChild(icon(type === "error" || type === "alert" ? "alert" : "check"));
    node.appendChild(el("span", text));
    box.appendChild(node);
    while (box.children.length > TOAST_MAX) box.firstElementChild.remove();
    placeToasts();

    var life = ms ? ms : type === "error" ? TOAST_ERROR_LIFE_MS : TOAST_LIFE_MS;
    setTimeout(function () {
      node.classList.add("leaving");
      setTimeout(function () {
        node.remove();
      }, TOAST_LEAVE_MS);
    }, life);
    return node;
  }

  // ---- Records ----

  // A dashboard that lists nothing, with the command's keys in its order:
  // unreachable unless `fields` says otherwise. Keys of `fields` that a
  // dashboard does not have are left out.
  function emptyDashboard(fields) {
    var d = {
      reachable: false,
      error: null,
      paired_here: false,
      identity_matches: null,
      status: null,
      events: [],
      hosts: [],
      asks: [],
      heads_total: 0,
      heads_invalid: 0,
      heads: [],
      heads_whole: true,
      unread: {}
    };
    Object.keys(fields || {}).forEach(function (key) {
      if (hasOwn.call(d, key)) d[key] = fields[key];
    });
    return d;
  }

  wireFocus();
  wireKeys();

  ZELK.kit = {
    CHIP_ICON: CHIP_ICON,
    SEV_LEVEL: SEV_LEVEL,
    el: el,
    svgEl: svgEl,
    icon: icon,
    chip: chip,
    severity: severity,
    button: button,
    setButtonLabel: setButtonLabel,
    listen: listen,
    setText: setText,
    setAttr: setAttr,
    setHidden: setHidden,
    setBusy: setBusy,
    busy: busy,
    patch: patch,
    fill: fill,
    focusOn: focusOn,
    repeat: repeat,
    arrange: arrange,
    changed: changed,
    markFocus: markFocus,
    returnFocus: returnFocus,
    holdFocus: holdFocus,
    focusHeading: focusHeading,
    focusCard: focusCard,
    reveal: reveal,
    arm: arm,
    refuseRepeats: refuseRepeats,
    number: number,
    oneDecimal: oneDecimal,
    time: time,
    dateTime: dateTime,
    ago: ago,
    niceCeil: niceCeil,
    shortHwid: shortHwid,
    pretty: pretty,
    store: store,
    sheet: sheet,
    closeSheet: closeSheet,
    confirmSheet: confirmSheet,
    wireSheet: wireSheet,
    toast: toast,
    emptyDashboard: emptyDashboard,
    tn: tn
  };
})();
