// The demo page and varkel.js in a headless browser against varkel-host with
// the simulated key, over the transport VARKEL_TRANSPORT names: the page
// tests pass the same over both.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash, createCipheriv } from "node:crypto";
import { createServer } from "node:http";
import { mkdir, readdir, readFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { makeWorld, startHost, startSite, launchBrowser, artifactDir, hostCommand, transport,
         READER, binDir, browserName, hostForm, nativeHosts, eventually } from "./harness.mjs";

const KEY = "00112233445566778899AABBCCDDEEFF";  // the token's key file 0001

let world, host, browser, allowedSite, otherSite, token;
// The host's settings file as the tests begin (the extension's hosts read it).
let settings = "{}";

// A page of a site that loads varkel.js from the host.
const sitePage = (hostUrl) => `<!doctype html><script src="${hostUrl}/varkel.js"></script>`;
// A page of a site that serves varkel.js itself (from the npm package).
const ownCopyPage = `<!doctype html><script src="/own/varkel.js"></script>`;
const ownCopy = readFileSync(new URL("../../../web/varkel.js", import.meta.url));
// The README's page, for a host at `listen`.
const readmePage = (listen) => /```html\n([^]*?)```/.exec(
    readFileSync(new URL("../../../README.md", import.meta.url), "utf8"))[1]
    .replaceAll("127.0.0.1:47913", listen);

// A loopback port with nothing behind it.
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}
const moduleSitePage = (hostUrl) => `<!doctype html><script type="module">
  import Varkel from "${hostUrl}/varkel.mjs";
  window.moduleResult = Varkel.connect().then(
      (key) => key.GetLibVersion().then((version) => key.transport + " " + version),
      (error) => "failed: " + error.name);
</script>`;

before(async () => {
  world = await makeWorld();
  token = path.join(world.root, "token.json");
  await world.varkel("token", "init", token, "--name", "Alice", "--key", KEY);
  // The sites exist before the host so that one can be allowed by name.
  allowedSite = await startSite({});
  otherSite = await startSite({});
  host = await startHost(world, ["--allow-origin", allowedSite.origin]);
  for (const site of [allowedSite, otherSite]) {
    site.server.removeAllListeners("request");
    site.server.on("request", (req, res) => {
      if (req.url === "/own/varkel.js") {
        res.writeHead(200, { "Content-Type": "text/javascript" }).end(ownCopy);
        return;
      }
      if (req.url === "/strict") {
        // A policy that leaves the host out.
        res.writeHead(200, { "Content-Type": "text/html",
                             "Content-Security-Policy": "connect-src 'self'" }).end(ownCopyPage);
        return;
      }
      const readme = /^\/readme\/(.*)$/.exec(req.url);
      const body = req.url === "/module" ? moduleSitePage(host.url) :
                   req.url === "/own" ? ownCopyPage :
                   readme ? readmePage(decodeURIComponent(readme[1])) : sitePage(host.url);
      res.writeHead(200, { "Content-Type": "text/html" }).end(body);
    });
  }
  if (transport === "extension") {
    // Both allowlists take the demo page and the allowed site: the
    // extension's, and the host's settings file for the hosts it starts.
    const origins = [host.url, allowedSite.origin];
    settings = JSON.stringify({ allowOrigins: origins });
    await world.writeSettings(settings);
    browser = await launchBrowser(world, { extensionOrigins: origins });
  } else {
    browser = await launchBrowser(world);
  }
});

// A page's connection, made with Varkel.connect() and the transport asked for.
async function connectPage(page) {
  assert.deepEqual(await page.evaluate(async () => {
    window.key = await Varkel.connect();
    return { transport: key.transport, extensionError: key.extensionError?.message ?? null };
  }), { transport, extensionError: null });
}

after(async () => {
  await browser?.close();
  const status = await host?.stop();
  await allowedSite?.close();
  await otherSite?.close();
  await world?.cleanUp();
  assert.equal(status, 0, "varkel-host stops cleanly on SIGTERM");
});

async function openDemo() {
  const page = await browser.newPage();
  await page.goto(host.url + "/");
  await page.waitForSelector('#connection[data-state="connected"]');
  assert.deepEqual(await page.$eval("#connection", (c) => [c.dataset.transport, c.textContent]),
                   [transport, `Connected through ${transport === "extension" ?
                                "the browser extension" : "the WebSocket"} (protocol 1)`]);
  // StartMonitor has been called once GetDevState has answered.
  await page.waitForSelector('#key-state:not([data-state="unknown"])');
  return page;
}

const events = (page) => page.evaluate(() => demoEvents.filter((e) => e.kind === "event")
                                                   .map((e) => e.args));

async function awaitEvents(page, count) {
  await page.waitForFunction((n) => demoEvents.filter((e) => e.kind === "event").length >= n,
                             { timeout: 20000, polling: 100 }, count);
  return events(page);
}

