// Shared by the hostile pages, loaded first on each: reports to the test server that serves the
// page (POST /_report), the bridge transport as the page itself can reach it, and the chain of
// pages (?next=limits,frames: go on to /hostile/limits.html, then frames.html). Everything is
// taken before a page replaces any built-in.
(function () {
  'use strict';
  const fetchNow = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const page = location.pathname.replace(/^.*\//, '').replace(/\.html$/, '');
  const search = new URLSearchParams(location.search);
  const next = (search.get('next') || '').split(',').filter(function (name) { return name; });
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.zevurir;
  const webview = window.chrome && window.chrome.webview;
  const postRaw = handler ? handler.postMessage.bind(handler)
    : webview ? webview.postMessage.bind(webview) : null;

  function report(record) {
    record.from = page;
    // A simple request: no preflight, whatever the page's origin.
    return fetchNow('/_report', {
      method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
      body: stringify(record),
    }).catch(function () {});
  }

  // The outcome of a bridge call, or a timeout.
  function outcome(promise, ms) {
    return new Promise(function (done) {
      const timer = setTimeout(function () { done({ outcome: 'timeout' }); }, ms || 20000);
      promise.then(
        function (value) { clearTimeout(timer); done({ outcome: 'resolve', value: value }); },
        function (value) { clearTimeout(timer); done({ outcome: 'reject', value: String(value) }); });
    });
  }

  function wait(ms) {
    return new Promise(function (done) { setTimeout(done, ms); });
  }

  function goOn() {
    if (next.length === 0) return report({ event: 'chain-end' });
    const rest = next.slice(1).join(',');
    location.replace('/hostile/' + next[0] + '.html' + (rest ? '?next=' + rest : ''));
  }

  window.hostile = Object.freeze({
    report: report, outcome: outcome, wait: wait, goOn: goOn, postRaw: postRaw,
    transport: handler ? 'webkit' : webview ? 'webview2' : null,
  });
})();
