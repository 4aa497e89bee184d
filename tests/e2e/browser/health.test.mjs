// The host over many page loads: each connects, starts a monitor and closes;
// afterwards the host has the threads and open files it had before, and
// still answers. (Memory is measured by bench/host, not asserted here.)
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { makeWorld, startHost, startSite, launchBrowser, processCounts, eventually,
         READER } from "./harness.mjs";

// A shorter run where a browser is slow to load pages (VARKEL_PAGE_LOADS).
const LOADS = Number(process.env.VARKEL_PAGE_LOADS ?? 1000);
// Of which this many are real navigations, where the browser closes the
// connection as the page unloads; the rest connect and close from one page.
const NAVIGATIONS = 50;

// A page that does what a login page does on load, and says when it has.
const loadPage = (hostUrl) => `<!doctype html><script src="${hostUrl}/varkel.js"></script>
<script>
  Varkel.connect().then((key) => key.StartMonitor("")).then(
      () => { window.loaded = "ok"; }, (e) => { window.loaded = e.name + ": " + e.message; });
</script>`;

// Counts once they have not changed for a while: threads that are ending
// take a moment to go.
async function settledCounts(pid) {
  let last = await processCounts(pid);
  let since = Date.now();
  return eventually(async () => {
    const now = await processCounts(pid);
    if (now.threads !== last.threads || now.files !== last.files) {
      last = now;
      since = Date.now();
      return null;
    }
    return Date.now() - since >= 1000 ? now : null;
  }, { what: "the host's thread and file counts to settle" });
}

test(`${LOADS} page loads leave the host's threads and open files where they were`, async (t) => {
  const world = await makeWorld();
  const token = path.join(world.root, "token.json");
  await world.varkel("token", "init", token);
  const site = await startSite({});
  const host = await startHost(world, ["--allow-origin", site.origin]);
  site.server.removeAllListeners("request");
  site.server.on("request", (req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" }).end(loadPage(host.url));
  });
  const browser = await launchBrowser(world);
  const page = await browser.newPage();
  let inserted = false;
  // Monitor threads of closed pages end once their wait returns: an event.
  const toggleKey = async () => {
    if (inserted) await world.varkel("token", "remove", "--reader", READER);
    else await world.varkel("token", "insert", token, "--reader", READER);
    inserted = !inserted;
  };
  const loadAll = async (count) => {
    const navigations = Math.min(NAVIGATIONS, count);
    for (let i = 0; i < navigations; ++i) {
      await page.goto(site.origin + "/?" + i);
      const outcome = await page.waitForFunction(() => window.loaded, { timeout: 20000, polling: 100 });
      assert.equal(await outcome.jsonValue(), "ok", `page load ${i}`);
    }
    const failures = await page.evaluate(async (n) => {
      const failed = [];
      for (let i = 0; i < n; ++i) {
        try {
          const key = await Varkel.connect();
          await key.StartMonitor("");
          await key.close();
        } catch (e) {
          failed.push(`${i}: ${e.name}: ${e.message}`);
        }
      }
      return failed;
    }, count - navigations);
    assert.deepEqual(failures, []);
    await page.goto("about:blank");
    await eventually(() => / 0 open\n$/.test(host.stderr()), { what: "every page to close" });
    await toggleKey();
  };
  try {
    // Whatever the first pages start once (the device library's watcher,
    // the allocator's arenas) is there before we count.
    await loadAll(20);
    const before = await settledCounts(host.pid);
    await loadAll(LOADS);
    // Back where it was once the last pages' threads have ended, however
    // slowly a loaded machine ends them; a leak never gets there.
    let after = await processCounts(host.pid);
    try {
      await eventually(async () => {
        after = await processCounts(host.pid);
        return after.threads === before.threads && after.files === before.files;
      }, { what: "the host's threads and open files to return to where they were" });
    } catch {
      // The assertions below say what is left.
    }
    t.diagnostic(`threads ${before.threads} -> ${after.threads}, open files ` +
                 `${before.files} -> ${after.files}, resident ${before.rssKiB} KiB -> ` +
                 `${after.rssKiB} KiB`);
    assert.equal(after.threads, before.threads, "threads");
    assert.equal(after.files, before.files, "open files");

    // And it still answers.
    await page.goto(site.origin + "/");
    const version = await page.evaluate(() => Varkel.connect().then((k) => k.GetLibVersion()));
    assert.equal(version, "1.0.0.3");
  } finally {
    await browser.close();
    const status = await host.stop();
    await site.close();
    await world.cleanUp();
    assert.equal(status, 0, "varkel-host stops cleanly");
  }
});
