// The kit's keyed renderer, which every view draws with: K.repeat keeps the
// node of an item that stays, moves it when the order changes, and writes
// only what differs; K.patch and K.fill make a node equal to a fresh one in
// place. Each case reads the DOM operations a render made.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { assertClean } from "./fake-shell.mjs";

const env = useEnv();

// In the page: window.__keyed.draw(items) draws a list of {id, label, state}
// with K.repeat and returns the DOM operations it made, each as text:
// "+key" a node added, "-key" a node removed, "key@name" an attribute
// written, "key:text" a text changed. window.__keyed.node(id) is its node.
function installList() {
  const K = window.ZELK.kit;
  const box = K.el("ul");
  document.body.appendChild(box);
  const clicks = [];
  const keyOf = (node) => {
    for (let n = node; n; n = n.parentNode) if (n.parentNode === box) return n.dataset.id;
    return "?";
  };
  const log = [];
  new MutationObserver((records) => records.forEach((r) => {
    if (r.type === "childList") {
      r.addedNodes.forEach((n) => log.push(r.target === box ? `+${n.dataset.id}` : `${keyOf(r.target)}:text`));
      r.removedNodes.forEach((n) => { if (r.target === box) log.push(`-${n.dataset.id}`); });
    } else if (r.type === "attributes") log.push(`${keyOf(r.target)}@${r.attributeName}`);
    else log.push(`${keyOf(r.target)}:text`);
  })).observe(box, { childList: true, subtree: true, attributes: true, characterData: true });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  window.__keyed = {
    clicks,
    async draw(items) {
      await flush();
      log.length = 0;
      K.repeat(box, items, {
        key: (item) => item.id,
        sig: JSON.stringify,
        build(item) {
          const li = K.el("li", null, "row");
          li.dataset.id = item.id;
          li.dataset.state = item.state;
          const b = K.button(item.label, "pill", null);
          // The handler closes over the item it was built for; a patch hands
          // the kept node the fresh handler, so it reads the current item.
          K.listen(b, "click", () => clicks.push(item.label));
          li.appendChild(b);
          return li;
        },
        empty: () => K.el("li", "none", "muted"),
      });
      await flush();
      return log.slice();
    },
    node: (id) => box.querySelector(`[data-id="${id}"]`),
    ids: () => [...box.children].map((n) => n.dataset.id || n.textContent),
  };
}

const row = (id, label = id.toUpperCase(), state = "on") => ({ id, label, state });

test("K.repeat keeps, moves, inserts and removes nodes by key, writing only what differs", async () => {
  const { page, problems, close } = await env.open();
  await page.evaluate(installList);
  const step = (items) => page.evaluate(async (list) => {
    const before = new Map(["a", "b", "c", "d"].map((id) => [id, window.__keyed.node(id)]));
    const ops = await window.__keyed.draw(list);
    const kept = ["a", "b", "c", "d"].filter((id) => before.get(id) && before.get(id) === window.__keyed.node(id));
    return { ops: ops.sort(), ids: window.__keyed.ids(), kept };
  }, items);

  const first = await step([row("a"), row("b"), row("c")]);
  assert.deepEqual(first, { ops: ["+a", "+b", "+c"], ids: ["a", "b", "c"], kept: [] });

  const cases = [
    ["keep: the same items write nothing", [row("a"), row("b"), row("c")], [], ["a", "b", "c"]],
    ["move: a new order moves the same nodes", [row("c"), row("a"), row("b")], ["+c", "-c"], ["a", "b", "c"]],
    ["insert: one node more, the others kept", [row("c"), row("d"), row("a"), row("b")], ["+d"], ["a", "b", "c"]],
    ["remove: one node less, the others kept", [row("c"), row("a"), row("b")], ["-d"], ["a", "b", "c"]],
    ["patch an attribute: that attribute alone", [row("c"), row("a", "A", "off"), row("b")], ["a@data-state"], ["a", "b", "c"]],
    ["patch a text: that text alone", [row("c"), row("a", "Alpha", "off"), row("b")], ["a:text"], ["a", "b", "c"]],
  ];
  for (const [what, items, ops, kept] of cases) {
    const seen = await step(items);
    assert.deepEqual(seen.ops, ops, what);
    assert.deepEqual(seen.kept, kept, what);
    assert.deepEqual(seen.ids, items.map((i) => i.id), what);
  }

  // No items: the empty node stands alone; items again replace it.
  assert.deepEqual((await step([])).ids, ["none"]);
  assert.deepEqual((await step([row("a")])).ids, ["a"]);
  await assertClean(problems);
  await close();
});

