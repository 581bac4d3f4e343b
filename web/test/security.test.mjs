// What a Share link's script writes never runs in the page's origin: an SVG with a script, event
// handlers and a javascript: link is previewed without them, and neither its preview nor any
// download runs anything when opened in a tab of its own. The page's Content-Security-Policy
// refuses inline scripts, eval and a <base> of another site.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {launchBrowser, openPlayground, serveSite, sitePolicy} from "./harness.mjs";

let server;
let browser;

before(async () => {
  server = await serveSite();
  browser = await launchBrowser();
  // A download opened in a tab is refused, not saved.
  const session = await browser.browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", {behavior: "deny"});
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// Every way an SVG document can run script when it is opened by itself. Each marks the document,
// the page origin's storage when it runs there, and asks the test server for /ran, which a script
// of any origin reaches.
function hostileSvg(serverUrl) {
  const mark = (how) => `document.documentElement.setAttribute('data-ran','${how}');` +
    `fetch('${serverUrl}ran?${how}',{mode:'no-cors'});localStorage.setItem('luvex.hostile','${how}')`;
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="30" onload="${mark("onload")}">`,
    `<script>${mark("script")}</script>`,
    `<script xlink:href="data:text/javascript,${encodeURIComponent(mark("external"))}"/>`,
    `<rect width="40" height="30" fill="#cc0000" onmouseover="${mark("mouseover")}"/>`,
    `<a xlink:href=" javascript:${mark("link")}"><rect width="4" height="4" fill="#cc0000"/></a>`,
    `<foreignObject width="4" height="4"><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="${mark("html")}"/></div></foreignObject>`,
    `<set attributeName="onmouseover" to="${mark("set")}"/>`,
    `<image href="x" onerror="${mark("image")}"/>`,
    "</svg>",
  ].join("\n");
}

// A Luvex string literal of the text.
const literal = (text) => '"' + text.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\n/g, "\\n") + '"';

test("a hostile Share link's SVG and downloads run nothing, in the page or in a tab of their own", async () => {
  const svg = hostileSvg(server.url);
  const source = [
    `print fs.write_text('out/hostile.svg', ${literal(svg)})`,
    `print fs.write_text('out/page.html', ${literal(`<script>${"localStorage.setItem('luvex.hostile','html')"}</script>`)})`,
    "print '<script>localStorage.setItem(1, 2)</script>'",
  ].join("\n") + "\n";
  const link = server.url + "#code=" + Buffer.from(source).toString("base64url");
  const page = await openPlayground(browser.browser, link);
  try {
    await page.click("#run");
    await page.waitForFunction(() => window.playground.phase === "idle" && window.playground.runs === 1, {timeout: 60000});
    const shown = await page.evaluate(async () => {
      const img = document.querySelector('.file[data-path="out/hostile.svg"] img');
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      canvas.getContext("2d").drawImage(img, 0, 0);
      const links = Array.from(document.querySelectorAll("a.download"), (a) => a.href);
      const types = await Promise.all(links.map(async (href) => (await (await fetch(href)).blob()).type));
      return {
        stdout: new TextDecoder().decode(window.playground.lastRun.stdout),
        src: img.src,
        size: [img.naturalWidth, img.naturalHeight],
        pixel: Array.from(canvas.getContext("2d").getImageData(20, 20, 1, 1).data.slice(0, 3)),
        info: document.querySelector('.file[data-path="out/hostile.svg"] .info').textContent,
        html: document.querySelector('.file[data-path="out/page.html"] pre').textContent,
        links, types,
      };
    });
    assert.equal(shown.stdout, "true\ntrue\n<script>localStorage.setItem(1, 2)</script>\n");
    // The drawing is still shown, from an address of an origin of its own.
    assert.match(shown.src, /^data:image\/svg\+xml;base64,/);
    assert.deepEqual([shown.size, shown.pixel], [[40, 30], [204, 0, 0]]);
    assert.match(shown.info, /^40 × 30, 10 elements, 8 parts that would run script left out of the preview$/);
    assert.equal(shown.html, "<script>localStorage.setItem('luvex.hostile','html')</script>");
    assert.equal(shown.links.length, 3);  // the two files and the output
    assert.deepEqual(shown.types, ["application/octet-stream", "application/octet-stream", "application/octet-stream"]);

    // Each address opened by itself, as "Open image in new tab" or a middle click on a download
    // would open it, with the pointer moved over the drawing.
    for (const address of [shown.src, ...shown.links]) {
      const tab = await browser.browser.newPage();
      try {
        await tab.goto(address, {waitUntil: "load", timeout: 10000}).catch(() => null);
        await tab.mouse.move(20, 20);
        await tab.mouse.move(2, 2);
        await new Promise((resolve) => setTimeout(resolve, 200));
        const ran = await tab.evaluate(() => document.documentElement && document.documentElement.getAttribute("data-ran")).catch(() => null);
        assert.equal(ran, null, `${address.slice(0, 40)}: ${ran} ran`);
      } finally {
        await tab.close();
      }
    }
    assert.equal(await page.evaluate(() => localStorage.getItem("luvex.hostile")), null);
    assert.deepEqual(server.requests.filter((p) => p.startsWith("/ran")), []);
    // The page's reading of the file meets its handlers, which the policy refuses (and reports)
    // even there, where none of them could run.
    assert.ok(page.problems.every((p) => /^Executing inline event handler violates/.test(p)), page.problems.join("\n"));
  } finally {
    await page.close();
  }
});

test("the page's policy refuses inline scripts, eval and a <base> of another site", async () => {
  const policy = new Map(sitePolicy().meta.split(";").map((d) => d.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
  assert.deepEqual(policy.get("script-src"), ["'self'", "'wasm-unsafe-eval'"]);
  assert.deepEqual(policy.get("object-src"), ["'none'"]);
  assert.deepEqual(policy.get("base-uri"), ["'none'"]);
  assert.deepEqual(policy.get("default-src"), ["'self'"]);

  // Without the server's header, so that the meta tag alone is what refuses.
  const bare = await serveSite({header: false});
  const page = await openPlayground(browser.browser, bare.url);
  try {
    const tried = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.body.append(script);
      const handler = document.createElement("img");
      handler.setAttribute("onerror", "window.handlerRan = true");
      handler.src = "data:,";
      document.body.append(handler);
      const base = document.createElement("base");
      base.href = "http://example.invalid/";
      document.head.append(base);
      await new Promise((resolve) => setTimeout(resolve, 100));
      let evaluated = true;
      try {
        eval("1");
      } catch {
        evaluated = false;
      }
      return {inline: Boolean(window.inlineRan), handler: Boolean(window.handlerRan), evaluated, base: document.baseURI};
    });
    assert.deepEqual(tried, {inline: false, handler: false, evaluated: false, base: bare.url});
    // The page still runs scripts: the worker and the WebAssembly host are its own.
    const run = await page.evaluate(async () => new TextDecoder().decode((await window.playground.run("print 6 * 7\n")).stdout));
    assert.equal(run, "42\n");
    assert.ok(page.problems.length >= 3 && page.problems.every((p) => /Content Security Policy/.test(p)), page.problems.join("\n"));
  } finally {
    await page.close();
    await bare.close();
  }
});
