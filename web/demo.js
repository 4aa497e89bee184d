// The demo page: key state, the event log and one form per method, in the
// browser's language (or ?lang=), each result shown with what it means.
"use strict";

// Default arguments that make sense with the demo token (user PIN 1234).
const DEFAULTS = {
  StartMonitor: [""],
  OpenDevice: [0],
  CloseDevice: [0],
  GetDevState: [""],
  VerifyUserPin: [0, "1234"],
  UnLockUserPin: ["12345678", "1234"],
  GetUserName: [0],
  ChangeUserPin: [0, "1234", "4321"],
  OrvSHA1: ["abc", 3],
  OrvCrypt: [0, 0, 0, "0123456789ABCDEF", 16],
};
const PIN_PARAMS = new Set(["bstrPin", "bstrSoPin", "bstrUserPin", "bstrOldPin", "bstrNewPin"]);
// Results that do not come from the key, kept when it goes.
const KEYLESS_METHODS = new Set(["GetLibVersion", "OrvSHA1", "StartMonitor"]);

const lang = Varkel.language(new URLSearchParams(location.search).get("lang") || undefined);
const say = (id, params) => Varkel.text(id, params, lang);

// What the page has seen, for people and for tests.
const demoEvents = [];
let key = null;

function logEvent(kind, text, args = []) {
  demoEvents.push({ kind, text, args });
  const item = document.createElement("li");
  item.dataset.kind = kind;
  const time = document.createElement("time");
  time.textContent = new Date().toLocaleTimeString(lang);
  item.append(time, text);
  document.getElementById("event-log").prepend(item);
}

function showState(id, state, text) {
  const element = document.getElementById(id);
  element.dataset.state = state;
  element.textContent = text;
}

// What a removed key or a lost host leaves behind goes.
function forgetKeyResults() {
  for (const form of document.querySelectorAll("form.method")) {
    if (KEYLESS_METHODS.has(form.dataset.method)) continue;
    const output = form.querySelector("output");
    output.dataset.state = "idle";
    delete output.dataset.result;
    delete output.dataset.outcome;
    output.textContent = "";
  }
}

// Called by varkel.js, by name, at each insertion and removal.
function DevChangeEvent(action, readerName) {
  logEvent("event", `DevChangeEvent("${action}", "${readerName}")`, [action, readerName]);
  if (action === "insert") {
    showState("key-state", "inserted", say("demo.key.inserted", { reader: readerName }));
  } else if (action === "remove") {
    forgetKeyResults();
    showState("key-state", "removed", say("demo.key.removed", { reader: readerName }));
  }
}

function translatePage() {
  document.documentElement.lang = lang;
  for (const element of document.querySelectorAll("[data-text]")) {
    element.textContent = say(element.dataset.text);
  }
}

function buildForms() {
  const template = document.getElementById("method-template");
  const forms = document.getElementById("method-forms");
  for (const method of Varkel.METHODS) {
    const form = template.content.firstElementChild.cloneNode(true);
    form.dataset.method = method.name;
    const title = form.querySelector("h3");
    title.id = `method-${method.name}`;
    form.setAttribute("aria-labelledby", title.id);
    form.querySelector(".name").textContent = method.name;
    form.querySelector(".dispid").textContent = `#${method.dispid}`;
    form.querySelector("button").textContent = say("demo.call");
    const params = form.querySelector(".params");
    method.params.forEach(([name, type], i) => {
      const label = document.createElement("label");
      const input = document.createElement("input");
      input.name = name;
      input.dataset.type = type;
      input.type = PIN_PARAMS.has(name) ? "password" : type === "number" ? "number" : "text";
      input.autocomplete = "off";
      const value = (DEFAULTS[method.name] || [])[i];
      if (value !== undefined) input.value = value;
      label.append(say(`param.${name}`), input);
      params.append(label);
    });
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      call(form, method);
    });
    forms.append(form);
  }
}

async function call(form, method) {
  const output = form.querySelector("output");
  const button = form.querySelector("button");
  const args = method.params.map(([name, type]) => {
    const input = form.elements[name];
    return type === "number" && input.value.trim() !== "" ? Number(input.value) : input.value;
  });
  button.disabled = true;
  output.dataset.state = "busy";
  output.textContent = "…";
  try {
    const result = await key.invoke(method.name, ...args);
    const meaning = Varkel.describe(method.name, result, { lang });
    output.dataset.state = meaning.ok ? "ok" : "failed";
    output.dataset.result = JSON.stringify(result);
    output.dataset.outcome = meaning.outcome;
    output.textContent = `${JSON.stringify(result)} · ${meaning.text}`;
  } catch (error) {
    output.dataset.state = "error";
    output.dataset.outcome = error.code;
    output.textContent = `${error.code}: ${error.message}`;
  } finally {
    button.disabled = key.state !== "open";
  }
}

function enableCalls(enabled) {
  document.querySelectorAll("form.method button").forEach((b) => { b.disabled = !enabled; });
}

function showConnected() {
  const through = key.transport === "extension" ? say("demo.through.extension") :
                  key.extensionError ? say("demo.through.fallback", { why: key.extensionError.message }) :
                                       say("demo.through.websocket");
  showState("connection", "connected", say("demo.connected", { through, protocol: key.protocol }));
  document.getElementById("connection").dataset.transport = key.transport;
  // How to work the simulated key means nothing on a real one.
  document.getElementById("sim-hint").hidden = !(key.device && key.device.name === "sim");
  enableCalls(true);
}

async function showKeyState() {
  let present;
  try {
    present = await key.GetDevState("");
  } catch (error) {
    present = error.message;
  }
  logEvent("state", say("demo.opened", { answer: JSON.stringify(present) }));
  if (present === "1") showState("key-state", "inserted", say("demo.key.present"));
  else if (present === "0") showState("key-state", "removed", say("demo.key.none"));
  else showState("key-state", "unknown", say("demo.key.failed", { answer: present }));
}

async function start() {
  translatePage();
  buildForms();
  try {
    key = await Varkel.connect({ reconnect: true, lang });
  } catch (error) {
    enableCalls(false);
    showState("connection", "failed", say("demo.failed", { why: error.message }) + " " + error.fix);
    document.getElementById("connection").dataset.code = error.code;
    logEvent("notice", `${error.code}: ${error.message}`);
    return;
  }
  showConnected();
  key.onnotice = (notice) => logEvent("notice", `${notice.caption}: ${notice.text}`);
  key.notices.forEach(key.onnotice);
  key.addEventListener("disconnected", (event) => {
    enableCalls(false);
    forgetKeyResults();
    showState("connection", "reconnecting", say("demo.reconnecting", { why: event.error.message }));
    showState("key-state", "unknown", say("demo.key.disconnected"));
    logEvent("notice", event.error.message);
  });
  // varkel.js has started the new host's monitor as this page started it.
  key.addEventListener("reconnected", () => {
    showConnected();
    showKeyState();
  });
  key.closed.then((error) => {
    showState("connection", "failed", error.message);
    enableCalls(false);
  });
  try {
    await key.StartMonitor("");
  } catch (error) {
    logEvent("notice", `StartMonitor: ${error.message}`);
  }
  await showKeyState();
}

start();
