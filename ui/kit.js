// Small display helpers shared by the page scripts: element builders, chips
// and severity marks, number and time formats, a storage wrapper, the one
// modal sheet and the toasts. Publishes window.ZELK.kit; needs ZELK.i18n.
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

  function severity(sev) {
    var level = hasOwn.call(SEV_LEVEL, sev) ? SEV_LEVEL[sev] : 0;
    var node = el("span", null, "sev sev-" + (sev ? sev : "none"));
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
    if (onClick) node.addEventListener("click", onClick);
    return node;
  }

  function setButtonLabel(node, label) {
    var span = node.querySelector("span:last-child");
    if (span) span.textContent = String(label);
    else node.textContent = String(label);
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

  // Settles the promise of the open sheet; null while no sheet is open.
  var pendingResolve = null;
  var sheetWired = false;

  function byId(id) {
    return document.getElementById(id);
  }

  function dialogIsOpen(dialog) {
    return dialog.open || dialog.hasAttribute("open");
  }

  function closeSheet(value) {
    var resolve = pendingResolve;
    pendingResolve = null;
    var dialog = byId("sheet");
    if (dialogIsOpen(dialog)) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
    if (resolve) resolve(value);
  }

  function bodyNodes(body) {
    if (body === undefined || body === null) return [];
    var list = Array.isArray(body) ? body : [body];
    return list.filter(function (item) {
      return item !== undefined && item !== null;
    });
  }

  function sheet(options) {
    var opts = options || {};
    if (pendingResolve) closeSheet(undefined);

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
        closeSheet(action.value);
      }, action.icon);
      bar.appendChild(node);
      if (!first) first = node;
      if (!strong && (kind === "primary" || kind === "danger")) strong = node;
    });
    dialog.classList.toggle("wide", opts.wide === true);

    return new Promise(function (resolve) {
      pendingResolve = resolve;
      if (!dialogIsOpen(dialog)) {
        if (typeof dialog.showModal === "function") dialog.showModal();
        else dialog.setAttribute("open", "");
      }
      body.scrollTop = 0;
      (strong || first || byId("sheet-close")).focus({ preventScroll: true });
    });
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
      if (pendingResolve && !dialogIsOpen(dialog)) closeSheet(undefined);
    });
  }

  // ---- Toasts ----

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

    var life = ms ? ms : type === "error" ? TOAST_ERROR_LIFE_MS : TOAST_LIFE_MS;
    setTimeout(function () {
      node.classList.add("leaving");
      setTimeout(function () {
        node.remove();
      }, TOAST_LEAVE_MS);
    }, life);
    return node;
  }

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
    tn: tn
  };
})();
