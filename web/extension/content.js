// Relays the page's Varkel channels (window messages, see varkel.js) to the
// background, one port per channel. The background learns the page's origin
// from the browser, never from the page.
(() => {
  "use strict";
  const api = globalThis.browser ?? globalThis.chrome;
  const ports = new Map();
  const toPage = (channel, type, data) => {
    // An opaque document has no origin to name; only it receives its own messages.
    window.postMessage({ varkel: "extension", channel, type, data },
                       self.origin === "null" ? "*" : window.location.origin);
  };
  window.addEventListener("message", (event) => {
    const message = event.data;
    if (event.source !== window || !message || message.varkel !== "page") return;
    const { channel, type, data } = message;
    if (typeof channel !== "string") return;
    const port = ports.get(channel);
    if (type === "open" && !port) {
      // The document's origin: "null" for an opaque one, whatever its URL.
      const opened = api.runtime.connect({ name: "varkel-page " + self.origin });
      ports.set(channel, opened);
      opened.onMessage.addListener((m) => toPage(channel, "message", m));
      opened.onDisconnect.addListener(() => {
        ports.delete(channel);
        toPage(channel, "closed");
      });
    } else if (type === "message" && port && typeof data === "string") {
      port.postMessage(data);
    } else if (type === "close" && port) {
      ports.delete(channel);
      port.disconnect();
    }
  });
})();
