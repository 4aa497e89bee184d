// One native varkel-host per page channel: checks the page's origin against
// the allowlist (the administrators' managed storage and the user's own, from
// the options page), then relays the page protocol both ways. The host checks
// the origin again against its own allowlist.
"use strict";
const api = globalThis.browser ?? globalThis.chrome;
const HOST = "varkel.host";
// A page's port: this name, then the document's origin as the content script sees it.
const PORT_NAME = "varkel-page ";

// "https://Intranet.Example:443/" -> "https://intranet.example"; null for
// anything but an http(s) origin.
const canonical = (origin) => {
  try {
    const url = new URL(origin);
    return /^https?:$/.test(url.protocol) ? url.origin : null;
  } catch (e) {
    return null;
  }
};

async function allowedOrigins() {
  const managed = await api.storage.managed.get("allowOrigins").catch(() => ({}));
  const local = await api.storage.local.get("allowOrigins");
  const lists = [managed.allowOrigins, local.allowOrigins].filter(Array.isArray);
  return new Set(lists.flat().filter((o) => typeof o === "string").map(canonical)
                     .filter(Boolean));
}

api.runtime.onConnect.addListener((port) => {
  const sender = port.sender;
  if (!port.name.startsWith(PORT_NAME) || !sender || !sender.url || sender.id !== api.runtime.id) {
    port.disconnect();
    return;
  }
  // The browser's own origin of the document where it gives one (an opaque
  // document, such as a page sandboxed by its CSP, has "null"); else the one
  // the content script saw, which the page cannot change.
  const origin = typeof sender.origin === "string" ? sender.origin
                                                   : port.name.slice(PORT_NAME.length) || "null";
  let native = null;
  let open = true;
  port.onDisconnect.addListener(() => {
    open = false;
    if (native) native.disconnect();
  });
  // An allowlist that cannot be read allows nothing.
  allowedOrigins().catch(() => new Set()).then((allowed) => {
    if (!open) return;
    if (!allowed.has(origin)) {
      port.postMessage({ refused: { origin, by: "extension" } });
      port.disconnect();
      return;
    }
    native = api.runtime.connectNative(HOST);
    native.onMessage.addListener((message) => { if (open) port.postMessage(message); });
    native.onDisconnect.addListener((p) => {
      const error = api.runtime.lastError || (p && p.error);
      if (!open) return;
      port.postMessage({ ended: { reason: error ? error.message : "varkel-host ended" } });
      port.disconnect();
    });
    native.postMessage({ origin });
    port.onMessage.addListener((text) => {
      // The host refuses what is too long, under the call's id.
      if (typeof text !== "string") return;
      let message;
      try {
        message = JSON.parse(text);
      } catch (e) {
        return;
      }
      try {
        native.postMessage(message);
      } catch (e) {
        // The host has just ended; its onDisconnect tells the page.
      }
    });
  });
});
