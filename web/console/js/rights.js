// What the logged-in user may change, from the service's answer to the
// rights request: controls of other keys are shown read-only. This only
// spares the user a control that would snap back; the service refuses the
// change whatever the page shows.

import { BUS_COUNT } from "./mixes.js";

export class Rights {
  // reply: {User, Write: keys or ["#"], Command: the rows asked that may run}.
  // Until the service answers, nothing is held back.
  constructor(reply = { User: null, Write: ["#"], Command: ["#"] }) {
    this.user = reply.User ?? null;
    this.all = (reply.Write || []).includes("#");
    this.keys = new Set(reply.Write || []);
    this.commands = new Set(reply.Command || []);
  }

  mayWrite(key) {
    return this.all || this.keys.has(key);
  }

  mayRun(row) {
    return this.commands.has("#") || this.commands.has(row);
  }

  // The one bus whose master this user may move and no other: a musician's.
  ownBus() {
    if (this.all) return null;
    const buses = Array.from({ length: BUS_COUNT }, (_, i) => i + 1).filter((n) => this.mayWrite(`/_bus${n}/_output/fader`));
    return buses.length === 1 ? buses[0] : null;
  }
}

const CONTROLS = "input[data-key], select[data-key], .toggle[data-key], .tf-track[data-key], button[data-command]";

function markOne(node, rights) {
  const allowed = node.dataset.command ? rights.mayRun(node.dataset.command) : rights.mayWrite(node.dataset.key);
  const readOnly = node.hasAttribute("data-reference") || !allowed;
  node.classList.toggle("read-only", readOnly);
  if (node.classList.contains("tf-track")) node.setAttribute("aria-readonly", String(readOnly));
  else node.disabled = readOnly;
}

export function markReadOnly(root, rights) {
  if (root.matches?.(CONTROLS)) markOne(root, rights);
  for (const node of root.querySelectorAll?.(CONTROLS) ?? []) markOne(node, rights);
}

// Asks on every connection (a new login may have other rights) and keeps
// every control under root marked, also those built later. Dispatches
// "rights" on the link with the Rights as detail.
export function followRights(link, root, commandRows = []) {
  let rights = new Rights();
  const ask = async () => {
    try {
      rights = new Rights(await link.rights(commandRows));
    } catch {
      return; // offline: asked again on the next connection
    }
    markReadOnly(root, rights);
    link.dispatchEvent(new CustomEvent("rights", { detail: rights }));
  };
  link.addEventListener("ready", ask);
  new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) if (node.nodeType === 1) markReadOnly(node, rights);
  }).observe(root, { childList: true, subtree: true });
  return { current: () => rights };
}
