// The demo page: key state, the event log and one form per method.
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

// What the page has seen, for people and for tests.
const demoEvents = [];
let key = null;

function logEvent(kind, text, args = []) {
  demoEvents.push({ kind, text, args });
  const item = document.createElement("li");
  item.dataset.kind = kind;
  const time = document.createElement("time");
  time.textContent = new Date().toLocaleTimeString();
  item.append(time, text);
  document.getElementById("event-log").prepend(item);
}

function showState(id, state, text) {
  const element = document.getElementById(id);
  element.dataset.state = state;
  element.textContent = text;
}

// Called by varkel.js, by name, at each insertion and removal.
function DevChangeEvent(action, readerName) {
  logEvent("event", `DevChangeEvent("${action}", "${readerName}")`, [action, readerName]);
  if (action === "insert") showState("key-state", "inserted", `Inserted in ${readerName}`);
  else if (action === "remove") showState("key-state", "removed", `Removed from ${readerName}`);
}

function buildForms() {
  const template = document.getElementById("method-template");
  const forms = document.getElementById("method-forms");
  for (const method of Varkel.METHODS) {
    const form = template.content.firstElementChild.cloneNode(true);
    form.dataset.method = method.name;
    form.querySelector(".name").textContent = method.name;
    form.querySelector(".dispid").textContent = `#${method.dispid}`;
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
      label.append(name, input);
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
    output.dataset.state = "ok";
    output.textContent = JSON.stringify(result);
  } catch (error) {
    output.dataset.state = "error";
    output.textContent = error.message;
  } finally {
    button.disabled = false;
  }
}

async function start() {
  buildForms();
  try {
    key = await Varkel.connect();
  } catch (error) {
    showState("connection", "failed", error.message);
    logEvent("notice", error.message);
    return;
  }
  const through = key.transport === "extension" ? "the browser extension" :
                  key.extensionError ? `the WebSocket (${key.extensionError.message})` :
                                       "the WebSocket";
  showState("connection", "connected", `Connected through ${through} (protocol ${key.protocol})`);
  document.getElementById("connection").dataset.transport = key.transport;
  key.onnotice = (notice) => logEvent("notice", `${notice.caption}: ${notice.text}`);
  key.notices.forEach(key.onnotice);
  key.closed.then((error) => {
    showState("connection", "failed", error.message);
    document.querySelectorAll("form.method button").forEach((b) => { b.disabled = true; });
  });
  try {
    await key.StartMonitor("");
  } catch (error) {
    logEvent("notice", `StartMonitor: ${error.message}`);
  }
  let present;
  try {
    present = await key.GetDevState("");
  } catch (error) {
    present = error.message;
  }
  logEvent("state", `GetDevState("") = ${JSON.stringify(present)} when the page opened`);
  if (present === "1") showState("key-state", "inserted", "Inserted");
  else if (present === "0") showState("key-state", "removed", "No key");
  else showState("key-state", "unknown", `Not known (GetDevState: ${present})`);
}

start();
