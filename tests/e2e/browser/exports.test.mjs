// Every name an entry point of the package gives a page type-checks: each
// named export of varkel.mjs imported from "varkel", each member of the
// classic script's global Varkel, in a strict tsc run against the package's
// declarations.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../../../web");
const tsc = path.join(here, "node_modules", ".bin", "tsc");

// Loaded in node, where varkel.js sets its global as on a page.
const moduleExports = Object.keys(await import(pathToFileURL(path.join(web, "varkel.mjs")).href))
    .filter((name) => name !== "default");
const classicMembers = Object.keys(globalThis.Varkel);

async function typeCheck(files) {
  const dir = await mkdtemp(path.join(tmpdir(), "varkel-exports-"));
  try {
    for (const [name, body] of Object.entries(files)) await writeFile(path.join(dir, name), body);
    await writeFile(path.join(dir, "tsconfig.json"), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: "es2020", lib: ["es2020", "dom"], types: [],
        module: "esnext", moduleResolution: "bundler",
        paths: { varkel: [path.join(web, "varkel.d.mts")] },
      },
      files: Object.keys(files),
    }));
    return await promisify(execFile)(tsc, ["-p", dir]).then(() => "", (e) => e.stdout + e.stderr);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

test("the entry points export what their declarations declare", async () => {
  assert.ok(moduleExports.includes("connect") && classicMembers.includes("connect"));
  const errors = await typeCheck({
    "module.ts": `import Varkel, { ${moduleExports.join(", ")} } from "varkel";\n` +
                 `export const all: unknown[] = [Varkel, ${moduleExports.join(", ")}];\n`,
    "classic.ts": `/// <reference path="${path.join(web, "varkel.d.ts")}" />\n` +
                  `export const all: unknown[] = [${classicMembers.map((n) => "Varkel." + n).join(", ")}];\n`,
  });
  assert.equal(errors, "");
});
