// Starts varkel-host on a free port with a private simulated-key folder, runs
// the varkel command line against that folder, and launches the browser the
// test runs in (VARKEL_BROWSER: chromium or firefox) headless through
// puppeteer-core: chromium over its DevTools protocol, firefox over
// WebDriver BiDi. With VARKEL_HOST_FORM=windows the host is varkel-host.exe
// under Wine (the test runs inside tests/wine/wine-run), and the varkel
// command line is the Linux one of VARKEL_LINUX_BIN_DIR.
import { spawn, execFile } from "node:child_process";
import { mkdtemp, rm, mkdir, readdir, readFile, writeFile, copyFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

const run = promisify(execFile);

export const binDir = process.env.VARKEL_BIN_DIR;
if (!binDir) throw new Error("VARKEL_BIN_DIR names the folder of the built programs");
export const artifactDir = process.env.VARKEL_ARTIFACT_DIR ?? path.join(binDir, "..", "artifacts");

export const READER = "Varkel Test Reader";

// Which host the pages reach: "linux", or "windows" (varkel-host.exe in the
// Wine prefix of WINEPREFIX).
export const hostForm = process.env.VARKEL_HOST_FORM ?? "linux";
if (!["linux", "windows"].includes(hostForm)) {
  throw new Error("VARKEL_HOST_FORM is linux or windows, not " + hostForm);
}
const linuxBinDir = hostForm === "windows" ? process.env.VARKEL_LINUX_BIN_DIR : binDir;
if (!linuxBinDir) throw new Error("VARKEL_LINUX_BIN_DIR names the folder of the Linux programs");
if (hostForm === "windows" && !(process.env.WINEPREFIX && process.env.VARKEL_SIM_DEVICE)) {
  throw new Error("the Windows host runs in a Wine prefix (run the test through tests/wine/wine-run) " +
                  "with the simulated key's Ombrel.dll (VARKEL_SIM_DEVICE)");
}

// Under Wine, an installation in the prefix: varkel-host.exe and Varkel.dll
// in one folder with the simulated key's Ombrel.dll (VARKEL_SIM_DEVICE),
// which the control loads by its bare name from the program's folder, and
// the control registered by regsvr32: the host creates it through COM by its
// ProgID. Made once.
const installed = hostForm === "windows" &&
                  path.join(process.env.WINEPREFIX, "drive_c", "Program Files", "Varkel");
let installing;
function install() {
  installing ??= (async () => {
    await mkdir(installed, { recursive: true });
    for (const file of ["varkel-host.exe", "Varkel.dll"]) {
      await copyFile(path.join(binDir, file), path.join(installed, file));
    }
    await copyFile(process.env.VARKEL_SIM_DEVICE, path.join(installed, "Ombrel.dll"));
    await run("wine", ["regsvr32", "/s", "C:\\Program Files\\Varkel\\Varkel.dll"]);
  })();
  return installing;
}

// How to run varkel-host with `args`: [program, arguments]. The Linux host
// is given the simulated key unless `args` name a device; the Windows one has
// it in its folder.
export function hostCommand(args) {
  if (hostForm === "windows") return ["wine", [path.join(installed, "varkel-host.exe"), ...args]];
  const device = args.includes("--device") ? [] : ["--device", "sim"];
  return [path.join(binDir, "varkel-host"), [...device, ...args]];
}

// A Linux path as the Windows host sees it (Wine's drive Z: is the root).
const forHost = (file) => (hostForm === "windows" ? "Z:" + file.replaceAll("/", "\\") : file);

// The user's own settings file of the host.
async function userSettingsFile(world) {
  if (hostForm === "linux") return path.join(world.env.XDG_CONFIG_HOME, "varkel", "host.json");
  // %APPDATA%\Varkel\host.json of the prefix's one user.
  const users = path.join(process.env.WINEPREFIX, "drive_c", "users");
  const [user] = (await readdir(users)).filter((name) => name !== "Public");
  return path.join(users, user, "AppData", "Roaming", "Varkel", "host.json");
}

export const browserName = process.env.VARKEL_BROWSER ?? "chromium";
// How pages reach the host: "websocket", or "extension" (the browser
// extension and varkel-host --native-messaging, which the browser starts).
export const transport = process.env.VARKEL_TRANSPORT ?? "websocket";
const buildDir = path.join(binDir, "..");
export const extensionDir = path.join(buildDir, "extension");
const nativeManifests = path.join(buildDir, "native-messaging");
const FIREFOX_EXTENSION_ID = "browser-extension@varkel";
// In chromium; the extension's ID comes from the key in its manifest.
export const optionsPage = "chrome-extension://oikkficegmkghipdbkbjjjkkaomnheno/options.html";
if (!["chromium", "firefox"].includes(browserName)) {
  throw new Error("VARKEL_BROWSER is chromium or firefox, not " + browserName);
}

// A private world for one test file: simulated readers, settings, tokens.
export async function makeWorld() {
  if (hostForm === "windows") await install();
  const root = await mkdtemp(path.join(tmpdir(), "varkel-browser-"));
  const world = {
    root,
    nativeManifests: [],
    env: {
      ...process.env,
      VARKEL_SIM_DIR: path.join(root, "sim"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_DATA_HOME: path.join(root, "data"),
      VARKEL_REGISTRY: path.join(root, "registry.json"),
    },
    // The environment of the host, which finds the same simulated keys.
    hostEnv: null,
    // The host's user settings file, which `writeSettings` writes.
    settingsFile: null,
    async writeSettings(text) {
      await mkdir(path.dirname(world.settingsFile), { recursive: true });
      await writeFile(world.settingsFile, text);
    },
    // varkel ARGS... in this world; resolves to its stdout.
    async varkel(...args) {
      const { stdout } = await run(path.join(linuxBinDir, "varkel"), args, { env: world.env });
      return stdout;
    },
    async cleanUp() {
      await rm(root, { recursive: true, force: true });
    },
  };
  world.hostEnv = { ...world.env, VARKEL_SIM_DIR: forHost(world.env.VARKEL_SIM_DIR) };
  world.settingsFile = await userSettingsFile(world);
  await mkdir(world.env.VARKEL_SIM_DIR, { recursive: true });
  return world;
}

// varkel-host --listen 127.0.0.1:0 [extra...] with the simulated key, up and
// listening; `listen` another address.
export async function startHost(world, extra = [], { listen = "127.0.0.1:0" } = {}) {
  const [program, args] = hostCommand(["--listen", listen, ...extra]);
  const child = spawn(program, args, { env: world.hostEnv, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("varkel-host did not start: " + stderr)),
                             hostForm === "windows" ? 60000 : 15000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on (http:\/\/[^/\s]+)\//.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`varkel-host exited (${code}): ${stderr}`));
    });
  });
  return {
    url,
    pid: child.pid,
    listen: url.replace("http://", ""),
    stderr: () => stderr,
    // SIGTERM; under Wine the named stop request a Windows session sends
    // (varkel-host.exe has no console for a Ctrl+C). Then the exit status.
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
      if (hostForm === "windows") {
        const [program, args] = hostCommand(["--stop", "--listen", url.replace("http://", "")]);
        await run(program, args, { env: world.hostEnv }).catch(() => child.kill("SIGKILL"));
      } else {
        child.kill("SIGTERM");
      }
      const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

// A plain web server of another origin: path -> [content type, body,
// more headers].
export async function startSite(routes) {
  const server = createServer((req, res) => {
    const route = routes[new URL(req.url, "http://x").pathname];
    if (!route) { res.writeHead(404).end(); return; }
    res.writeHead(200, { "Content-Type": route[0], ...route[2] }).end(route[1]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    server,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The browser's program: its setting, else the first of its names on PATH.
function findBrowser() {
  const setting = browserName === "firefox" ? "VARKEL_FIREFOX" : "VARKEL_CHROMIUM";
  if (process.env[setting]) return process.env[setting];
  const names = browserName === "firefox" ? ["firefox-esr", "firefox"]
                                          : ["chromium", "chromium-browser"];
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  throw new Error(`no ${browserName} on PATH (set ${setting})`);
}

// A fresh profile in the world's folder. Chromium's sandbox stays on unless
// we run as root, where it will not start with it. With `extensionOrigins`,
// the browser has the extension with that allowlist and our native-messaging
// host manifest, and starts varkel-host in the world's environment. `args`:
// more of chromium's switches; `prefs`: more of firefox's preferences.
export async function launchBrowser(world, { extensionOrigins, args: more = [], prefs = {} } = {}) {
  const profile = path.join(world.root, "profile-" + Math.random().toString(36).slice(2));
  await mkdir(profile, { recursive: true });
  const common = {
    executablePath: findBrowser(),
    headless: true,
    userDataDir: profile,
    // What a native host the browser starts sees: the simulated key.
    env: extensionOrigins ? { ...world.env, VARKEL_DEVICE_LIB: "libvarkel-sim.so" } : world.env,
    defaultViewport: { width: 1280, height: 900 },
  };
  if (browserName === "firefox") {
    if (extensionOrigins) {
      // Firefox looks for both under the home folder (~/.mozilla, or
      // $XDG_CONFIG_HOME/mozilla where it keeps its profiles there); the
      // allowlist is the administrators' (managed storage).
      const home = path.join(world.root, "home");
      for (const folder of [path.join(home, ".mozilla"),
                            path.join(world.env.XDG_CONFIG_HOME, "mozilla")]) {
        await placeManifest(world, path.join(folder, "native-messaging-hosts"));
        await mkdir(path.join(folder, "managed-storage"), { recursive: true });
        await writeFile(path.join(folder, "managed-storage", FIREFOX_EXTENSION_ID + ".json"),
                        JSON.stringify({ name: FIREFOX_EXTENSION_ID, description: "Varkel", type: "storage",
                                         data: { allowOrigins: extensionOrigins } }));
      }
      common.env = { ...common.env, HOME: home };
    }
    const browser = await puppeteer.launch({ ...common, browser: "firefox",
                                             protocol: "webDriverBiDi", extraPrefsFirefox: prefs });
    if (extensionOrigins) await browser.installExtension(extensionDir);
    return browser;
  }
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  args.push(...more);
  if (extensionOrigins) {
    await placeManifest(world, path.join(profile, "NativeMessagingHosts"));
    args.push(`--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`);
  }
  const browser = await puppeteer.launch({
    ...common,
    browser: "chrome",
    args,
    ignoreDefaultArgs: extensionOrigins ? ["--disable-extensions"] : [],
  });
  if (extensionOrigins) {
    // The user's own allowlist, through the options page.
    const page = await browser.newPage();
    await page.goto(optionsPage);
    assert.equal(await saveOptions(page, extensionOrigins.join("\n")), "Saved.");
    await page.close();
  }
  return browser;
}

// Saves `text` as the list on the extension's options page; what it says.
export async function saveOptions(page, text) {
  await page.waitForSelector("#save:not([disabled])");
  await page.$eval("#origins", (field, value) => { field.value = value; }, text);
  await page.$eval("#status", (status) => { status.textContent = ""; });
  await page.click("#save");
  const said = await page.waitForFunction(() => document.getElementById("status").textContent,
                                          { polling: 50 });
  return said.jsonValue();
}

// Our native-messaging host manifest for this browser, into `folder`; the
// world lists where they are.
async function placeManifest(world, folder) {
  await mkdir(folder, { recursive: true });
  const file = path.join(folder, "varkel.host.json");
  await copyFile(path.join(nativeManifests, browserName, "varkel.host.json"), file);
  world.nativeManifests.push(file);
}

// The varkel-host processes the world's browsers started for the extension.
export async function nativeHosts(world) {
  const found = [];
  for (const pid of (await readdir("/proc")).filter((n) => /^\d+$/.test(n))) {
    try {
      const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes("--native-messaging")) continue;
      const environ = await readFile(`/proc/${pid}/environ`, "utf8");
      if (environ.includes(`VARKEL_SIM_DIR=${world.env.VARKEL_SIM_DIR}\0`)) found.push(Number(pid));
    } catch (e) {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// Threads and open files of a process.
export async function processCounts(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return {
    threads: (await readdir(`/proc/${pid}/task`)).length,
    files: (await readdir(`/proc/${pid}/fd`)).length,
    rssKiB: Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? NaN),
  };
}

// Polls until check() is truthy; its last value, or throws at the deadline.
export async function eventually(check, { timeoutMs = 20000, what = "condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
