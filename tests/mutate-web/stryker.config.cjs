// SPDX-License-Identifier: MIT
// The mutation tool's run of one group of files (PINKGEN_MUTATE_GROUP),
// each group with the tests that cover it, started by run.sh from the top
// of the source tree. Stryker copies the tree into a sandbox, builds there
// what the group's tests need, and runs their command once per mutant with
// the mutant's id in the environment: node code switches it on by itself;
// the page test passes it into the page and its worker in Chromium.
'use strict';

const path = require('path');

const group = process.env.PINKGEN_MUTATE_GROUP;
const out = process.env.PINKGEN_MUTATE_OUT;
const jobs = Number(process.env.PINKGEN_MUTATE_JOBS || 2);
// The WebAssembly tree, configured and built in the sandbox from its
// mutated files.
const build = (target) => 'bash tests/mutate-web/build.sh build-mutate ' + target;

const GROUPS = {
  // The server: its own test, in node.
  serve: { mutate: ['tools/serve-web.js'], command: 'node tests/web/serve_web_test.js' },
  // The node host is linked into the program, whose run switches its
  // mutants; the two-form file is made again by each mutant's command,
  // with the choice of form (wasm_form.js) inside it.
  node: { mutate: ['os/node_host.js', 'os/node_forms.js', 'os/wasm_form.js'], build: build('pinkgen'),
          command: 'bash tests/mutate-web/node_tests.sh build-mutate' },
  // The page and its worker, built into the served folder, the one-file
  // page and the zip; both page tests.
  page: { mutate: ['web/page.js', 'web/worker.js'], build: build('package_web'),
          command: 'bash tests/mutate-web/page_tests.sh build-mutate',
          // A mutant that stops the page waits for the test's own time-outs.
          timeoutMS: 30000 },
};
if (!GROUPS[group])
  throw new Error('PINKGEN_MUTATE_GROUP is "' + group + '", not one of ' + Object.keys(GROUPS).join(', '));
const chosen = GROUPS[group];

module.exports = {
  // PINKGEN_MUTATE_ONLY: some of the group's lines alone, as Stryker's
  // ranges (web/page.js:40-42,web/worker.js:9), to test those again.
  mutate: process.env.PINKGEN_MUTATE_ONLY ? process.env.PINKGEN_MUTATE_ONLY.split(',') : chosen.mutate,
  testRunner: 'command',
  commandRunner: { command: chosen.command },
  buildCommand: chosen.build,
  coverageAnalysis: 'off',
  // The files as they are: js-sha256, whose digest the build checks, too.
  disableTypeChecks: false,
  concurrency: jobs,
  timeoutMS: chosen.timeoutMS || 10000,
  // The build folders, the mutation tool's own and the run's file stay
  // out of the sandbox.
  ignorePatterns: ['/build*', '/pink3.wav', '/.pink3.wav.*'],
  tempDirName: path.join(out, 'stryker-tmp'),
  cleanTempDir: 'always',
  reporters: ['clear-text', 'progress-append-only', 'json'],
  jsonReporter: { fileName: path.join(out, group + '.json') },
  clearTextReporter: { allowColor: false, logTests: false, reportScoreTable: true },
  logLevel: 'info',
  fileLogLevel: 'off',
  allowConsoleColors: false,
};
