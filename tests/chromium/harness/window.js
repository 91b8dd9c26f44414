'use strict';
// One test's window: host_answers, the stand-in web application, a browser and the web view,
// started in that order and closed in reverse, also when starting fails half-way.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { Browser } = require('./browser');
const { HostAnswers } = require('./host_answers');
const { WebView } = require('./webview');

const TESTS = path.resolve(__dirname, '../..');

// The lines of a JSON-lines file so far; a line still being written is left for the next look.
function jsonLines(file) {
  if (!fs.existsSync(file)) return [];
  const text = fs.readFileSync(file, 'utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean)
    .map((line) => JSON.parse(line));
}

// The stand-in on 127.0.0.1:8000, started by the shared test harness (tests/harness), serving
// `pages` in front of its placeholder. Each test file has a network of its own or takes turns
// for the port (zev_port8000_test), as the end-to-end tests do.
async function startStandIn(pages) {
  const args = ['-m', 'harness', 'standin', ...(pages ? ['--pages', pages] : [])];
  const child = spawn(process.env.ZEV_PYTHON || 'python3', args, {
    cwd: TESTS, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const ready = await Promise.race([
    new Promise((resolve) => readline.createInterface({ input: child.stdout })
      .once('line', (line) => resolve(JSON.parse(line)))),
    exited.then((code) => { throw new Error(`the stand-in ended with ${code}`); }),
  ]);
  return {
    // Every request so far: { time, method, path }.
    requests: () => jsonLines(ready.log),
    // Every record pages posted to /_report so far.
    reports: () => jsonLines(ready.report),
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}

// `hostAnswers` is the tool's build to answer with (the program's own table by default);
// `pages` a folder the stand-in serves in front of its placeholder.
async function openWindow({ hostAnswers = process.env.ZEV_HOST_ANSWERS, pages } = {}) {
  const window = {
    async close() {
      if (this.view) await this.view.close();
      if (this.browser) await this.browser.close();
      if (this.standin) await this.standin.close();
      if (this.answers) await this.answers.close();
    },
  };
  try {
    window.answers = await HostAnswers.start(hostAnswers);
    window.standin = await startStandIn(pages);
    window.browser = await Browser.launch();
    window.view = await WebView.open(window.browser, window.answers);
  } catch (error) {
    await window.close();
    throw error;
  }
  return window;
}

module.exports = { openWindow };
