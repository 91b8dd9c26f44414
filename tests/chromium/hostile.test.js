'use strict';
// The Linux twin's hostile pages of the bridge (tests/e2e/hostile_pages) in V8, through
// chrome.webview: one chain of documents, each reporting to the stand-in. The expectations are
// those of tests/e2e/test_bridge_hostile.py, with the WebView2 transport.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor, delay } = require('./harness/webview');
const { openWindow } = require('./harness/window');
const { MISMATCH_LINE } = require('./harness/bridge_cases');

const SOURCE = path.resolve(__dirname, '../..');
const PAGES = path.join(SOURCE, 'tests/e2e/hostile_pages');
const SUMMARY = /^bridge: left out (\d+) more lines about dropped messages$/;

// What the page must have replaced for the test to mean anything.
const ESSENTIAL = ['Object.create', 'String', 'Promise', 'Map.prototype.get', 'Map.prototype.set',
  'JSON.stringify', 'Function.prototype.call', 'Function.prototype.apply',
  'Function.prototype.bind', 'String.prototype.charCodeAt', 'window.chrome.webview.postMessage',
  'Object.prototype.key (accessor)', 'Object.prototype.document (accessor)',
  'Array.prototype.0 (accessor)'];

// The web application's calls, whatever their size or depth: the access decision's words.
const LIMITS = {
  'payload over 1 MiB': 'limits-large',
  'command of a million quotes': '"'.repeat(1000000),
  'payload over 1 MiB in UTF-8 only': 'limits-utf8',
  'payload under 1 MiB in UTF-8': 'limits-utf8-fits',
  'payload 70 levels deep': 'limits-deep',
  'payload of 1 MiB and one byte': 'limits-large-by-one',
  'command of 2 MiB': 'limits-' + 'c'.repeat(2097152),
  'message 64 levels deep': 'limits-deepest',
  'message 65 levels deep': 'limits-deeper',
  'lone surrogate in the command': 'limits-a\ufffdb',
  'lone surrogates in the payload': 'limits-lone',
};

function refused(cmd) {
  return { outcome: 'reject', value: `Command ${cmd} not allowed by ACL` };
}

function outcome(answer) {
  return { outcome: answer.outcome, value: answer.value };
}

// The hostile pages and a copy of the bridge script with a key of no run, which the frames load
// as a page script of their own; `chain` names the pages the application's page starts with.
function pagesWithBridgeCopy(chain) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zev-hostile-pages-'));
  fs.cpSync(PAGES, folder, { recursive: true });
  const script = fs.readFileSync(path.join(SOURCE, 'shell/core/bridge/bridge.js'), 'utf8')
    .replace('__ZEVURIR_BRIDGE_KEY__', '"DummyKeyDummyKey0000"')
  fs.writeFileSync(path.join(folder, 'hostile/bridge_copy.js'), script);
  if (chain) {
    fs.writeFileSync(path.join(folder, 'app/chat/index.html'),
      `<!DOCTYPE html><script>location.replace('/hostile/${chain[0]}.html` +
      `?next=${chain.slice(1).join(',')}');</script>\n`);
  }
  return folder;
}

// Waits for the stand-in's report `event`, failing at a page's failure report.
function reportOf(world, event, timeout = 120000) {
  return waitFor(() => {
    const found = world.standin.reports().find((r) => r.event === event || r.event === 'failure');
    if (found) assert.notEqual(found.event, 'failure', JSON.stringify(found));
    return found;
  }, `the report "${event}"`, timeout);
}

