/*
 * varkel.js: the page side of varkel-host. A page calls the security-key
 * control's twelve methods through it and has its own DevChangeEvent(action,
 * readerName) called when a key is inserted or removed.
 *
 *   <script src="http://127.0.0.1:47913/varkel.js"></script>
 *   const key = await Varkel.connect();
 *   await key.StartMonitor("");
 *   const handle = await key.OpenDevice(0);
 *
 * A classic script (it sets window.Varkel); varkel.mjs is its ES module form.
 */
(function (global) {
  "use strict";

  const PROTOCOL = 1;
  const DEFAULT_PORT = 47913;
  const HELLO_TIMEOUT_MS = 10000;

  // The control's methods with their parameters, in the type library's order.
  const METHODS = Object.freeze([
    { name: "StartMonitor", dispid: 1, params: [["strReserved", "string"]] },
    { name: "OpenDevice", dispid: 2, params: [["lDevNo", "number"]] },
    { name: "CloseDevice", dispid: 3, params: [["hCard", "number"]] },
    { name: "GetDevState", dispid: 4, params: [["pdwState", "string"]] },
    { name: "VerifyUserPin", dispid: 5, params: [["hCard", "number"], ["bstrPin", "string"]] },
    { name: "UnLockUserPin", dispid: 6,
      params: [["bstrSoPin", "string"], ["bstrUserPin", "string"]] },
    { name: "GetUserName", dispid: 7, params: [["hCard", "number"]] },
    { name: "ChangeUserPin", dispid: 8,
      params: [["hCard", "number"], ["bstrOldPin", "string"], ["bstrNewPin", "string"]] },
    { name: "ReadFileEx", dispid: 10, params: [] },
    { name: "OrvSHA1", dispid: 9, params: [["bstrInData", "string"], ["lInDataLen", "number"]] },
    { name: "OrvCrypt", dispid: 11,
      params: [["hCard", "number"], ["lAlgID", "number"], ["lCryptMode", "number"],
               ["bstrInData", "string"], ["lInDataLen", "number"]] },
    { name: "GetLibVersion", dispid: 12, params: [] },
  ].map((m) => Object.freeze(m)));

  // The page functions the host may call; any other name is ignored.
  const PAGE_FUNCTIONS = Object.freeze(["DevChangeEvent"]);

  // Arguments with a type of their own: an absent string (a null BSTR) and an
  // empty variant. JavaScript's undefined is sent as EMPTY, null as NULL.
  const ABSENT_STRING = Object.freeze({ vt: "BSTR", value: null });
  const EMPTY = Object.freeze({ vt: "EMPTY" });

  class VarkelError extends Error {
    constructor(name, message) {
      super(message);
      this.name = name;
    }
  }
  // Nothing answers at the host's address.
  class HostNotRunningError extends VarkelError {
    constructor(url) {
      super("HostNotRunning", "varkel-host is not running at " + url);
      this.url = url;
    }
  }
  // The host runs but does not accept pages from this page's origin.
  class OriginNotAllowedError extends VarkelError {
    constructor(origin) {
      super("OriginNotAllowed", "varkel-host does not accept pages from " + origin +
            " (see --allow-origin)");
      this.origin = origin;
    }
  }
  class ProtocolMismatchError extends VarkelError {
    constructor(hostProtocol) {
      super("ProtocolMismatch", "varkel-host speaks protocol " + hostProtocol +
            ", this varkel.js speaks " + PROTOCOL);
      this.hostProtocol = hostProtocol;
    }
  }
  // The host has as many pages open as it takes.
  class HostBusyError extends VarkelError {
    constructor(reason) {
      super("HostBusy", "varkel-host refused the page: " + (reason || "busy"));
    }
  }
  class ConnectionClosedError extends VarkelError {
    constructor(code, reason) {
      super("ConnectionClosed", "the connection to varkel-host closed" +
            (reason ? ": " + reason : " (" + code + ")"));
      this.code = code;
    }
  }
  // A failed call: hresult is the unsigned HRESULT, name its published name.
  class CallError extends VarkelError {
    constructor(error) {
      const name = error.name || "HRESULT";
      super(name, name + " (" + error.hresult + ")" + (error.message ? ": " + error.message : ""));
      this.hresult = Number.parseInt(error.hresult, 16) >>> 0;
    }
  }

  function isLoopbackHost(hostname) {
    return hostname === "localhost" || hostname === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(hostname);
  }

  // The WebSocket URL of the host: the one given, else the host that served
  // the script (when it is on loopback), else the default port.
  function hostUrl(url, scriptUrl) {
    if (url) {
      const u = new URL(url, global.location ? global.location.href : undefined);
      if (u.protocol === "http:") u.protocol = "ws:";
      if (u.protocol === "https:") u.protocol = "wss:";
      if (u.pathname === "/") u.pathname = "/ws";
      return u.href;
    }
    if (scriptUrl) {
      const s = new URL(scriptUrl);
      if ((s.protocol === "http:" || s.protocol === "https:") && isLoopbackHost(s.hostname)) {
        return (s.protocol === "https:" ? "wss://" : "ws://") + s.host + "/ws";
      }
    }
    return "ws://127.0.0.1:" + DEFAULT_PORT + "/ws";
  }

  // A refused or failed WebSocket looks the same to a page whatever the
  // cause; the host's /hello tells them apart.
  async function diagnose(wsUrl) {
    const hello = new URL(wsUrl);
    hello.protocol = hello.protocol === "wss:" ? "https:" : "http:";
    hello.pathname = "/hello";
    hello.search = "";
    const init = { cache: "no-store", credentials: "omit" };
    try {
      const response = await fetch(hello.href, Object.assign({ mode: "cors" }, init));
      const body = await response.json();
      if (body.protocol !== PROTOCOL) return new ProtocolMismatchError(body.protocol);
      return new ConnectionClosedError(1006, "the host refused the connection");
    } catch (e) {
      // Not allowed to read the answer, or no answer at all.
    }
    try {
      await fetch(hello.href, Object.assign({ mode: "no-cors" }, init));
      return new OriginNotAllowedError(global.location ? global.location.origin : "this page");
    } catch (e) {
      return new HostNotRunningError(wsUrl);
    }
  }

  function toWire(arg) {
    if (arg === undefined) return EMPTY;
    if (typeof arg === "number" && !Number.isFinite(arg)) return null;
    return arg;
  }

  class Connection {
    constructor(ws, hello) {
      this.protocol = hello.protocol;
      this.hostVersion = hello.version;
      // Message boxes of the control, as {caption, text}.
      this.notices = [];
      this.onnotice = null;
      this._ws = ws;
      this._pending = new Map();
      this._nextId = 1;
      this._events = Promise.resolve();
      this._closedError = null;
      this.closed = new Promise((resolve) => { this._resolveClosed = resolve; });
      ws.onmessage = (event) => this._receive(event.data);
      ws.onclose = (event) => this._lost(new ConnectionClosedError(event.code, event.reason));
      ws.onerror = () => {};
    }

    // Calls a method by name, or by dispatch identifier when given a number.
    invoke(method, ...args) {
      if (this._closedError) return Promise.reject(this._closedError);
      const id = this._nextId++;
      const message = { id, args: args.map(toWire) };
      if (typeof method === "number") message.dispid = method;
      else message.method = String(method);
      let text;
      try {
        text = JSON.stringify(message);
      } catch (e) {
        return Promise.reject(new TypeError("varkel.js: an argument cannot be sent: " + e.message));
      }
      return new Promise((resolve, reject) => {
        this._pending.set(id, { resolve, reject });
        this._ws.send(text);
      });
    }

    // Resolves once the host has closed its side too.
    close() {
      if (!this._closedError) {
        for (const call of this._pending.values()) {
          call.reject(new ConnectionClosedError(1000, "closed by the page"));
        }
        this._pending.clear();
        this._ws.close(1000, "page closed");
      }
      return this.closed;
    }

    _receive(data) {
      let message;
      try {
        message = JSON.parse(data);
      } catch (e) {
        console.error("varkel.js: unreadable message from the host");
        return;
      }
      if ("id" in message && this._pending.has(message.id)) {
        const call = this._pending.get(message.id);
        this._pending.delete(message.id);
        if (message.error) call.reject(new CallError(message.error));
        else call.resolve(message.result);
      } else if (typeof message.call === "string") {
        this._callPage(message.call, Array.isArray(message.args) ? message.args : []);
      } else if (message.notice) {
        this.notices.push(message.notice);
        if (typeof this.onnotice === "function") this.onnotice(message.notice);
        else console.warn("varkel: " + message.notice.caption + ": " + message.notice.text);
      } else if (message.error) {
        console.error("varkel.js: " + new CallError(message.error).message);
      }
    }

    // Looks the page's function up by name at each call, as a browser does,
    // and calls them one at a time in order, awaiting any promise returned.
    _callPage(name, args) {
      if (!PAGE_FUNCTIONS.includes(name)) return;
      this._events = this._events.then(() => {
        const f = global[name];
        if (typeof f === "function") return f.apply(global, args);
      }).catch((e) => console.error("varkel.js: " + name + " failed:", e));
    }

    _lost(error) {
      if (this._closedError) return;
      this._closedError = error;
      for (const call of this._pending.values()) call.reject(error);
      this._pending.clear();
      this._resolveClosed(error);
    }
  }

  for (const method of METHODS) {
    Connection.prototype[method.name] = function (...args) {
      return this.invoke(method.name, ...args);
    };
  }

  // Resolves to a connection once the host has greeted the page.
  function connectTo(wsUrl) {
    return new Promise((resolve, reject) => {
      let ws;
      try {
        ws = new WebSocket(wsUrl);
      } catch (e) {
        reject(new HostNotRunningError(wsUrl));
        return;
      }
      let opened = false;
      let settled = false;
      const settle = (f, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        f(value);
      };
      const timer = setTimeout(() => {
        ws.close();
        settle(reject, new ProtocolMismatchError("none (no greeting)"));
      }, HELLO_TIMEOUT_MS);
      ws.onopen = () => { opened = true; };
      ws.onerror = () => {};
      ws.onmessage = (event) => {
        let message = null;
        try { message = JSON.parse(event.data); } catch (e) { /* below */ }
        if (message && message.error && !message.hello) {
          // The host could not give this page a control.
          settle(reject, new CallError(message.error));
          return;
        }
        if (!message || !message.hello || message.hello.protocol !== PROTOCOL) {
          ws.close(4000, "protocol mismatch");
          settle(reject, new ProtocolMismatchError(message && message.hello ?
                                                   message.hello.protocol : "unknown"));
          return;
        }
        settle(resolve, new Connection(ws, message.hello));
      };
      ws.onclose = (event) => {
        if (settled) return;
        if (event.code === 1013) settle(reject, new HostBusyError(event.reason));
        else if (opened) settle(reject, new ConnectionClosedError(event.code, event.reason));
        else diagnose(wsUrl).then((error) => settle(reject, error));
      };
    });
  }

  function create(scriptUrl) {
    return Object.freeze({
      PROTOCOL, DEFAULT_PORT, METHODS, PAGE_FUNCTIONS, ABSENT_STRING, EMPTY,
      VarkelError, HostNotRunningError, OriginNotAllowedError, ProtocolMismatchError,
      HostBusyError, ConnectionClosedError, CallError,
      connect: (url) => connectTo(hostUrl(url, scriptUrl)),
      // The same API with the default host taken from another script URL.
      withScriptUrl: create,
    });
  }

  // Loaded a second time (as varkel.mjs's import), the first one stays.
  const current = global.document && global.document.currentScript;
  global.Varkel = global.Varkel || create(current && current.src ? current.src : null);
})(globalThis);
