'use strict';
// The asset origin's own page fetching files of the table in Chromium: a test build whose table
// holds tests/data/frontend. Its page fetches them and hands what it saw to the stand-in.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor } = require('./harness/webview');
const { openWindow } = require('./harness/window');

const ASSET_ORIGIN = 'http://zevurir.localhost';
// Status and Content-Type of each address; every answer names the asset origin as the one origin
// allowed to read it. The same table as the Linux twin's front-end test.
const EXPECTED = {
  '/': [200, 'text/html'],
  '/logo.svg': [200, 'image/svg+xml'],
  '/style.css': [200, 'text/css'],
  '/pixel.png': [200, 'image/png'],
  '/docs/': [200, 'text/html'],
  '/docs/index.html': [200, 'text/html'],
  '/broken.html': [200, 'text/html'],  // damaged, so the root page answers
  '/no/such/page': [200, 'text/html'],
  '/pixel.png?v=2#top': [200, 'image/png'],
};

describe('fetches from the asset origin of the test front end', () => {
  const world = {};
  before(async () => {
    Object.assign(world,
      await openWindow({ hostAnswers: process.env.ZEV_HOST_ANSWERS_TEST_FRONTEND }));
    world.report = await waitFor(() => world.standin.requests()
      .find((r) => r.path.startsWith('/report?')), "the page's report");
  });
  after(() => world.close && world.close());

  it('get the status, type and allowed origin the host answers', () => {
    const query = new URL(world.report.path, 'http://127.0.0.1:8000').searchParams;
    assert.equal(query.get('origin'), ASSET_ORIGIN);
    const results = Object.fromEntries(JSON.parse(query.get('results'))
      .map(([path, status, type, allow]) => [path, [status, type, allow]]));
    assert.deepEqual(results, Object.fromEntries(Object.entries(EXPECTED)
      .map(([path, [status, type]]) => [path, [status, type, ASSET_ORIGIN]])));
  });

  it('are each one request to the host, its query kept and its fragment dropped', () => {
    const fetched = world.view.requests.filter((r) => r.resourceType !== 'Document' &&
      r.url !== `${ASSET_ORIGIN}/favicon.ico`);
    assert.deepEqual(fetched.map((r) => r.url).sort(),
      Object.keys(EXPECTED).map((path) => ASSET_ORIGIN + path.replace(/#.*/, '')).sort());
  });
});
