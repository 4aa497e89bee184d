// The extension deployed as an administrator deploys it: Chromium finds a
// policy file in its managed-policy folder (/etc/chromium/policies/managed,
// a private copy of /etc: extension_policy_test.sh), installs the packed
// extension from the update manifest the policy names, and takes the
// extension's allowlist from the same policy. The files are the ones the
// build ships (extension-dist/), with this run's ID, URL and origin.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdtemp, mkdir, readFile, writeFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const require = createRequire(path.join(import.meta.dirname, "..", "browser", "package.json"));
const puppeteer = require("puppeteer-core");

const binDir = process.env.VARKEL_BIN_DIR;
const buildDir = path.join(binDir, "..");
const dist = path.join(buildDir, "extension-dist");
const work = await mkdtemp(path.join(tmpdir(), "varkel-policy-"));
after(() => rm(work, { recursive: true, force: true }));

// The signer's key for this run, and the extension packed with it.
await run("openssl", ["genrsa", "-out", path.join(work, "key.pem"), "2048"]);
const { stdout } = await run(path.join(binDir, "varkel-crx-pack"),
                             [path.join(work, "key.pem"), path.join(dist, "varkel.xpi"),
                              path.join(work, "varkel.crx")]);
const id = stdout.trim();
assert.match(id, /^[a-p]{32}$/);

// One loopback server: the update manifest, the CRX and the pages. A
// second origin (another port) is one the policy does not name.
const served = new Map();
const fetched = [];
const server = createServer((request, response) => {
  fetched.push(request.url.split("?")[0]);
  const file = served.get(request.url.split("?")[0]);
  if (!file) return response.writeHead(404).end();
  response.writeHead(200, { "content-type": file.type }).end(file.body);
});
const other = createServer((request, response) => {
  response.writeHead(200, { "content-type": "text/html" }).end("<title>other</title>");
});
await Promise.all([server, other].map((s) => new Promise((r) => s.listen(0, "127.0.0.1", r))));
after(() => { server.close(); other.close(); });
const origin = `http://127.0.0.1:${server.address().port}`;
const otherOrigin = `http://127.0.0.1:${other.address().port}`;

const fill = (text) => text.replaceAll("oikkficegmkghipdbkbjjjkkaomnheno", id)
  .replaceAll("https://intranet.example/varkel/updates.xml", `${origin}/updates.xml`)
  .replaceAll("https://intranet.example/varkel/varkel.crx", `${origin}/varkel.crx`)
  .replaceAll("https://intranet.example", origin);
served.set("/updates.xml", { type: "text/xml", body: fill(await readFile(path.join(dist, "updates.xml"), "utf8")) });
served.set("/varkel.crx", { type: "application/x-chrome-extension", body: await readFile(path.join(work, "varkel.crx")) });
served.set("/", { type: "text/html", body: "<title>intranet</title>" });

// What an administrator puts in /etc: the policy, the native host manifest
// (the package links it there) and the host's own allowlist.
const policy = JSON.parse(fill(await readFile(path.join(dist, "policies", "chromium", "varkel.json"), "utf8")));
await mkdir("/etc/chromium/policies/managed", { recursive: true });
await writeFile("/etc/chromium/policies/managed/varkel.json", JSON.stringify(policy));
const manifest = JSON.parse(await readFile(path.join(buildDir, "native-messaging", "chromium", "varkel.host.json"), "utf8"));
manifest.allowed_origins = [`chrome-extension://${id}/`];
await mkdir("/etc/chromium/native-messaging-hosts", { recursive: true });
await writeFile("/etc/chromium/native-messaging-hosts/varkel.host.json", JSON.stringify(manifest));
await mkdir("/etc/varkel", { recursive: true });
await writeFile("/etc/varkel/host.json", JSON.stringify({ allowOrigins: [origin, otherOrigin] }));

const profile = await mkdtemp(path.join(work, "profile-"));
const browser = await puppeteer.launch({
  executablePath: process.env.VARKEL_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  userDataDir: profile,
  args: ["--disable-gpu", "--no-first-run", "--disable-sync", "--no-sandbox"],
  // Extensions and the background fetch of their update manifests on.
  ignoreDefaultArgs: ["--disable-extensions", "--disable-component-update",
                      "--disable-background-networking", "--disable-default-apps"],
});
after(() => browser.close());

test("the policy force-installs the packed extension from its update manifest", async () => {
  // Chromium's extensions page lists it once it is in, and how it came:
  // "admin", installed by policy, which the user cannot turn off.
  const page = await browser.newPage();
  await page.goto("chrome://extensions");
  const ours = await page.waitForFunction(
    (wanted) => chrome.management.getAll().then((all) => all.find((e) => e.id === wanted)),
    { timeout: 60000, polling: 200 }, id).then((handle) => handle.jsonValue());
  assert.equal(ours.installType, "admin");
  assert.equal(ours.mayDisable, false);
  assert.ok(fetched.includes("/updates.xml") && fetched.includes("/varkel.crx"), fetched.join(" "));
  const shots = process.env.VARKEL_ARTIFACT_DIR;
  if (shots) {
    await mkdir(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, "extensions-force-installed.png") });
  }
  await page.close();
});

test("the extension takes its allowlist from the policy", async () => {
  const page = await browser.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => globalThis.Varkel, { timeout: 30000 });
  // The policy's managed storage reaches the extension a moment after its
  // install: until then it refuses the page, as it refuses unknown ones.
  const connect = () => page.evaluate(async () => {
    try {
      const key = await Varkel.connect();
      return { transport: key.transport, version: await key.GetLibVersion() };
    } catch (e) {
      return { error: String(e), extensionError: String(e.extensionError) };
    }
  });
  let answer = await connect();
  for (let tries = 0; answer.extensionError?.includes("browser extension") && tries < 300; ++tries) {
    await page.reload();
    await page.waitForFunction(() => globalThis.Varkel);
    answer = await connect();
  }
  assert.deepEqual(answer, { transport: "extension", version: "1.0.0.3" });

  // Allowed by the host, not by the policy: the extension refuses it (and
  // no WebSocket host runs to fall back on).
  await page.goto(`${otherOrigin}/`);
  await page.waitForFunction(() => globalThis.Varkel, { timeout: 30000 });
  const refusal = await page.evaluate(async () => {
    try {
      await Varkel.connect();
      return "connected";
    } catch (e) {
      return (e.extensionError && e.extensionError.message) || e.message;
    }
  });
  assert.match(refusal, /browser extension does not accept pages from http:\/\/127\.0\.0\.1/);
  await page.close();
});
