// Decisions chart: the decisions of a time range as 30 stacked columns
// (allowed at the bottom, then asked, then denied) drawn in SVG, with a
// tooltip per column and the same numbers in a table. Grey and black only:
// the outcomes differ by tone, by the hatch of "asked" and by the legend.
// Publishes window.ZELK.chart; needs ZELK.i18n and ZELK.kit.
(function () {
  "use strict";

  var ZELK = window.ZELK;
  var t = ZELK.i18n.t;
  var K = ZELK.kit;
  var el = K.el;
  var svgEl = K.svgEl;

  var BUCKETS = 30;
  var OUTCOMES = ["allow", "ask", "deny"];

  var MARGIN = { top: 10, right: 4, bottom: 24, left: 30 };
  var DEFAULT_WIDTH = 600;
  var MIN_WIDTH = 280;
  var NARROW_BELOW = 480;
  var GAP = 2;
  var MIN_SEGMENT = 1.5;
  var HATCH = 5;

  // ---- Buckets ----

  // The columns start at whole multiples of the span, the last one holding now, so
  // that a column keeps its interval from poll to poll and a new decision changes
  // the last one alone. Decisions before the first column are not drawn.
  function bucketsOf(decisions, rangeMin, now) {
    var span = (rangeMin * 60000) / BUCKETS;
    var start = (Math.floor(now / span) - (BUCKETS - 1)) * span;
    var list = [];
    for (var i = 0; i < BUCKETS; i++) {
      var from = start + i * span;
      list.push({ from: from, label: K.time(from, false), allow: 0, ask: 0, deny: 0 });
    }
    (decisions || []).forEach(function (d) {
      if (!d || OUTCOMES.indexOf(d.decision) === -1) return;
      var index = Math.min(BUCKETS - 1, Math.floor((d.timestamp_ms - start) / span));
      if (!(index >= 0)) return; // before the range, or no usable time
      list[index][d.decision] += 1;
    });
    return list;
  }

  function sum(bucket) {
    return bucket.allow + bucket.ask + bucket.deny;
  }

  function round2(n) {
    return Math.round(n * 100) / 100;
  }

  // ---- Drawing ----

  function hatchDefs() {
    var defs = svgEl("defs");
    var pattern = svgEl("pattern", {
      id: "hatch",
      width: HATCH,
      height: HATCH,
      patternUnits: "userSpaceOnUse",
      patternTransform: "rotate(45)"
    });
    pattern.appendChild(svgEl("rect", { width: HATCH, height: HATCH }, "hatch-base"));
    pattern.appendChild(svgEl("line", { x1: 0, y1: 0, x2: 0, y2: HATCH, "stroke-width": 2 }, "hatch-line"));
    defs.appendChild(pattern);
    return defs;
  }

  function tick(x, y, anchor, text) {
    var node = svgEl("text", { x: round2(x), y: round2(y), "text-anchor": anchor }, "tick");
    node.textContent = text;
    return node;
  }

  // A segment with a flat bottom; r rounds its two top corners.
  function segmentPath(x, top, w, h, r) {
    var p = [
      "M", x, top + h,
      "L", x, top + r,
      "Q", x, top, x + r, top,
      "L", x + w - r, top,
      "Q", x + w, top, x + w, top + r,
      "L", x + w, top + h,
      "Z"
    ];
    return p.map(function (part) {
      return typeof part === "number" ? round2(part) : part;
    }).join(" ");
  }

  function columnLabel(bucket) {
    return bucket.label + ": " + OUTCOMES.map(function (o) {
      return bucket[o] + " " + t("verdict." + o);
    }).join(", ");
  }

  function showTooltip(opts, bucket, centre, width) {
    var tip = opts.tooltip;
    var rows = [el("div", t("chart.tipFrom", { time: bucket.label }), "t-head")];
    OUTCOMES.slice().reverse().forEach(function (o) {
      var row = el("div", null, "t-row");
      row.appendChild(el("i", null, "sw " + o));
      row.appendChild(el("b", bucket[o]));
      row.appendChild(el("span", t("verdict." + o)));
      rows.push(row);
    });
    tip.replaceChildren.apply(tip, rows);
    tip.hidden = false;
    var wrapWidth = opts.wrap.clientWidth;
    var left = centre * (wrapWidth / width) - tip.offsetWidth / 2;
    left = Math.max(0, Math.min(left, wrapWidth - tip.offsetWidth));
    tip.style.left = left + "px";
    tip.style.top = "0px";
  }

  function hideTooltip(opts) {
    opts.tooltip.hidden = true;
  }

  // The chart is one stop of the Tab order: the column last focused (the
  // first at the start) takes it, and the arrow keys, Home and End move the
  // focus and the stop from column to column.
  var STEP_OF_KEY = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

  function stopOf(svg) {
    return svg.zelkStop === undefined ? 0 : svg.zelkStop;
  }

  function setStop(svg, index) {
    svg.zelkStop = index;
    Array.prototype.forEach.call(svg.querySelectorAll(".col"), function (g) {
      K.setAttr(g, "tabindex", g.zelkColumn === index ? "0" : "-1");
    });
  }

  function moveStop(event) {
    var g = event.target;
    if (!(g instanceof Element) || !g.classList.contains("col") || event.altKey || event.ctrlKey || event.metaKey) return;
    var index;
    if (event.key === "Home") index = 0;
    else if (event.key === "End") index = BUCKETS - 1;
    else if (STEP_OF_KEY[event.key]) index = Math.max(0, Math.min(BUCKETS - 1, g.zelkColumn + STEP_OF_KEY[event.key]));
    else return;
    event.preventDefault();
    var next = Array.prototype.find.call(this.querySelectorAll(".col"), function (col) {
      return col.zelkColumn === index;
    });
    setStop(this, index);
    if (next) K.focusOn(next);
  }

  // The chart's size and scale: the columns' places and heights follow from them.
  function geometry(width, buckets) {
    var height = width < NARROW_BELOW ? 176 : 224;
    var plotW = width - MARGIN.left - MARGIN.right;
    var plotH = height - MARGIN.top - MARGIN.bottom;
    var slot = plotW / BUCKETS;
    return {
      width: width,
      height: height,
      plotH: plotH,
      slot: slot,
      colW: Math.min(18, Math.max(4, slot - 3)),
      top: K.niceCeil(Math.max.apply(null, buckets.map(sum)))
    };
  }

  function column(opts, g, bucket, i) {
    var svg = opts.svg;
    function y(v) {
      return MARGIN.top + g.plotH - (v / g.top) * g.plotH;
    }
    var col = svgEl("g", { tabindex: i === stopOf(svg) ? "0" : "-1", role: "img", "aria-label": columnLabel(bucket) }, "col");
    col.zelkColumn = i;
    col.appendChild(svgEl("rect", { x: round2(MARGIN.left + g.slot * i), y: MARGIN.top, width: round2(g.slot), height: g.plotH }, "hit"));
    var x = MARGIN.left + g.slot * i + (g.slot - g.colW) / 2;
    var kept = OUTCOMES.filter(function (o) {
      return bucket[o] > 0;
    });
    var acc = 0;
    kept.forEach(function (o, k) {
      var v = bucket[o];
      var segTop = y(acc + v);
      var bottom = y(acc) - (k > 0 ? GAP : 0);
      var h = Math.max(MIN_SEGMENT, bottom - segTop);
      var r = k === kept.length - 1 ? Math.min(4, h, g.colW / 2) : 0;
      col.appendChild(svgEl("path", { d: segmentPath(x, segTop, g.colW, h, r) }, "seg " + o));
      acc += v;
    });
    var centre = MARGIN.left + g.slot * i + g.slot / 2;
    var show = function () {
      showTooltip(opts, bucket, centre, g.width);
    };
    var focus = function () {
      setStop(svg, i);
      show();
    };
    var hide = function () {
      hideTooltip(opts);
    };
    K.listen(col, "mouseenter", show);
    K.listen(col, "focus", focus);
    K.listen(col, "mouseleave", hide);
    K.listen(col, "blur", hide);
    return col;
  }

  function columnSig(bucket) {
    return bucket.label + "|" + bucket.allow + "|" + bucket.ask + "|" + bucket.deny;
  }

  // Everything but the columns: the scale, its grid and ticks, the time labels and the
  // empty text. While it stays, only the columns whose figures changed are drawn again.
  function drawFrame(opts, g, buckets, totals) {
    var svg = opts.svg;
    function y(v) {
      return MARGIN.top + g.plotH - (v / g.top) * g.plotH;
    }
    // Drawn off the page, then patched in: a column that stays keeps its node and focus.
    var out = svgEl("svg");
    out.appendChild(hatchDefs());

    [0, 0.25, 0.5, 0.75, 1].forEach(function (f) {
      var v = f * g.top;
      var ly = Math.round(y(v)) + 0.5;
      out.appendChild(svgEl("line", { x1: MARGIN.left, y1: ly, x2: g.width - MARGIN.right, y2: ly },
        f === 0 ? "baseline" : "grid-line"));
      out.appendChild(tick(MARGIN.left - 6, ly + 4, "end", K.number(v)));
    });

    var labelY = g.height - 6;
    out.appendChild(tick(MARGIN.left, labelY, "start", buckets[0].label));
    out.appendChild(tick(MARGIN.left + g.slot * 15 + g.slot / 2, labelY, "middle", buckets[15].label));
    out.appendChild(tick(g.width - MARGIN.right, labelY, "end", buckets[BUCKETS - 1].label));

    buckets.forEach(function (bucket, i) {
      out.appendChild(column(opts, g, bucket, i));
    });

    // After the columns, so that the columns keep their places when it comes and goes.
    if (totals.allow + totals.ask + totals.deny === 0) {
      var empty = svgEl("text", { x: g.width / 2, y: MARGIN.top + g.plotH / 2, "text-anchor": "middle" }, "empty-text");
      empty.textContent = t("chart.empty");
      out.appendChild(empty);
    }

    K.listen(svg, "keydown", moveStop);
    K.setAttr(svg, "viewBox", "0 0 " + g.width + " " + g.height);
    K.setAttr(svg, "height", g.height);
    K.fill(svg, Array.prototype.slice.call(out.childNodes));
  }

  function drawChart(opts, buckets, totals) {
    var svg = opts.svg;
    var g = geometry(opts.width, buckets);
    var frame = JSON.stringify([ZELK.i18n.lang(), g.width, g.top, totals.allow + totals.ask + totals.deny === 0,
      buckets[0].label, buckets[15].label, buckets[BUCKETS - 1].label]);
    var sigs = buckets.map(columnSig);
    var drawn = svg.zelkColumns;
    if (svg.zelkFrame !== frame || !drawn || drawn.length !== BUCKETS || !drawn.every(function (col) {
      return col.node.parentNode === svg;
    })) {
      drawFrame(opts, g, buckets, totals);
      svg.zelkFrame = frame;
      svg.zelkColumns = Array.prototype.map.call(svg.querySelectorAll(".col"), function (node, i) {
        return { node: node, sig: sigs[i] };
      });
    } else {
      drawn.forEach(function (col, i) {
        if (col.sig === sigs[i]) return;
        col.node = K.patch(col.node, column(opts, g, buckets[i], i));
        col.sig = sigs[i];
      });
    }
    // A focused column shows its tooltip again with its new figures.
    var focused = document.activeElement;
    if (focused && focused.parentNode === svg && focused.zelkOn && focused.zelkOn.focus) focused.zelkOn.focus();
  }

  function fillTable(table, buckets) {
    var body = table.tBodies[0] || table.appendChild(el("tbody"));
    var rows = [];
    buckets.forEach(function (bucket) {
      if (sum(bucket) === 0) return;
      var tr = el("tr");
      tr.appendChild(el("td", bucket.label));
      OUTCOMES.forEach(function (o) {
        tr.appendChild(el("td", bucket[o], "num"));
      });
      rows.push(tr);
    });
    if (rows.length === 0) {
      var tr = el("tr");
      var cell = el("td", t("chart.empty"), "empty-cell");
      cell.colSpan = 4;
      tr.appendChild(cell);
      rows.push(tr);
    }
    K.fill(body, rows);
  }

  // opts: svg, wrap, tooltip, table, decisions (of the range), rangeMin, and the
  // wrap's width as last laid out (0 or none: it is read from the wrap; a read in the
  // middle of a render lays the page out there).
  // Draws the chart and fills the table (either left out when null: one not shown);
  // returns the totals of its columns.
  function render(opts) {
    var buckets = bucketsOf(opts.decisions, opts.rangeMin, Date.now());
    var totals = { allow: 0, ask: 0, deny: 0 };
    buckets.forEach(function (bucket) {
      OUTCOMES.forEach(function (o) {
        totals[o] += bucket[o];
      });
    });
    // Nothing is drawn again while the columns, their labels and the width are the same.
    var width = Math.max(MIN_WIDTH, (opts.width > 0 ? opts.width : opts.wrap.clientWidth) || DEFAULT_WIDTH);
    var sig = JSON.stringify([width, buckets.map(function (b) {
      return [b.label, b.allow, b.ask, b.deny];
    })]);
    if (opts.svg && K.changed(opts.svg, sig)) drawChart(Object.assign({}, opts, { width: width }), buckets, totals);
    if (opts.table && K.changed(opts.table, sig)) fillTable(opts.table, buckets);
    return totals;
  }

  ZELK.chart = { render: render };
})();