// Fills a method's form on the demo page, calls it, and returns its outcome.
async function callForm(page, method, values = {}) {
  const form = `form[data-method="${method}"]`;
  for (const [name, value] of Object.entries(values)) {
    await page.locator(`${form} input[name="${name}"]`).fill(String(value));
  }
  await page.locator(`${form} button`).click();
  const outcome = await page.waitForFunction((m) => {
    const o = document.querySelector(`form[data-method="${m}"] output`);
    return ["ok", "failed", "error"].includes(o.dataset.state) &&
           { state: o.dataset.state, result: o.dataset.result, text: o.textContent };
  }, { polling: 100 }, method);
  const { state, result, text } = await outcome.jsonValue();
  return state === "error" ? { error: text } : JSON.parse(result);
}

test("the page's DevChangeEvent is called at insertion and removal, in order", async () => {
  const page = await openDemo();
  assert.deepEqual(await events(page), []);
  await world.varkel("token", "insert", token, "--reader", READER);
  assert.deepEqual(await awaitEvents(page, 1), [["insert", READER]]);
  await page.waitForSelector('#key-state[data-state="inserted"]');
  await mkdir(artifactDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactDir, "demo-after-insert.png"), fullPage: true });

  await world.varkel("token", "remove", "--reader", READER);
  assert.deepEqual(await awaitEvents(page, 2), [["insert", READER], ["remove", READER]]);
  // A removal and an insertion at once reach the page as two calls in order.
  await world.varkel("token", "insert", token, "--reader", READER);
  await world.varkel("token", "remove", "--reader", READER);
  await world.varkel("token", "insert", token, "--reader", READER);
  assert.deepEqual((await awaitEvents(page, 5)).slice(2),
                   [["insert", READER], ["remove", READER], ["insert", READER]]);
  await page.close();
});

test("one call at a time: a returned promise is awaited; a page without the function gets none",
     async () => {
  const withHandler = await browser.newPage();
  const without = await browser.newPage();
  const problems = [];
  without.on("pageerror", (e) => problems.push(e.message));
  without.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  for (const page of [withHandler, without]) await page.goto(allowedSite.origin + "/");
  await withHandler.evaluate(() => {
    window.seen = [];
    window.DevChangeEvent = async (action, reader) => {
      seen.push("start " + action);
      await new Promise((resolve) => setTimeout(resolve, 200));
      seen.push("end " + action + " " + reader);
    };
  });
  for (const page of [withHandler, without]) {
    await connectPage(page);
    await page.evaluate(() => key.StartMonitor(""));
  }
  // The key is in from the test before.
  await world.varkel("token", "remove", "--reader", READER);
  await world.varkel("token", "insert", token, "--reader", READER);
  // Polled: a tab in the background draws no frames.
  await withHandler.waitForFunction(() => seen.length === 4, { timeout: 20000, polling: 100 });
  assert.deepEqual(await withHandler.evaluate(() => seen),
                   ["start remove", `end remove ${READER}`, "start insert", `end insert ${READER}`]);
  // The other page was connected all along and has no DevChangeEvent.
  assert.equal(await without.evaluate(() => key.GetLibVersion()), "1.0.0.3");
  assert.deepEqual(problems, []);
  await withHandler.close();
  await without.close();
});

test("the methods give the control's strings", async () => {
  // The key stays inserted from the test before.
  const page = await openDemo();
  assert.equal(await callForm(page, "GetDevState"), "1");
  assert.match(await callForm(page, "OpenDevice", { lDevNo: 0 }), /^[0-9a-f]+$/);
  assert.equal(await callForm(page, "GetUserName"), "Alice");
  assert.equal(await callForm(page, "VerifyUserPin", { bstrPin: "1234" }), "1");
  assert.equal(await callForm(page, "ReadFileEx"), KEY);
  assert.equal(await callForm(page, "OrvSHA1", { bstrInData: "abc", lInDataLen: 3 }),
               createHash("sha1").update("abc").digest("hex").toUpperCase());
  // Two-key triple DES in ECB: K1 K2 K1.
  const key = Buffer.from(KEY, "hex");
  const cipher = createCipheriv("des-ede3", Buffer.concat([key, key.subarray(0, 8)]), null);
  cipher.setAutoPadding(false);
  const plain = "0123456789ABCDEFFEDCBA9876543210";
  const expected = Buffer.concat([cipher.update(Buffer.from(plain, "hex")), cipher.final()])
      .toString("hex").toUpperCase();
  const encrypted = await callForm(page, "OrvCrypt",
                                   { lCryptMode: 0, bstrInData: plain, lInDataLen: 32 });
  assert.equal(encrypted, expected);
  assert.equal(await callForm(page, "OrvCrypt",
                              { lCryptMode: 1, bstrInData: encrypted, lInDataLen: 32 }), plain);
  assert.equal(await callForm(page, "GetLibVersion"), "1.0.0.3");
  await page.close();
});

