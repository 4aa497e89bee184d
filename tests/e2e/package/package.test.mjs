// web/ as the npm package a user installs: packed as npm packs it, laid out
// in a page project as npm installs it, type-checked there (strict) and built
// with Vite. Nothing is published.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdtemp, mkdir, readFile, readdir, rm, symlink } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.join(here, "..", "..", "..", "web");
const tools = path.join(here, "node_modules");

let project;
let packed;

before(async () => {
  project = await mkdtemp(path.join(tmpdir(), "varkel-package-"));
  const { stdout } = await run("npm", ["pack", webDir, "--json", "--pack-destination", project],
                               { cwd: project });
  [packed] = JSON.parse(stdout);
  await cp(path.join(here, "consumer"), project, { recursive: true });
  // What `npm install` makes of a package without dependencies.
  const installed = path.join(project, "node_modules", "varkel");
  await mkdir(installed, { recursive: true });
  await run("tar", ["-xzf", path.join(project, packed.filename), "-C", installed,
                    "--strip-components=1"]);
  for (const tool of ["typescript", "vite"]) {
    await symlink(path.join(tools, tool), path.join(project, "node_modules", tool));
  }
});

after(async () => {
  if (project) await rm(project, { recursive: true, force: true });
});

test("the package holds the scripts and their types, and its version follows the protocol",
     async () => {
  assert.deepEqual(packed.files.map((f) => f.path).sort(),
                   ["package.json", "varkel-api.d.ts", "varkel.d.mts", "varkel.d.ts", "varkel.js",
                    "varkel.mjs"]);
  // Imported in node as a bundler would: the module, its default and the classic script.
  const { stdout } = await run(process.execPath, ["--input-type=module", "-e", `
    import Varkel, { PROTOCOL, METHODS } from "varkel";
    import "varkel/classic";
    import manifest from "varkel/package.json" with { type: "json" };
    console.log(JSON.stringify({ protocol: PROTOCOL, version: manifest.version,
                                 classic: globalThis.Varkel.PROTOCOL === Varkel.PROTOCOL,
                                 methods: METHODS.length }));
  `], { cwd: project });
  const seen = JSON.parse(stdout);
  assert.equal(seen.protocol, Number(seen.version.split(".")[0]));
  assert.deepEqual({ classic: seen.classic, methods: seen.methods }, { classic: true, methods: 12 });
});

test("a page project type-checks against it with strict on", async () => {
  const tsc = path.join(tools, "typescript", "bin", "tsc");
  const outcome = await run(process.execPath, [tsc, "-p", project]).catch((e) => e);
  assert.equal(outcome.code ?? 0, 0, outcome.stdout);
});

test("Vite builds a page that imports it", async () => {
  const vite = path.join(tools, "vite", "bin", "vite.js");
  await run(process.execPath, [vite, "build", project, "--logLevel", "warn"], { cwd: project });
  const assets = path.join(project, "dist", "assets");
  const [bundle] = (await readdir(assets)).filter((f) => f.endsWith(".js"));
  const code = await readFile(path.join(assets, bundle), "utf8");
  // varkel.js is in it, and the page's code too.
  assert.match(code, /varkel\.extension/);
  assert.match(code, /Connected through/);
  assert.match(await readFile(path.join(project, "dist", "index.html"), "utf8"),
               new RegExp(`assets/${bundle.replace(".", "\\.")}`));
});
