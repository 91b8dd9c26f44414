'use strict';
// Debian's Chromium, headless, driven over the DevTools pipe with a user-data folder of its own.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Connection } = require('./cdp');

const CHROMIUM = process.env.ZEV_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

class Browser {
  static async launch() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zev-chromium-'));
    const log = path.join(folder, 'chromium.log');
    const logFd = fs.openSync(log, 'w');
    const child = spawn(CHROMIUM, [
      ...FLAGS, `--user-data-dir=${path.join(folder, 'profile')}`, '--remote-debugging-pipe',
      'about:blank',
    ], { stdio: ['ignore', logFd, logFd, 'pipe', 'pipe'] });
    fs.closeSync(logFd);
    const connection = new Connection(child.stdio[3], child.stdio[4]);
    const browser = new Browser(child, connection, folder, log);
    await browser.connection.browser.send('Target.setAutoAttach', {
      autoAttach: true, waitForDebuggerOnStart: true, flatten: true,
    });
    return browser;
  }

  constructor(child, connection, folder, log) {
    this.child = child;
    this.connection = connection;
    this.folder = folder;
    this.log = log;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
    // Targets of a browser context that a web view made go to that web view; anything else the
    // browser opens (its first tab, its own pages) is let run untouched.
    this.owners = new Map();
    connection.browser.on('Target.attachedToTarget', (event) => {
      const owner = this.owners.get(event.targetInfo.browserContextId);
      const session = connection.session(event.sessionId);
      if (owner) owner.attach(session, event.targetInfo);
      else if (event.waitingForDebugger) session.send('Runtime.runIfWaitingForDebugger').catch(() => {});
    });
    // Requests are intercepted for the whole browser too, so that a new page's first navigation,
    // which starts before the page can be set up, is caught. Each goes to the web view that owns
    // its frame, or to the one being opened.
    this.opening = null;
    connection.browser.on('Fetch.requestPaused', (event) => {
      const owner = [...this.owners.values()].find((view) => view.frames.has(event.frameId)) ||
        this.opening;
      if (owner) owner.paused(this.connection.browser, event);
      else this.connection.browser.send('Fetch.continueRequest', { requestId: event.requestId })
        .catch(() => {});
    });
  }

  // Pauses every request whose address matches one of `patterns` (Fetch domain wildcards).
  intercept(patterns) {
    return this.connection.browser.send('Fetch.enable', {
      patterns: patterns.map((urlPattern) => ({ urlPattern, requestStage: 'Request' })),
    });
  }

  get version() {
    return this.connection.browser.send('Browser.getVersion');
  }

  // Chromium's own output so far, for failure messages.
  output() {
    return fs.readFileSync(this.log, 'utf8');
  }

  async close() {
    await Promise.race([
      this.connection.browser.send('Browser.close').catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, 5000)),
    ]);
    const gone = await Promise.race([
      this.exited.then(() => true), new Promise((resolve) => setTimeout(resolve, 10000, false)),
    ]);
    if (!gone) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { Browser, FLAGS };