test("a failed call rejects with the HRESULT and its name", async () => {
  const page = await openDemo();
  const failures = await page.evaluate(async () => {
    const outcome = async (promise) => {
      try {
        return { result: await promise };
      } catch (e) {
        return { name: e.name, hresult: e.hresult, callError: e instanceof Varkel.CallError };
      }
    };
    return [
      await outcome(key.OrvSHA1("abc")),
      await outcome(key.invoke("NoSuchMethod")),
      await outcome(key.OpenDevice("two")),
      await outcome(key.invoke(9, "abc", 3)),
    ];
  });
  assert.deepEqual(failures, [
    { name: "DISP_E_BADPARAMCOUNT", hresult: 0x8002000E, callError: true },
    { name: "DISP_E_UNKNOWNNAME", hresult: 0x80020006, callError: true },
    { name: "DISP_E_TYPEMISMATCH", hresult: 0x80020005, callError: true },
    { result: "A9993E364706816ABA3E25717850C26C9CD0D89D" },
  ]);
  await page.close();
});

test("every call settles: a burst, a digest of MiBs, a lone surrogate, one past the limit", async () => {
  const page = await openDemo();
  const outcome = await page.evaluate(async () => {
    const settle = (promise) => promise.then((result) => ({ result }),
                                             (e) => ({ name: e.name }));
    const burst = await Promise.all(
      Array.from({ length: 500 }, () => settle(key.GetLibVersion())));
    const text = "x".repeat(3 * 1024 * 1024);
    return {
      limit: key.maxMessageBytes,
      burst: burst.filter((o) => o.result === "1.0.0.3").length,
      digest: await settle(key.OrvSHA1(text, text.length)),
      surrogate: typeof (await settle(key.OrvSHA1("\ud800", 1))).result,
      tooLong: await settle(key.OrvSHA1("x".repeat(key.maxMessageBytes), 1)),
      after: await settle(key.GetLibVersion()),
    };
  });
  const text = "x".repeat(3 * 1024 * 1024);
  assert.deepEqual(outcome, {
    limit: 4 * 1024 * 1024,
    burst: 500,
    digest: { result: createHash("sha1").update(text).digest("hex").toUpperCase() },
    surrogate: "string",
    tooLong: { name: "MessageTooLong" },
    after: { result: "1.0.0.3" },
  });
  await page.close();
});

test("only pages of allowed origins connect", async () => {
  const page = await browser.newPage();
  const connect = () => page.evaluate(() => Varkel.connect().then(
      (key) => key.GetLibVersion(), (e) => "failed: " + e.name));

  await page.goto(allowedSite.origin + "/");
  await connectPage(page);
  assert.equal(await connect(), "1.0.0.3");
  await page.goto(allowedSite.origin + "/module");
  assert.equal(await page.evaluate(() => window.moduleResult), transport + " 1.0.0.3");

  await page.goto(otherSite.origin + "/");
  assert.equal(await connect(), "failed: OriginNotAllowed");
  assert.match(host.stderr(), new RegExp("refused a page from origin " + otherSite.origin));
  await page.close();
});

test("varkel.js tells a host that is not running, a busy one and a protocol mismatch apart",
     async () => {
  // A port with nothing behind it.
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
  const closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));

  // A WebSocket server that greets with another protocol version.
  const other = createServer();
  const sockets = new Set();
  other.on("upgrade", (req, socket) => {
    sockets.add(socket);
    const accept = createHash("sha1")
        .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
        .digest("base64");
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" +
                 `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const hello = Buffer.from(JSON.stringify({ hello: { protocol: 99 } }));
    socket.write(Buffer.concat([Buffer.from([0x81, hello.length]), hello]));
    socket.on("error", () => {});
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));

  const page = await browser.newPage();
  await page.goto(allowedSite.origin + "/");
  const outcome = (url) => page.evaluate((u) => Varkel.connect(u).then(
      () => "connected",
      (e) => (e.hostProtocol === undefined ? { name: e.name, code: e.code }
                                           : { name: e.name, code: e.code, hostProtocol: e.hostProtocol })), url);
  assert.deepEqual(await outcome(`ws://127.0.0.1:${closedPort}/ws`),
                   { name: "HostNotRunning", code: "HOST_NOT_RUNNING" });
  assert.deepEqual(await outcome(`ws://127.0.0.1:${other.address().port}/ws`),
                   { name: "ProtocolMismatch", code: "PROTOCOL_MISMATCH", hostProtocol: 99 });
  const busy = await startHost(world, ["--max-pages", "1", "--allow-origin", allowedSite.origin]);
  await page.evaluate(async (url) => { window.first = await Varkel.connect(url); }, busy.url);
  assert.deepEqual(await outcome(busy.url), { name: "HostBusy", code: "HOST_BUSY" });
  await page.close();
  assert.equal(await busy.stop(), 0);
  for (const socket of sockets) socket.destroy();
  await new Promise((resolve) => other.close(resolve));
});