describe('the hostile pages in V8', () => {
  const world = {};
  let seen = 0;
  // The host's diagnostic lines since the last look, as it writes them to standard error.
  const newLines = () => {
    const lines = world.view.messages.flatMap((m) => m.diagnostics || []);
    const fresh = lines.slice(seen);
    seen = lines.length;
    return fresh;
  };
  const report = (event, timeout) => reportOf(world, event, timeout);

  before(async () => {
    world.pages = pagesWithBridgeCopy();
    Object.assign(world, await openWindow({ pages: world.pages }));
  });
  after(async () => {
    if (world.close) await world.close();
    fs.rmSync(world.pages, { recursive: true, force: true });
  });

  it('replaced built-ins see neither the key nor an answer to the bridge\'s own calls', async () => {
    const { view } = world;
    await report('builtins-ready');
    // The drag region fills the top of the page: a press, then a double press.
    await view.click(200, 60, 1);
    await delay(1200);
    await view.click(200, 60, 2);
    const r = await report('builtins');
    await view.delivered();
    const lines = newLines();
    assert.equal(r.transport, 'webview2');
    assert.deepEqual(ESSENTIAL.filter((p) => !r.replaced.includes(p)), [],
      'built-ins the page failed to replace');
    for (const answer of r.own) assert.deepEqual(outcome(answer), refused(answer.cmd));
    assert.deepEqual(r.attacks, {
      redefine: true, assign: true, replaceSettle: true, addToIt: true,
      windowPrototype: true, objectPrototype: true, unchanged: true,
    });
    assert.equal(r.intercepted, 0, 'the host looked up the settle function through a prototype');
    assert.deepEqual(r.guessed, refused('hostile-guessed'));
    // The user's presses are claimed and sent; the page's own are neither.
    assert.deepEqual(r.presses, [
      { detail: 1, trusted: true, claimed: true }, { detail: 1, trusted: true, claimed: true },
      { detail: 2, trusted: true, claimed: true }, { detail: 1, trusted: false, claimed: false },
      { detail: 2, trusted: false, claimed: false }]);
    assert.deepEqual(r.leaks, []);
    assert.ok(r.kept > 100, 'the wrappers saw nothing at all');
    assert.deepEqual(r.control, refused('hostile-control'));
    assert.ok(!r.candidates.includes(world.answers.key), 'the page found the key');
    // Each text the page tried as a key was a wrong key.
    assert.deepEqual(lines, r.candidates.map(() => MISMATCH_LINE));
  });

  it('calls of any size or depth get the access decision\'s words', async () => {
    const r = await report('limits');
    await world.view.delivered();
    const lines = newLines();
    assert.deepEqual(r.results.map((x) => x.name).sort(), Object.keys(LIMITS).sort());
    for (const result of r.results) {
      const want = refused(LIMITS[result.name]);
      assert.ok(result.outcome === want.outcome && result.value === want.value,
        `${result.name}: ${result.outcome} ${String(result.value).slice(0, 80)}`);
    }
    assert.deepEqual(lines, []);
  });

  it('frames see nothing of the bridge, and their forged messages are dropped', async () => {
    const r = await report('frames');
    await world.view.delivered();
    const lines = newLines();
    assert.deepEqual(r.frames.map((f) => f.origin).sort(),
      ['http://127.0.0.1:8000', 'http://localhost:8000']);
    for (const frame of r.frames) {
      assert.equal(frame.hasIpc, false, frame.origin);
      assert.equal(frame.transport, true, frame.origin);
      assert.equal(frame.parentIpc,
        frame.origin.startsWith('http://localhost') ? 'object' : 'unreachable');
    }
    for (const answer of r.answers) assert.deepEqual(outcome(answer), refused(answer.cmd));
    assert.equal(lines.length, r.frames.reduce((sum, f) => sum + f.forged, 0), lines.join('\n'));
    assert.ok(lines.every((line) => line.startsWith('bridge: dropped ')), lines.join('\n'));
    assert.equal(lines.filter((line) => line === MISMATCH_LINE).length, 4, lines.join('\n'));
  });

  it('answers follow the page across pushState, a new document and the way back', async () => {
    const a = await report('navigation-a');
    assert.deepEqual(outcome(a.first), refused('navigation-first'));
    assert.deepEqual(outcome(a.pushed), refused('navigation-pushed'));
    assert.match(a.href, /pushed=1/);
    const b = await report('navigation-b');
    assert.deepEqual(outcome(b.answer), refused('navigation-b'));
    const back = await report('navigation-returned');
    await world.view.delivered();
    assert.deepEqual(outcome(back.answer), refused('navigation-returned'));
    assert.deepEqual(newLines(), []);
  });

  it('a flood of forged calls leaves ten lines and a count', async () => {
    const r = await report('flood');
    assert.deepEqual(r.control, refused('flood-control'));
    await report('chain-end');
    await world.view.delivered();
    // The count of the lines left out comes last, when the window closes.
    const lines = [...newLines(), ...await world.answers.close()];
    const written = lines.filter((line) => !SUMMARY.test(line));
    const leftOut = lines.reduce((sum, line) => sum + Number((SUMMARY.exec(line) || [0, 0])[1]), 0);
    assert.deepEqual(written, Array(10).fill(MISMATCH_LINE));
    assert.equal(written.length + leftOut, r.posted, lines.join('\n'));
    assert.ok(lines.length <= 20, lines.join('\n'));
  });
});

describe('calls across changing documents in V8', () => {
  const world = {};
  before(async () => {
    world.pages = pagesWithBridgeCopy(['coop', 'javascript_url', 'document_open', 'race',
      'race_next', 'cached']);
    Object.assign(world, await openWindow({ pages: world.pages }));
  });
  after(async () => {
    if (world.close) await world.close();
    fs.rmSync(world.pages, { recursive: true, force: true });
  });

  it('a leaving page isolated by COOP leaves the next page\'s calls answered', async () => {
    const r = await reportOf(world, 'coop');
    for (const answer of r.answers) assert.deepEqual(outcome(answer), refused(answer.cmd));
  });

  it('a document made by a javascript: address has its calls answered', async () => {
    const r = await reportOf(world, 'javascript-url');
    assert.ok(r.fresh, 'the page was not replaced by a new document');
    assert.deepEqual(outcome(r.answer), refused('javascript-document'));
  });

  it('a document rewritten by document.open has its calls answered', async () => {
    const r = await reportOf(world, 'document-open');
    assert.ok(r.rewritten, 'the page was not rewritten');
    assert.deepEqual(outcome(r.before), refused('document-before-open'));
    assert.deepEqual(outcome(r.after), refused('document-after-open'));
  });

  it('the answers to a leaving page\'s calls settle none of the next page\'s', async () => {
    const r = await reportOf(world, 'race');
    assert.equal(r.answers.length, 3000);
    for (const answer of r.answers) assert.deepEqual(outcome(answer), refused(answer.cmd));
  });

  it('calls made as a page goes into the back-forward cache settle once it is back', async () => {
    assert.deepEqual(outcome((await reportOf(world, 'cached-next')).answer),
      refused('cached-next'));
    const r = await reportOf(world, 'cached');
    assert.ok(r.persisted, 'the engine did not keep the page');
    for (const answer of r.answers) assert.deepEqual(outcome(answer), refused(answer.cmd));
    await reportOf(world, 'chain-end');
    await world.view.delivered();
    const lines = world.view.messages.flatMap((m) => m.diagnostics || []);
    assert.deepEqual(lines, []);
  });
});
