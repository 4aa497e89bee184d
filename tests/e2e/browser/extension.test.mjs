// The browser extension's own part: which allowlist refuses what, a missing
// native host, and one varkel-host process per page that ends with it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rename, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { makeWorld, startSite, launchBrowser, nativeHosts, eventually, optionsPage, saveOptions,
         browserName } from "./harness.mjs";

let world, browser, site, extensionOnly, closedPort;

// A page with no script of its own: Varkel comes from the extension.
const emptyPage = ["text/html", "<!doctype html><title>no varkel.js here</title>"];

before(async () => {
  world = await makeWorld();
  site = await startSite({
    "/": emptyPage,
    // The allowed origin's URL, an opaque origin: user-uploaded HTML often is.
    "/sandboxed": [...emptyPage, { "Content-Security-Policy": "sandbox allow-scripts" }],
  });
  // Allowed by the extension, not by the host's settings.
  extensionOnly = await startSite({ "/": emptyPage });
  const settings = path.join(world.env.XDG_CONFIG_HOME, "varkel", "host.json");
  await mkdir(path.dirname(settings), { recursive: true });
  await writeFile(settings, JSON.stringify({ allowOrigins: [site.origin] }));
  browser = await launchBrowser(world, { extensionOrigins: [site.origin, extensionOnly.origin] });
  // No WebSocket host: a fallback to it finds nothing.
  const closed = createServer();
  await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
  closedPort = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
});

after(async () => {
  await browser?.close();
  await site?.close();
  await extensionOnly?.close();
  await world?.cleanUp();
});

// Varkel.connect() on a page of `origin`: the transport, or the errors.
async function connectFrom(page, origin) {
  await page.goto(origin + "/");
  return page.evaluate((port) => Varkel.withScriptUrl(`http://127.0.0.1:${port}/varkel.js`)
      .connect().then(
          async (key) => ({ transport: key.transport, version: await key.GetLibVersion() }),
          (e) => ({ error: e.name, extensionError: e.extensionError && e.extensionError.name })),
      closedPort);
}

test("a page with no varkel.js gets Varkel from the extension and reaches the key", async () => {
  const page = await browser.newPage();
  assert.deepEqual(await connectFrom(page, site.origin),
                   { transport: "extension", version: "1.0.0.3" });
  await page.close();
});

test("either allowlist refuses a page; varkel.js then tries the WebSocket", async () => {
  const page = await browser.newPage();
  const refused = { error: "HostNotRunning", extensionError: "OriginNotAllowed" };
  // Refused by the host's settings, which the extension's allowlist cannot widen.
  assert.deepEqual(await connectFrom(page, extensionOnly.origin), refused);
  // Refused by the extension: an origin on neither list (localhost is another host name).
  assert.deepEqual(await connectFrom(page, site.origin.replace("127.0.0.1", "localhost")), refused);
  await page.close();
});

test("a sandboxed page of an allowed origin is refused: its origin is opaque", async () => {
  const page = await browser.newPage();
  await page.goto(site.origin + "/sandboxed");
  const outcome = await page.evaluate((port) => Varkel.withScriptUrl(`http://127.0.0.1:${port}/varkel.js`)
      .connect().then((key) => ({ transport: key.transport }),
                      (e) => ({ error: e.name, extensionError: e.extensionError && e.extensionError.code,
                                origin: e.extensionError && e.extensionError.origin })),
      closedPort);
  assert.deepEqual(outcome, { error: "HostNotRunning", extensionError: "ORIGIN_NOT_ALLOWED",
                              origin: "null" });
  // No host was started for it.
  assert.deepEqual(await nativeHosts(world), []);
  await page.close();
});

test("without the native host installed the extension says so, and the page goes on",
     async () => {
  for (const file of world.nativeManifests) await rename(file, file + ".away");
  const page = await browser.newPage();
  try {
    assert.deepEqual(await connectFrom(page, site.origin),
                     { error: "HostNotRunning", extensionError: "HostNotRunning" });
  } finally {
    for (const file of world.nativeManifests) await rename(file + ".away", file);
  }
  assert.deepEqual(await connectFrom(page, site.origin),
                   { transport: "extension", version: "1.0.0.3" });
  await page.close();
});

test("each page has a varkel-host of its own, which ends with the page", async () => {
  const pages = [await browser.newPage(), await browser.newPage()];
  for (const page of pages) {
    await page.goto(site.origin + "/");
    await page.evaluate(async () => { window.key = await Varkel.connect(); });
  }
  const hosts = await eventually(async () => {
    const found = await nativeHosts(world);
    return found.length === 2 && found;
  }, { what: "one native host per page" });
  assert.equal(new Set(hosts).size, 2);
  // One closes its connection, the other navigates away.
  await pages[0].evaluate(() => key.close());
  await pages[1].goto("about:blank");
  await eventually(async () => (await nativeHosts(world)).length === 0,
                   { what: "the native hosts to end" });
  for (const page of pages) await page.close();
});

// Firefox's WebDriver BiDi opens no extension page; its list here is the
// administrators' (managed storage), which the other tests use.
test("the options page keeps the user's origins and refuses what is none",
     { skip: browserName === "firefox" && "WebDriver BiDi cannot open an extension's page" },
     async () => {
  const page = await browser.newPage();
  await page.goto(optionsPage);
  await page.waitForSelector("#save:not([disabled])");
  const shown = () => page.evaluate(() => ({
    mine: document.getElementById("origins").value,
    administrators: [...document.querySelectorAll("#managed li")].map((li) => li.textContent),
  }));
  // The harness set the user's list here.
  const lists = [site.origin, extensionOnly.origin];
  assert.deepEqual(await shown(), { mine: lists.join("\n"), administrators: ["none"] });
  // The field is named by its label, as a screen reader reads it.
  const field = await page.$("#origins");
  const { name } = await page.accessibility.snapshot({ root: field });
  assert.match(name, /^Web origins whose pages may use your security key/);
  // In the browser's language.
  const chinese = await browser.newPage();
  await chinese.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, "languages", { get: () => ["zh-CN"] });
  });
  await chinese.goto(optionsPage);
  assert.deepEqual(await chinese.evaluate(() => [document.documentElement.lang,
                                                 document.getElementById("save").textContent]),
                   ["zh-CN", "保存"]);
  await chinese.close();
  assert.equal(await saveOptions(page, "https://Intranet.Example:443/\nftp://files.example\nnot one"),
               "Not an origin: ftp://files.example, not one");
  assert.equal(await saveOptions(page, ` ${lists.join("\n")}\n\nhttps://Intranet.Example:443/ `),
               "Saved.");
  await page.reload();
  await page.waitForSelector("#save:not([disabled])");
  assert.equal((await shown()).mine, [...lists, "https://intranet.example"].join("\n"));
  await page.close();
});