test("the settings file allows more origins; a bad one, or a non-loopback address, stops the host",
     async () => {
  await world.writeSettings(JSON.stringify({ allowOrigins: [otherSite.origin] }));
  const second = await startHost(world);
  try {
    const page = await browser.newPage();
    await page.goto(otherSite.origin + "/");
    const outcome = await page.evaluate((url) => Varkel.connect(url).then(
        (key) => key.GetLibVersion(), (e) => "failed: " + e.name), second.url);
    assert.equal(outcome, "1.0.0.3");
    await page.close();
  } finally {
    assert.equal(await second.stop(), 0);
  }

  const refused = (args) => spawnSync(...hostCommand(args),
                                      { env: world.hostEnv, encoding: "utf8", timeout: 60000 });
  await world.writeSettings('{"allowOrigins": "not a list"}');
  let run = refused(["--listen", "127.0.0.1:0"]);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /host\.json: allowOrigins must be a list of origins/);
  await world.writeSettings("{}");
  for (const listen of ["0.0.0.0:0", "192.168.1.1:47913", "[::]:0"]) {
    run = refused(["--listen", listen]);
    assert.equal(run.status, 2, listen);
    assert.match(run.stderr, /only loopback addresses/, listen);
  }
  run = refused(["--listen", "127.0.0.1:0", "--allow-origin", "null"]);
  assert.equal(run.status, 2);
  assert.match(run.stderr, /not an origin/);
  await world.writeSettings(settings);
});

const shoot = async (page, name) => {
  await mkdir(artifactDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactDir, `demo-${name}.png`), fullPage: true });
};

// Stops a process and waits until every thread of it has stopped.
async function stop(pid) {
  process.kill(pid, "SIGSTOP");
  await eventually(async () => {
    const tasks = await readdir(`/proc/${pid}/task`);
    const states = await Promise.all(tasks.map((t) => readFile(`/proc/${pid}/task/${t}/stat`, "utf8")));
    return states.every((stat) => /^\d+ \(.*\) T /s.test(stat));
  }, { what: `process ${pid} to stop` });
}

// The host process that serves `page`'s connection: the WebSocket's host, or
// the native host the browser started for it (the one not in `before`).
async function hostProcessOf(before) {
  if (transport === "websocket") return host.pid;
  const [pid] = await eventually(async () => {
    const found = (await nativeHosts(world)).filter((p) => !before.includes(p));
    return found.length === 1 && found;
  }, { what: "the page's native host" });
  return pid;
}

// What each error case gives a page: its class name and code. Printed for the
// record, per browser and transport.
test("every error has a stable code", async () => {
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
  const closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));

  const page = await browser.newPage();
  await page.goto(otherSite.origin + "/");
  const refused = await page.evaluate(() => Varkel.connect().then(
      () => "connected", (e) => ({ name: e.name, code: e.code, fix: e.fix.length > 0 })));
  await page.goto(allowedSite.origin + "/");
  const before = await nativeHosts(world);
  await connectPage(page);
  const pid = await hostProcessOf(before);
  const codes = await page.evaluate(async (closedUrl) => {
    const code = (promise) => promise.then((r) => ({ result: r }),
                                            (e) => ({ name: e.name, code: e.code, fix: e.fix.length > 0,
                                                      ours: e instanceof Varkel.VarkelError ||
                                                            e instanceof TypeError }));
    const aborted = new AbortController();
    aborted.abort();
    const other = await Varkel.connect();
    await other.close();
    return {
      HOST_NOT_RUNNING: await code(Varkel.connect(closedUrl)),
      MESSAGE_TOO_LONG: await code(key.OrvSHA1("x".repeat(key.maxMessageBytes), 1)),
      CALL_FAILED: await code(key.OrvSHA1("abc")),
      BAD_ARGUMENT: await code(key.OrvSHA1(10n, 1)),
      "BAD_ARGUMENT (an option)": await code(Varkel.connect({ callTimeoutMs: "soon" })),
      ABORTED: await code(key.callWith({ signal: aborted.signal }, "GetLibVersion")),
      CONNECTION_CLOSED: await code(other.GetLibVersion()),
    };
  }, `ws://127.0.0.1:${closedPort}/ws`);
  console.log(`codes ${browserName} ${transport}: ` +
              JSON.stringify({ ORIGIN_NOT_ALLOWED: refused, ...codes }));
  assert.deepEqual(refused, { name: "OriginNotAllowed", code: "ORIGIN_NOT_ALLOWED", fix: true });
  for (const [expected, got] of Object.entries(codes)) {
    assert.equal(got.code, expected.split(" ")[0], JSON.stringify(got));
  }
  assert.equal(codes.CALL_FAILED.name, "DISP_E_BADPARAMCOUNT");
  assert.ok(Object.values(codes).every((c) => c.fix), "each says what to do");
  assert.ok(Object.values(codes).every((c) => c.ours), "each a VarkelError, or a TypeError for a wrong argument");
  assert.ok(pid > 0);
  await page.close();
});

