// The user's own allowlist (storage.local); the administrators' one
// (managed storage) is shown, not editable.
"use strict";
const api = globalThis.browser ?? globalThis.chrome;
const field = document.getElementById("origins");
const status = document.getElementById("status");
// The texts of varkel.js's catalogue, in the browser's language.
const say = (id, params) => Varkel.text(id, params);
document.documentElement.lang = Varkel.language();
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = say(element.dataset.text);
}

function origins(text) {
  const good = [];
  const bad = [];
  for (const line of text.split("\n").map((l) => l.trim()).filter(Boolean)) {
    try {
      const url = new URL(line);
      if (!/^https?:$/.test(url.protocol)) throw new Error(line);
      good.push(url.origin);
    } catch (e) {
      bad.push(line);
    }
  }
  return { good, bad };
}

// Editable once the saved list is in, so that nothing typed is overwritten.
async function load() {
  const local = await api.storage.local.get("allowOrigins");
  field.value = (local.allowOrigins || []).join("\n");
  field.disabled = false;
  document.getElementById("save").disabled = false;
  const managed = await api.storage.managed.get("allowOrigins").catch(() => ({}));
  if (Array.isArray(managed.allowOrigins) && managed.allowOrigins.length) {
    const list = document.getElementById("managed");
    list.replaceChildren(...managed.allowOrigins.map((o) => {
      const item = document.createElement("li");
      item.textContent = o;
      return item;
    }));
  }
}

document.getElementById("save").addEventListener("click", async () => {
  const { good, bad } = origins(field.value);
  if (bad.length) {
    status.textContent = say("options.notOrigin", { list: bad.join(", ") });
    return;
  }
  await api.storage.local.set({ allowOrigins: good });
  field.value = good.join("\n");
  status.textContent = say("options.saved");
});

load();
