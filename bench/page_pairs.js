// SPDX-License-Identifier: MIT
// The page's time from the click to "done", two builds of the page in
// turn: the one-file pinkgen.html of each, opened from the disk in the
// system's Chromium, headless (puppeteer-core from tests/web), each run in
// a fresh page. Prints each build's median and the median of the
// pair-by-pair ratio B/A. A benchmark, never a test.
//   node bench/page_pairs.js CHROMIUM PAGE_A PAGE_B [PAIRS]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'puppeteer-core'));

const [chromium, pageA, pageB, pairsText] = process.argv.slice(2);
const PAIRS = Number(pairsText || 20);

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One run: the page loaded, then the time from the click to "done".
async function clickToDone(browser, file) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto('file://' + path.resolve(file), { waitUntil: 'load' });
    const started = Date.now();
    await page.click('#generate');
    await page.waitForFunction(() => /^(done|failed)$/.test(document.getElementById('status').textContent),
                               { timeout: 120000, polling: 10 });
    const ms = Date.now() - started;
    const status = await page.evaluate(() => document.getElementById('status').textContent);
    if (status !== 'done')
      throw new Error(file + ': the run ' + status);
    return ms;
  } finally {
    await context.close();
  }
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinkgen-page-pairs-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--user-data-dir=' + path.join(work, 'profile')];
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, ignoreDefaultArgs: true, args: args, pipe: true });
  try {
    await clickToDone(browser, pageA);  // warm-up of each
    await clickToDone(browser, pageB);
    const a = [], b = [], ratios = [];
    for (let pair = 0; pair < PAIRS; pair++) {
      a.push(await clickToDone(browser, pageA));
      b.push(await clickToDone(browser, pageB));
      ratios.push(b[pair] / a[pair]);
    }
    console.log('A ' + pageA + ': median ' + median(a) + ' ms (' + Math.min(...a) + ' to ' + Math.max(...a) + ')');
    console.log('B ' + pageB + ': median ' + median(b) + ' ms (' + Math.min(...b) + ' to ' + Math.max(...b) + ')');
    console.log('B/A pair by pair, ' + PAIRS + ' pairs: median ' + median(ratios).toFixed(3) + ' (' +
                Math.min(...ratios).toFixed(3) + ' to ' + Math.max(...ratios).toFixed(3) + ')');
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