test("a call the host never answers times out, and its late answer goes to no other call",
     { skip: hostForm === "windows" && "the host is a Wine process tree" }, async () => {
  const page = await browser.newPage();
  await page.goto(allowedSite.origin + "/");
  const before = await nativeHosts(world);
  await page.evaluate(async () => { window.key = await Varkel.connect({ callTimeoutMs: 700 }); });
  const pid = await hostProcessOf(before);
  await stop(pid);
  let outcome;
  try {
    outcome = await page.evaluate(async () => {
      const settle = (p) => p.then((r) => ({ result: r }),
                                   (e) => ({ name: e.name, code: e.code, method: e.method }));
      const stopped = new AbortController();
      const aborted = settle(key.callWith({ signal: stopped.signal, timeoutMs: 0 }, "GetUserName", 0));
      stopped.abort();
      return {
        byDefault: await settle(key.GetLibVersion()),
        ownLimit: await settle(key.callWith({ timeoutMs: 100 }, "OrvSHA1", "abc", 3)),
        aborted: await aborted,
      };
    });
  } finally {
    process.kill(pid, "SIGCONT");
  }
  assert.deepEqual(outcome, {
    byDefault: { name: "Timeout", code: "TIMEOUT", method: "GetLibVersion" },
    ownLimit: { name: "Timeout", code: "TIMEOUT", method: "OrvSHA1" },
    aborted: { name: "Aborted", code: "ABORTED", method: "GetUserName" },
  });
  // The host answers the three now; each next call gets its own answer.
  assert.deepEqual(await page.evaluate(async () => [await key.OrvSHA1("xyz", 3),
                                                    await key.StartMonitor("")]),
                   [createHash("sha1").update("xyz").digest("hex").toUpperCase(), ""]);
  if (transport === "websocket") {
    // A host that takes the connection but never greets.
    await stop(host.pid);
    try {
      assert.deepEqual(await page.evaluate((url) => Varkel.connect({ url, timeoutMs: 300 }).then(
          () => "connected", (e) => ({ code: e.code, method: e.method })), host.url),
                       { code: "TIMEOUT", method: null });
    } finally {
      process.kill(host.pid, "SIGCONT");
    }
  }
  await page.close();
});

// Each `reconnect: true` page of a host that is killed and started again:
// the same connection works again, with its monitor. The time from the new
// host's start to the page's "reconnected" is printed.
test("a page outlives a host restart with reconnect: true",
     { skip: hostForm === "windows" && "the host is a Wine process tree" }, async () => {
  let restartable = transport === "websocket" ?
      await startHost(world, ["--allow-origin", allowedSite.origin]) : null;
  const page = await browser.newPage();
  const demo = restartable ? await browser.newPage() : null;
  try {
    await page.goto(allowedSite.origin + "/");
    await page.evaluate(() => {
      window.seen = [];
      window.DevChangeEvent = (action) => { seen.push(action); };
    });
    const before = await nativeHosts(world);
    await page.evaluate(async (url) => {
      window.key = await Varkel.connect(url ? { url, reconnect: true } : { reconnect: true });
      window.states = [];
      key.addEventListener("disconnected", (e) => { states.push("disconnected " + e.error.code); });
      key.addEventListener("reconnected", () => { states.push("reconnected"); });
      await key.StartMonitor("");
    }, restartable && restartable.url);
    const pid = restartable ? restartable.pid : await hostProcessOf(before);
    if (demo) {
      await demo.goto(restartable.url + "/");
      await demo.waitForSelector('#key-state:not([data-state="unknown"])');
    }
    process.kill(pid, "SIGKILL");
    await page.waitForFunction(() => states.length === 1, { polling: 50 });
    assert.deepEqual(await page.evaluate(() => [key.state, states]),
                     ["reconnecting", ["disconnected CONNECTION_CLOSED"]]);
    // Calls fail at once while no host answers.
    assert.equal(await page.evaluate(() => key.GetLibVersion().catch((e) => e.code)),
                 "CONNECTION_CLOSED");
    if (demo) {
      await demo.waitForSelector('#connection[data-state="reconnecting"]');
      await demo.waitForSelector('#key-state[data-state="unknown"]');
      assert.equal(await demo.$eval("form[data-method=GetLibVersion] button", (b) => b.disabled), true);
      await shoot(demo, "reconnecting");
    }
    const started = Date.now();
    if (restartable) {
      restartable = await startHost(world, ["--allow-origin", allowedSite.origin],
                                    { listen: restartable.listen });
    }
    await page.waitForFunction(() => states.length === 2, { polling: 20, timeout: 30000 });
    console.log(`reconnected ${browserName} ${transport}: ${Date.now() - started} ms after the ` +
                (restartable ? "new host listened" : "native host was killed"));
    assert.deepEqual(await page.evaluate(() => [key.state, states]),
                     ["open", ["disconnected CONNECTION_CLOSED", "reconnected"]]);
    assert.equal(await page.evaluate(() => key.GetLibVersion()), "1.0.0.3");
    // The new host monitors for the page (the key is in, from the tests before).
    await world.varkel("token", "remove", "--reader", READER);
    await world.varkel("token", "insert", token, "--reader", READER);
    await page.waitForFunction(() => seen.join() === "remove,insert", { polling: 50, timeout: 20000 });
    if (demo) {
      await demo.waitForSelector('#connection[data-state="connected"]', { timeout: 30000 });
      await demo.waitForSelector('#key-state[data-state="inserted"]');
    }
  } finally {
    await page.close();
    await demo?.close();
    if (restartable) assert.equal(await restartable.stop(), 0);
  }
});

