'use strict';
// The window's start in Chromium: the bare asset origin answered through the interception, the
// loading page, and its hand-over to the web application (the stand-in on port 8000).

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { delay } = require('./harness/webview');
const { openWindow } = require('./harness/window');
const cases = require('./harness/bridge_cases');

const START_URL = 'http://zevurir.localhost/';
const APP_URL = 'http://localhost:8000/app/chat/';
const LOADING_PAGE = fs.readFileSync(path.resolve(__dirname, '../../dist/index.html'));

describe('start and hand-over', () => {
  const world = {};
  before(async () => {
    Object.assign(world, await openWindow());
    await world.view.waitForLoad(APP_URL);
  });
  after(() => world.close && world.close());

  it('opens the bare asset origin and gets the loading page through the interception', () => {
    assert.equal(world.answers.startUrl, START_URL);
    const [first] = world.view.requests;
    assert.equal(first.url, START_URL);
    assert.equal(first.resourceType, 'Document');
    assert.equal(first.answer.status, 200);
    assert.deepEqual(first.answer.body, LOADING_PAGE);
    assert.equal(world.standin.requests()[0].path, '/app/chat/');
    // Neither the injected scripts nor the loading page's threw, on either document.
    assert.deepEqual(world.view.exceptions, []);
  });

  it('reports the response headers the host sent, in order', () => {
    const document = world.view.responses.find((r) => r.url === START_URL);
    assert.ok(document, 'Chromium reported no response for the start address');
    assert.equal(document.status, 200);
    assert.equal(document.statusText, 'OK');
    assert.equal(document.mimeType, 'text/html');
    assert.deepEqual(Object.entries(document.headers), [
      ['Access-Control-Allow-Origin', 'http://zevurir.localhost'],
      ['Content-Type', 'text/html'],
    ]);
  });

  it('leaves one history entry, and back does not return to the loading page', async () => {
    const { view, standin } = world;
    assert.equal(await view.evaluate('history.length'), 1);
    const { entries } = await view.history();
    assert.deepEqual(entries.map((e) => e.url), [APP_URL]);
    const documents = view.requests.filter((r) => r.resourceType === 'Document').length;
    await view.evaluate('history.back()');
    await delay(1500);
    assert.equal(view.url(), APP_URL);
    assert.equal(await view.evaluate('location.href + " " + history.length'), `${APP_URL} 1`);
    assert.equal(view.requests.filter((r) => r.resourceType === 'Document').length, documents);
    assert.equal(standin.requests().filter((r) => r.path === '/app/chat/').length, 1);
  });
});

describe('a page of the embedded table that stays (test build)', () => {
  const world = {};
  before(async () => {
    Object.assign(world,
      await openWindow({ hostAnswers: process.env.ZEV_HOST_ANSWERS_LOCAL_PAGE }));
    await world.view.waitForLoad(START_URL);
  });
  after(() => world.close && world.close());

  it('is a secure context at the asset origin, served as UTF-8 HTML', async () => {
    assert.deepEqual(await world.view.evaluate(`({
      origin: location.origin, secure: isSecureContext, type: document.contentType,
      charset: document.characterSet, title: document.title })`), {
      origin: 'http://zevurir.localhost', secure: true, type: 'text/html', charset: 'UTF-8',
      title: 'local page',
    });
  });

  it('is a local page: application commands are not found, module commands refused', async () => {
    const commands = [...cases.MODULE_COMMANDS, ...cases.APP_COMMANDS, cases.CHANNEL_FETCH];
    const settled = await world.view.evaluate(cases.callsScript(commands));
    assert.deepEqual(settled, Object.fromEntries(Object.entries(cases.expectedAnswers(true))
      .map(([cmd, text]) => [cmd, { outcome: 'reject', value: text }])));
    assert.deepEqual(new Set(world.view.messages.map((m) => m.source)), new Set([START_URL]));
  });
});
