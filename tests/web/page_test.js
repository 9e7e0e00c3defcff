// SPDX-License-Identifier: MIT
// The page as a visitor uses it: serves the page's folder on 127.0.0.1,
// opens it in the system's Chromium, headless, through puppeteer-core,
// checks what the build filled in (the pinned SHA-256, the segment table,
// the level paragraph), makes the file twice (a fresh instance each time),
// checks the SHA-256 the page shows, then downloads the file through the
// DevTools protocol and checks its bytes.
//   node page_test.js WEB_DIR CHECKSUM_FILE GOLDEN_STDOUT CHROMIUM
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serveFolder } = require('../../tools/serve-web.js');

const RUN_TIMEOUT_MS = 120000;

const [webDir, checksumFile, goldenFile, chromium] = process.argv.slice(2);
const pinned = fs.readFileSync(checksumFile, 'utf8').split(/\s+/)[0];
// The file's size from the pinned report: the RIFF chunk's size and its
// 8-byte head.
const FILE_BYTES = Number(/^Chunk size = (\d+)$/m.exec(fs.readFileSync(goldenFile, 'utf8'))[1]) + 8;

function fail(message) {
  console.error('FAILED: ' + message);
  process.exitCode = 1;
}

// Clicks #generate and waits for #status to say done or failed; returns
// what the page then shows.
async function makeFile(page) {
  const started = Date.now();
  await page.click('#generate');
  await page.waitForFunction(
    () => /^(done|failed)/.test(document.getElementById('status').textContent),
    { timeout: RUN_TIMEOUT_MS, polling: 50 });
  return page.evaluate((ms) => ({
    status: document.getElementById('status').textContent,
    sha256: document.getElementById('sha256').textContent,
    verdict: document.getElementById('verdict').textContent,
    href: document.getElementById('download').getAttribute('href'),
    ms: ms,
  }), Date.now() - started);
}

async function main() {
  const server = await serveFolder(webDir, 0);
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinkgen-page-'));
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);

  // The sandbox cannot start as root; as anyone else it stays on.
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + path.join(work, 'profile')];
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromium, ignoreDefaultArgs: true, args: args, pipe: true,
  });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => fail('page error: ' + error.message));
    await page.goto(url, { waitUntil: 'load' });
    const shownPinned = await page.$eval('#pinned', (element) => element.textContent.trim());
    if (shownPinned !== pinned)
      fail('the page shows ' + shownPinned + ' as the pinned SHA-256, not ' + pinned);
    // What the build made from the README: the 32 segments and the level.
    const made = await page.evaluate(() => ({
      rows: document.querySelectorAll('#segments tbody tr').length,
      level: /Level\. Every segment has an rms of/.test(document.getElementById('playing').textContent),
    }));
    if (made.rows !== 32 || !made.level)
      fail('the page has ' + made.rows + ' segment rows' + (made.level ? '' : ' and no level paragraph'));

    for (const run of [1, 2]) {
      const shown = await makeFile(page);
      console.log('run ' + run + ': ' + shown.status + ' after ' + shown.ms + ' ms, ' + shown.sha256 +
                  '; the page says: ' + shown.verdict);
      if (shown.status !== 'done')
        fail('run ' + run + ': status "' + shown.status + '": ' + shown.verdict);
      if (shown.sha256 !== pinned)
        fail('run ' + run + ': #sha256 shows "' + shown.sha256 + '", not ' + pinned);
      if (!shown.href)
        fail('run ' + run + ': #download offers nothing');
    }

    // The file behind #download, saved where the browser saves downloads.
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior',
                       { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
    const finished = new Promise((resolve) => {
      session.on('Browser.downloadProgress', (event) => {
        if (event.state !== 'inProgress')
          resolve(event.state);
      });
    });
    await page.click('#download');
    const state = await Promise.race([
      finished, new Promise((resolve) => setTimeout(() => resolve('timed out'), RUN_TIMEOUT_MS).unref())]);
    const saved = path.join(downloads, 'pink3.wav');
    if (state !== 'completed' || !fs.existsSync(saved)) {
      fail('the download ended ' + state + ', leaving ' + JSON.stringify(fs.readdirSync(downloads)));
    } else {
      const bytes = fs.readFileSync(saved);
      const digest = crypto.createHash('sha256').update(bytes).digest('hex');
      console.log('downloaded pink3.wav: ' + bytes.length + ' bytes, ' + digest);
      if (bytes.length !== FILE_BYTES || digest !== pinned)
        fail('the downloaded file has ' + bytes.length + ' bytes and SHA-256 ' + digest);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  fail(error.stack || String(error));
  process.exit(1);
});