// Each outcome of the demo page's forms: its state, the result and its name.
async function formOutcome(page, method, values = {}) {
  await callForm(page, method, values);
  return page.$eval(`form[data-method="${method}"] output`, (o) => [o.dataset.state,
                                                                    o.dataset.outcome]);
}


test("the demo page names each outcome, forgets a removed key and says what it reads", async () => {
  const page = await openDemo();
  // Fields as a person reads them; connection and key state announced.
  const labels = await page.$$eval("form[data-method=UnLockUserPin] label, form[data-method=OpenDevice] label",
                                   (all) => all.map((l) => l.firstChild.textContent));
  assert.deepEqual(labels, ["Device number", "SO PIN", "New user PIN"]);
  assert.deepEqual(await page.$$eval("[role=status]", (all) => all.map((e) => e.id)),
                   ["connection", "key-state"]);
  // The host runs the simulated key (the Windows form's Ombrel.dll says nothing).
  assert.equal(await page.$eval("#sim-hint", (h) => h.hidden), hostForm === "windows");

  assert.deepEqual(await formOutcome(page, "OpenDevice"), ["ok", "OPENED"]);
  assert.deepEqual(await formOutcome(page, "GetUserName"), ["ok", "USER_NAME"]);
  assert.deepEqual(await formOutcome(page, "VerifyUserPin", { bstrPin: "9999" }), ["failed", "PIN_WRONG"]);
  assert.equal(await page.$eval("form[data-method=VerifyUserPin] output", (o) => o.textContent),
               '"0" · Wrong PIN');
  await shoot(page, "wrong-pin");
  let blocked;
  for (let i = 0; i < 20 && !blocked; i++) {
    const [, outcome] = await formOutcome(page, "VerifyUserPin", { bstrPin: "9999" });
    blocked = outcome === "PIN_BLOCKED";
  }
  assert.ok(blocked, "wrong PINs block the PIN");
  assert.equal(await page.$eval("form[data-method=VerifyUserPin] output", (o) => o.dataset.state),
               "failed");
  await shoot(page, "blocked-pin");
  assert.deepEqual(await formOutcome(page, "UnLockUserPin", { bstrSoPin: "12345678", bstrUserPin: "1234" }),
                   ["ok", "PIN_UNLOCKED"]);
  assert.deepEqual(await formOutcome(page, "VerifyUserPin", { bstrPin: "1234" }), ["ok", "PIN_ACCEPTED"]);
  assert.deepEqual(await formOutcome(page, "GetLibVersion"), ["ok", "VERSION"]);

  await world.varkel("token", "remove", "--reader", READER);
  await page.waitForSelector('#key-state[data-state="removed"]');
  // What the key gave is gone; what it did not give stays.
  assert.deepEqual(await page.$$eval("form.method output", (all) => all.filter((o) => o.textContent)
                                                                      .map((o) => o.closest("form").dataset.method)),
                   ["GetLibVersion"]);
  assert.deepEqual(await formOutcome(page, "OpenDevice"), ["failed", "NOT_OPENED"]);
  assert.deepEqual(await formOutcome(page, "GetUserName"), ["failed", "FAILED"]);
  // No length: the control takes no empty text for a number.
  assert.deepEqual(await formOutcome(page, "OrvSHA1", { lInDataLen: "" }), ["error", "CALL_FAILED"]);
  const colours = await page.$$eval("form[data-method=OpenDevice] output, form[data-method=GetLibVersion] output",
                                    (all) => all.map((o) => getComputedStyle(o).color));
  assert.notEqual(colours[0], colours[1], "a failure is not shown in success green");
  await shoot(page, "no-key");
  await world.varkel("token", "insert", token, "--reader", READER);
  await page.waitForSelector('#key-state[data-state="inserted"]');
  await page.close();
});

test("a host of another device library shows no simulated-key hint",
     { skip: (transport !== "websocket" || hostForm === "windows") && "the host's device is the harness's" },
     async () => {
  const other = await startHost(world, ["--device", path.join(binDir, "libvarkel-sim.so")]);
  try {
    const page = await browser.newPage();
    await page.goto(other.url + "/");
    await page.waitForSelector('#connection[data-state="connected"]');
    assert.equal(await page.$eval("#sim-hint", (h) => h.hidden), true);
    assert.match(await page.evaluate(() => key.device.name), /libvarkel-sim\.so$/);
    await page.close();
  } finally {
    assert.equal(await other.stop(), 0);
  }
});

