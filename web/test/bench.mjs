// Times the benchmark workloads (bench/workloads/*.lx) in the playground against the native
// `luvex run`, and the page's load up to the end of its first run. Not a test: it prints figures.
//   LUVEX_SITE=... LUVEX_NATIVE=... node web/test/bench.mjs [RUNS]
// Native times are whole processes; browser times are the run itself ("run") and the run with the
// fresh instance it gets ("page": instance, file system, run, files read back).
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {NATIVE, launchBrowser, openPlayground, serveSite} from "./harness.mjs";

const runs = Number(process.argv[2] || 7);
const workloads = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "bench", "workloads");
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serveSite();
const browser = await launchBrowser();
try {
  const loads = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(server.url, {waitUntil: "load"});
    await page.waitForFunction(() => window.playground && window.playground.firstRunMillis !== null, {timeout: 60000});
    loads.push(await page.evaluate(() => window.playground.firstRunMillis));
    await context.close();
  }
  console.log(`page load to the end of the first example's run: median ${median(loads).toFixed(0)} ms (${loads.map((m) => m.toFixed(0)).join(", ")})`);

  const page = await openPlayground(browser.browser, server.url);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "luvex-bench-"));
  console.log("workload      native ms   browser run ms   browser page ms   run / native");
  for (const file of fs.readdirSync(workloads).filter((f) => f.endsWith(".lx")).sort()) {
    const source = fs.readFileSync(path.join(workloads, file), "utf8");
    fs.writeFileSync(path.join(out, file), source);
    const native = [];
    for (let i = 0; i < runs; i++) {
      const start = process.hrtime.bigint();
      spawnSync(NATIVE, ["run", file], {cwd: out, env: {...process.env, LUVEX_BENCH_OUT: out}});
      native.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    const inPage = [];
    const whole = [];
    for (let i = 0; i < runs; i++) {
      const r = await page.evaluate(async (source, name) => {
        const run = await window.playground.run(source, "", name);
        return {millis: run.millis, page: run.pageMillis};
      }, source, file);
      inPage.push(r.millis);
      whole.push(r.page);
    }
    const n = median(native);
    const b = median(inPage);
    console.log(`${file.padEnd(12)} ${n.toFixed(1).padStart(10)} ${b.toFixed(1).padStart(16)} ${median(whole).toFixed(1).padStart(17)} ${(b / n).toFixed(2).padStart(14)}`);
  }
  fs.rmSync(out, {recursive: true, force: true});
} finally {
  await browser.close();
  await server.close();
}
