// The personal mix page's arrangement: the musician's order of the strips
// and the ones they hid, kept per bus in the browser's storage. Whatever the
// storage holds, the result names every strip exactly once.

const storageKey = (bus) => `zr56.mix.bus${bus}`;

// {order: [module...], hidden: Set} from stored JSON, fitted to modules.
export function loadLayout(storage, bus, modules) {
  let saved = {};
  try {
    saved = JSON.parse(storage?.getItem(storageKey(bus)) || "{}") || {};
  } catch {
    saved = {};
  }
  const known = new Set(modules);
  const order = Array.isArray(saved.order) ? saved.order.filter((m, i, all) => known.has(m) && all.indexOf(m) === i) : [];
  for (const m of modules) if (!order.includes(m)) order.push(m);
  const hidden = new Set(Array.isArray(saved.hidden) ? saved.hidden.filter((m) => known.has(m)) : []);
  return { order, hidden };
}

// A browser that keeps nothing (private mode, storage full) keeps the arrangement for this visit only.
export function saveLayout(storage, bus, layout) {
  try {
    storage?.setItem(storageKey(bus), JSON.stringify({ order: layout.order, hidden: [...layout.hidden] }));
  } catch {
    // nothing kept
  }
}

export function browserStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The strip one place earlier (delta -1) or later (+1); at either end nothing moves.
export function moveStrip(layout, module, delta) {
  const from = layout.order.indexOf(module);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= layout.order.length) return layout;
  const order = [...layout.order];
  [order[from], order[to]] = [order[to], order[from]];
  return { ...layout, order };
}

export function toggleHidden(layout, module) {
  const hidden = new Set(layout.hidden);
  if (!hidden.delete(module)) hidden.add(module);
  return { ...layout, hidden };
}