test("texts in the browser's language, English or Simplified Chinese, or as lang asks", async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, "languages", { get: () => ["zh-CN", "zh"] });
  });
  await page.goto(host.url + "/");
  await page.waitForSelector('#connection[data-state="connected"]');
  assert.deepEqual(await page.evaluate(() => ({
    lang: document.documentElement.lang,
    heading: document.querySelector("h1").textContent,
    pin: document.querySelector("input[name=bstrPin]").closest("label").firstChild.textContent,
    connection: document.getElementById("connection").textContent,
    chosen: [Varkel.language(), Varkel.language("en-GB"), Varkel.language("zh-TW"), Varkel.language("fr")],
    outcome: Varkel.describe("VerifyUserPin", "-1").text,
    english: Varkel.describe("VerifyUserPin", "0", { lang: "en" }).text,
  })), {
    lang: "zh-CN",
    heading: "Varkel 安全密钥",
    pin: "PIN",
    connection: `已通过${transport === "extension" ? "浏览器扩展" : " WebSocket "}连接（协议 1）`,
    chosen: ["zh-CN", "en", "zh-CN", "en"],
    outcome: "PIN 已锁定：请用 SO PIN 解锁",
    english: "Wrong PIN",
  });
  await shoot(page, "zh-CN");
  // From a page whose policy lets it connect elsewhere.
  await page.goto(allowedSite.origin + "/");
  const url = `ws://127.0.0.1:${await freePort()}/ws`;
  assert.equal(await page.evaluate((u) => Varkel.connect({ url: u, lang: "en" }).catch((e) => e.message), url),
               `varkel-host is not running at ${url}`);
  assert.equal(await page.evaluate((u) => Varkel.connect(u).catch((e) => e.message), url),
               `varkel-host 未在 ${url} 运行`);
  await page.goto(host.url + "/?lang=en");
  await page.waitForSelector('#connection[data-state="connected"]');
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Varkel security key");
  await page.close();
});

// Chromium's local network access: a page of a public site reaching the host
// on loopback. The page's host name maps to 127.0.0.1 and its port is marked
// public; with --unsafely-treat-insecure-origin-as-secure the page is secure.
test("a loopback connection the browser blocks is told apart from a host that is not running",
     { skip: (browserName !== "chromium" || transport !== "websocket" || hostForm === "windows") &&
             "local network access is Chromium's, the extension's channel is not on loopback, and the " +
             "check is the browser's whichever host answers" },
     async () => {
  const port = allowedSite.server.address().port;
  const [insecure, secure] = [`http://intranet.test:${port}`, `http://secure.test:${port}`];
  // Plain http off loopback: the host takes it only as knowingly insecure.
  const checked = await startHost(world, ["--allow-insecure-http-origin", secure]);
  const guarded = await launchBrowser(world, {
    args: [`--host-resolver-rules=MAP intranet.test 127.0.0.1, MAP secure.test 127.0.0.1`,
           `--ip-address-space-overrides=127.0.0.1:${port}=public`,
           `--unsafely-treat-insecure-origin-as-secure=${secure}`],
  });
  try {
    const page = await guarded.newPage();
    const cdp = await page.createCDPSession();
    const permit = (setting) => cdp.send("Browser.setPermission", {
      permission: { name: "loopback-network" }, setting, origin: secure });
    const outcome = () => page.evaluate((url) => Varkel.connect(url).then(
        (key) => key.GetLibVersion(), (e) => ({ code: e.code, reason: e.reason, fix: e.fix })), checked.url);
    await page.goto(insecure + "/own");
    const cases = { "http page": await outcome() };
    await page.goto(secure + "/own");
    cases["secure page, not yet asked"] = await outcome();
    await permit("denied");
    cases["secure page, refused"] = await outcome();
    await permit("granted");
    cases["secure page, allowed"] = await outcome();
    await checked.stop();
    cases["secure page, allowed, no host"] = (await outcome()).code;
    assert.deepEqual(Object.fromEntries(Object.entries(cases).map(([k, v]) => [k, v.reason ?? v])), {
      "http page": "insecure-page",
      "secure page, not yet asked": "permission-prompt",
      "secure page, refused": "permission-denied",
      "secure page, allowed": "1.0.0.3",
      "secure page, allowed, no host": "HOST_NOT_RUNNING",
    });
    assert.equal(cases["http page"].code, "LOOPBACK_BLOCKED");
    assert.match(cases["http page"].fix, /https/);
    assert.match(cases["secure page, not yet asked"].fix, /LocalNetworkAccessAllowedForUrls/);
  } finally {
    await guarded.close();
    await checked.stop();
  }
});

