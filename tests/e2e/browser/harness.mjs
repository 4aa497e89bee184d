// Starts varkel-host on a free port with a private simulated-key folder, runs
// the varkel command line against that folder, and launches the browser the
// test runs in (VARKEL_BROWSER: chromium or firefox) headless through
// puppeteer-core: chromium over its DevTools protocol, firefox over
// WebDriver BiDi.
import { spawn, execFile } from "node:child_process";
import { mkdtemp, rm, mkdir, readdir, readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import puppeteer from "puppeteer-core";

const run = promisify(execFile);

export const binDir = process.env.VARKEL_BIN_DIR;
if (!binDir) throw new Error("VARKEL_BIN_DIR names the folder of the built programs");
export const artifactDir = process.env.VARKEL_ARTIFACT_DIR ?? path.join(binDir, "..", "artifacts");

export const READER = "Varkel Test Reader";

export const browserName = process.env.VARKEL_BROWSER ?? "chromium";
if (!["chromium", "firefox"].includes(browserName)) {
  throw new Error("VARKEL_BROWSER is chromium or firefox, not " + browserName);
}

// A private world for one test file: simulated readers, settings, tokens.
export async function makeWorld() {
  const root = await mkdtemp(path.join(tmpdir(), "varkel-browser-"));
  const world = {
    root,
    env: {
      ...process.env,
      VARKEL_SIM_DIR: path.join(root, "sim"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_DATA_HOME: path.join(root, "data"),
      VARKEL_REGISTRY: path.join(root, "registry.json"),
    },
    // varkel ARGS... in this world; resolves to its stdout.
    async varkel(...args) {
      const { stdout } = await run(path.join(binDir, "varkel"), args, { env: world.env });
      return stdout;
    },
    async cleanUp() {
      await rm(root, { recursive: true, force: true });
    },
  };
  await mkdir(world.env.VARKEL_SIM_DIR, { recursive: true });
  return world;
}

// varkel-host --listen 127.0.0.1:0 --device sim [extra...], up and listening.
export async function startHost(world, extra = []) {
  const child = spawn(path.join(binDir, "varkel-host"),
                      ["--listen", "127.0.0.1:0", "--device", "sim", ...extra],
                      { env: world.env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("varkel-host did not start: " + stderr)), 15000);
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
    stderr: () => stderr,
    // SIGTERM, then the exit status.
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

// A plain web server of another origin: path -> [content type, body].
export async function startSite(routes) {
  const server = createServer((req, res) => {
    const route = routes[new URL(req.url, "http://x").pathname];
    if (!route) { res.writeHead(404).end(); return; }
    res.writeHead(200, { "Content-Type": route[0] }).end(route[1]);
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
// we run as root, where it will not start with it. `env` is what the browser
// (and a native host it starts) sees.
export async function launchBrowser(world, { env = world.env, extensionDir } = {}) {
  const profile = path.join(world.root, "profile-" + Math.random().toString(36).slice(2));
  await mkdir(profile, { recursive: true });
  const common = {
    executablePath: findBrowser(),
    headless: true,
    userDataDir: profile,
    env,
    defaultViewport: { width: 1280, height: 900 },
  };
  if (browserName === "firefox") {
    return puppeteer.launch({ ...common, browser: "firefox", protocol: "webDriverBiDi" });
  }
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  if (extensionDir) {
    args.push(`--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`);
  }
  return puppeteer.launch({
    ...common,
    browser: "chrome",
    args,
    ignoreDefaultArgs: extensionDir ? ["--disable-extensions"] : [],
  });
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
