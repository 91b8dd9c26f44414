'use strict';
// The bridge from the web application in Chromium: exact refusals, forged keys, iframes, and
// what the web application can reach of the asset origin.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { HostAnswers } = require('./harness/host_answers');
const { waitFor } = require('./harness/webview');
const { openWindow } = require('./harness/window');
const cases = require('./harness/bridge_cases');

const APP_URL = 'http://localhost:8000/app/chat/';
const ASSET_ORIGIN = 'http://zevurir.localhost';

describe('the web application', () => {
  const world = {};
  before(async () => {
    Object.assign(world, await openWindow({ pages: path.join(__dirname, 'pages') }));
    await world.view.waitForLoad(APP_URL);
  });
  after(() => world.close && world.close());

  it('is a remote page: module and application commands are refused in exact words', async () => {
    const { view } = world;
    const commands = [...cases.MODULE_COMMANDS, ...cases.APP_COMMANDS, cases.CHANNEL_FETCH];
    const first = view.messages.length;
    const settled = await view.evaluate(cases.callsScript(commands));
    assert.deepEqual(settled, Object.fromEntries(Object.entries(cases.expectedAnswers(false))
      .map(([cmd, text]) => [cmd, { outcome: 'reject', value: text }])));
    const messages = view.messages.slice(first);
    assert.deepEqual(messages.map((m) => m.source), commands.map(() => APP_URL));
    // The head comes first, the payload last: the host decides without reading the payload.
    for (const message of messages) {
      assert.deepEqual(Object.keys(JSON.parse(message.text)),
        ['key', 'document', 'url', 'callback', 'error', 'cmd', 'payload']);
      assert.equal(JSON.parse(message.text).url, APP_URL);
    }
    await view.delivered();
    for (const { outcome } of view.evaluations) {
      assert.equal(outcome.exceptionDetails, undefined);
      assert.equal(outcome.error, undefined);
    }
  });

  it('gets no answer to a call with a forged key or the key of another run', async () => {
    const { view, answers } = world;
    const other = await HostAnswers.start(process.env.ZEV_HOST_ANSWERS);
    await other.close();
    assert.notEqual(other.key, answers.key);
    const first = view.messages.length;
    const evaluated = view.evaluations.length;
    const control = await view.evaluate(`(async () => {
      let id = 900000001;
      for (const key of ['HelloWorldHelloWorld', ${JSON.stringify(other.key)}]) {
        chrome.webview.postMessage(JSON.stringify({
          cmd: 'plugin:window|set_title', callback: id++, error: id++, payload: {}, key }));
      }
      return window.__zevurir_ipc.invoke('plugin:window|is_focused', {}).catch((e) => e);
    })()`);
    // The control call was posted after the forged ones and is answered: they were decided.
    assert.equal(control, 'Command plugin:window|is_focused not allowed by ACL');
    await view.delivered();
    const forged = view.messages.slice(first, first + 2);
    for (const message of forged) {
      assert.equal(message.answered, false);
      assert.deepEqual(message.diagnostics, [cases.MISMATCH_LINE]);
    }
    assert.equal(view.evaluations.length, evaluated + 1);
    assert.doesNotMatch(view.evaluations.at(-1).script, /90000000/);
  });

  // The answers of a burst come back as the host sends them: capped scripts, one at a time.
  it('answers a burst of calls made in one task, in scripts of at most 1,000 answers', async () => {
    const { view } = world;
    const calls = 10000;
    const evaluated = view.evaluations.length;
    const settled = await view.evaluate(`(async () => {
      const expected = 'Command burst not allowed by ACL';
      const answers = [];
      for (let i = 0; i < ${calls}; i++) {
        answers.push(window.__zevurir_ipc.invoke('burst', { i }).then(() => 'resolved',
          (value) => value === expected ? 'refused' : value));
      }
      const outcomes = {};
      for (const outcome of await Promise.all(answers)) {
        outcomes[outcome] = (outcomes[outcome] || 0) + 1;
      }
      return outcomes;
    })()`);
    assert.deepEqual(settled, { refused: calls });
    await view.delivered();
    const scripts = view.evaluations.slice(evaluated);
    const counts = scripts.map((e) => (e.script.match(/,"Command burst not allowed by ACL"/g) || []).length);
    assert.equal(counts.reduce((sum, n) => sum + n, 0), calls);
    assert.ok(counts.every((n) => n <= 1000), counts.join(' '));
    assert.ok(scripts.length >= calls / 1000, `${scripts.length} scripts`);
  });

  it('cannot read the asset origin: a fetch is blocked by CORS', async () => {
    const { view } = world;
    const first = view.requests.length;
    const outcome = await view.evaluate(`Promise.all([
      fetch('${ASSET_ORIGIN}/').then((r) => 'read ' + r.status, (e) => String(e)),
      fetch('${ASSET_ORIGIN}/index.html', { mode: 'no-cors' })
        .then(async (r) => r.type + ' ' + r.status + ' ' + JSON.stringify(await r.text())),
    ])`);
    assert.deepEqual(outcome, ['TypeError: Failed to fetch', 'opaque 0 ""']);
    // The requests reached the host's handler, as WebView2's filter covers every request of
    // the web view; its Access-Control-Allow-Origin names only the asset origin.
    const fetched = view.requests.slice(first);
    assert.deepEqual(fetched.map((r) => [r.url, r.resourceType, r.answer.status]), [
      [`${ASSET_ORIGIN}/`, 'XHR', 200], [`${ASSET_ORIGIN}/index.html`, 'XHR', 200]]);
    const cors = view.failures.map((f) => f.corsErrorStatus && f.corsErrorStatus.corsError)
      .filter(Boolean);
    assert.deepEqual(cors, ['AllowOriginMismatch']);
  });

  // WebView2 runs the bridge script in every frame; the script itself keeps out of all but the
  // top one.
  it('iframes, same-origin and cross-origin, get no bridge and never see the key', async () => {
    const { view, answers } = world;
    const frames = {
      same: 'http://localhost:8000/frames/probe.html',
      cross: 'http://127.0.0.1:8000/frames/probe.html',
    };
    const first = view.messages.length;
    await view.evaluate(`Promise.all(${JSON.stringify(Object.values(frames))}.map((src) =>
      new Promise((loaded) => {
        const frame = document.createElement('iframe');
        frame.src = src;
        frame.onload = loaded;
        document.body.append(frame);
      })))`);
    const found = {};
    for (const [kind, url] of Object.entries(frames)) {
      const frame = await waitFor(() => view.childFrames().find((f) => f.url === url),
        `the ${kind}-origin frame`);
      const probe = await view.evaluate(`({
        probe: window.probe,
        document: document.documentElement.outerHTML,
        globals: Object.getOwnPropertyNames(window).map((name) => {
          try { const value = window[name]; return typeof value === 'string' ? value : name; }
          catch (e) { return name; }
        }).join(' '),
      })`, frame.id);
      const places = { 'its built-ins': probe.probe.seen.join(' '), 'its document': probe.document,
        'its globals': probe.globals };
      found[kind] = {
        hasIpc: probe.probe.hasIpc,
        names: probe.probe.names,
        keyIn: Object.keys(places).filter((place) => places[place].includes(answers.key)),
      };
    }
    const clean = { hasIpc: false, names: [], keyIn: [] };
    assert.deepEqual(found, { same: clean, cross: clean });
    const fromFrames = view.messages.slice(first).filter((m) => m.source !== APP_URL);
    for (const message of fromFrames) {
      assert.ok(!(message.text || '').includes(answers.key), `a frame posted the key: ${message.source}`);
    }
  });
});