test("the README's page reports a host that is not running, and works with one", async () => {
  const page = await browser.newPage();
  const said = [];
  page.on("console", (m) => said.push([m.type(), m.text()]));
  page.on("pageerror", (e) => said.push(["pageerror", e.message]));
  const closed = `127.0.0.1:${await freePort()}`;
  // What the page says, less the browser's own word on the script it could not load.
  const words = () => said.filter(([type, text]) => ["log", "error", "pageerror"].includes(type) &&
                                                    !text.startsWith("Failed to load resource"));
  const until = (n) => eventually(() => words().length >= n, { what: "the page's word" });
  await page.goto(allowedSite.origin + "/readme/" + encodeURIComponent(host.listen));
  await until(1);
  assert.deepEqual(said.filter(([type]) => type !== "warning"), [["log", "The key is open Alice"]]);
  said.length = 0;
  await page.goto(allowedSite.origin + "/readme/" + encodeURIComponent(closed));
  await until(1);
  // The extension brings its own varkel.js and needs no host on a port.
  assert.deepEqual(words(), [transport === "extension" ? ["log", "The key is open Alice"]
      : ["error", `HOST_NOT_RUNNING varkel-host is not running at http://${closed}/varkel.js`]]);
  await page.close();
});

test("a reconnecting page put in the back/forward cache lets its host page go, and comes back when shown",
     async () => {
  const page = await browser.newPage();
  await page.goto(allowedSite.origin + "/");
  const before = await nativeHosts(world);
  await page.evaluate(async () => {
    window.kept = await Varkel.connect({ reconnect: true });
    window.plain = await Varkel.connect();
    window.events = [];
    for (const type of ["disconnected", "reconnected"]) kept.addEventListener(type, () => events.push(type));
    await kept.StartMonitor("");
  });
  const closedBefore = (host.stderr().match(/page closed/g) ?? []).length;
  const hidden = await page.evaluate(async () => {
    dispatchEvent(new PageTransitionEvent("pagehide", { persisted: true }));
    return [kept.state, plain.state, await kept.GetLibVersion().catch((e) => e.code)];
  });
  assert.deepEqual(hidden, ["reconnecting", "closed", "CONNECTION_CLOSED"]);
  // The host's pages of both are gone while the page is in the cache.
  if (transport === "websocket") {
    await eventually(() => (host.stderr().match(/page closed/g) ?? []).length >= closedBefore + 2,
                     { what: "the host to close both pages" });
  } else {
    await eventually(async () => (await nativeHosts(world)).filter((p) => !before.includes(p)).length === 0,
                     { what: "the page's native hosts to end" });
  }
  await page.evaluate(() => dispatchEvent(new PageTransitionEvent("pageshow", { persisted: true })));
  await page.waitForFunction(() => events.length === 2, { polling: 50, timeout: 20000 });
  const shown = await page.evaluate(async () => [kept.state, plain.state, events,
                                                 await kept.GetLibVersion()]);
  assert.deepEqual(shown, ["open", "closed", ["disconnected", "reconnected"], "1.0.0.3"]);
  await page.close();
});

// Firefox has the permission too, answers "prompt" for a page of another
// host, and lets it reach loopback: that is no block.
test("in Firefox a page of another host that reaches loopback is not taken as blocked",
     { skip: (browserName !== "firefox" || transport !== "websocket") && "Firefox's, over the WebSocket" },
     async () => {
  const port = allowedSite.server.address().port;
  const page0 = `http://intranet.test:${port}`;
  const checked = await startHost(world, ["--allow-insecure-http-origin", page0]);
  const firefox = await launchBrowser(world, { prefs: { "network.dns.localDomains": "intranet.test" } });
  try {
    const page = await firefox.newPage();
    await page.goto(page0 + "/own");
    const outcome = () => page.evaluate((url) => Varkel.connect(url).then(
        (key) => key.GetLibVersion(), (e) => e.code), checked.url);
    assert.equal(await page.evaluate(() => navigator.permissions.query({ name: "loopback-network" })
        .then((p) => p.state)), "prompt");
    assert.equal(await outcome(), "1.0.0.3");
    await checked.stop();
    assert.equal(await outcome(), "HOST_NOT_RUNNING");
  } finally {
    await firefox.close();
    await checked.stop();
  }
});

test("a page whose content security policy leaves the host out is told so", async () => {
  const page = await browser.newPage();
  await page.goto(allowedSite.origin + "/strict");
  const outcome = await page.evaluate((url) => Varkel.connect({ url, timeoutMs: 0 }).then(
      () => "connected", (e) => ({ code: e.code, url: e.url })), host.url);
  assert.deepEqual(outcome, { code: "BLOCKED_BY_PAGE_POLICY", url: host.url.replace("http:", "ws:") });
  if (transport === "extension") {
    // The extension's channel is no connection of the page's.
    assert.equal(await page.evaluate(() => Varkel.connect().then((key) => key.transport)), "extension");
  }
  await page.close();
});