test("a handler of a kept node reads the item it shows now", async () => {
  const { page, close } = await env.open();
  await page.evaluate(installList);
  const clicks = await page.evaluate(async () => {
    const k = window.__keyed;
    await k.draw([{ id: "a", label: "first", state: "on" }]);
    const node = k.node("a");
    await k.draw([{ id: "a", label: "renamed", state: "on" }]);
    if (k.node("a") !== node) return "the node was not kept";
    node.querySelector("button").click();
    return k.clicks;
  });
  assert.deepEqual(clicks, ["renamed"]);
  await close();
});

test("K.patch and K.fill write in place; a focused item's tabindex stays", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(async () => {
    const K = window.ZELK.kit;
    const box = K.el("div");
    document.body.appendChild(box);
    const ops = [];
    new MutationObserver((rs) => rs.forEach((r) => ops.push(r.type === "attributes" ? `@${r.attributeName}` : r.type))).observe(box, {
      childList: true, subtree: true, attributes: true, characterData: true,
    });
    const flush = async () => {
      await new Promise((r) => setTimeout(r, 0));
      return ops.splice(0);
    };
    const entry = (text) => {
      const d = K.el("details", null, "rec");
      d.appendChild(K.el("summary", text));
      return d;
    };
    K.fill(box, [entry("one"), K.el("p", "x", "note")]);
    await flush();
    const details = box.firstChild;
    details.open = true;
    await flush();
    K.fill(box, [entry("one"), K.el("p", "x", "note")]);
    const same = await flush();
    K.fill(box, [entry("two"), K.el("p", "x", "note bad")]);
    const changed = await flush();
    K.fill(box, [entry("two")]);
    const shorter = await flush();
    // A node of another tag is replaced.
    const old = box.firstChild;
    const fresh = K.el("section", "s");
    const stands = K.patch(old, fresh);
    const replaced = [stands === fresh, fresh.parentNode === box, old.parentNode === null];
    // An item the kit focused as a card keeps its tabindex through a patch.
    const li = K.el("li", "card");
    const list = K.el("ul");
    list.appendChild(li);
    box.appendChild(list);
    K.focusCard(li);
    K.patch(li, K.el("li", "card, patched"));
    return { same, changed, shorter, replaced, card: [li.getAttribute("tabindex"), document.activeElement === li, li.textContent] };
  });
  assert.deepEqual(seen.same, [], "a fill with the same content writes nothing");
  assert.deepEqual(seen.changed.sort(), ["@class", "characterData"].sort(), "a text and a class, nothing else");
  assert.deepEqual(seen.shorter, ["childList"]);
  assert.deepEqual(seen.replaced, [true, true, true]);
  assert.deepEqual(seen.card, ["-1", true, "card, patched"]);
  await close();
});

test("K.patch leaves an entry open that the owner opened", async () => {
  const { page, close } = await env.open();
  const open = await page.evaluate(() => {
    const K = window.ZELK.kit;
    const d = K.el("details");
    d.appendChild(K.el("summary", "a"));
    document.body.appendChild(d);
    d.open = true;
    const fresh = K.el("details");
    fresh.appendChild(K.el("summary", "b"));
    const stands = K.patch(d, fresh);
    return [stands === d, d.open, d.textContent];
  });
  assert.deepEqual(open, [true, true, "b"]);
  await close();
});
