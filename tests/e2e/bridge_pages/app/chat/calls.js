// Sends bridge calls through the shell's internal API and reports every answer to the test
// server: served by the stand-in at /app/chat/ (a remote page) and embedded as the front end of
// the test build (a local page).
(function () {
  'use strict';
  const reportUrl = location.protocol.startsWith('http')
    ? '/_report'
    : 'http://127.0.0.1:8000/_report';

  function report(record) {
    record.page = location.href;
    // A simple request: no preflight from a local page to the test server.
    return fetch(reportUrl, {
      method: 'POST',
      mode: 'no-cors',
      headers: { 'Content-Type': 'text/plain' },
      body: JSON.stringify(record),
    }).catch(function () {});
  }

  const commands = [
    'plugin:window|internal_toggle_maximize',
    'plugin:window|start_dragging',
    'plugin:path|resolve_directory',
    'plugin:nope|nothing',
    'plugin:window',
    'greet',
    'Plugin:window|close',
    'short',
    'plugin:__channel|fetch',
  ];

  function settleWithin(promise, ms) {
    return Promise.race([
      promise.then(
        function (value) { return { outcome: 'resolve', value: value }; },
        function (value) { return { outcome: 'reject', value: value }; }),
      new Promise(function (done) { setTimeout(function () { done({ outcome: 'timeout' }); }, ms); }),
    ]);
  }

  async function run() {
    const ipc = window.__zevurir_ipc;
    const globals = {
      hasIpc: typeof ipc === 'object' && ipc !== null,
      frozen: ipc ? Object.isFrozen(ipc) : false,
      enumerable: Object.keys(window).filter(function (k) { return /zevurir|ipc|invoke/i.test(k); }),
    };
    const answers = [];
    for (const cmd of commands) {
      const answer = await settleWithin(ipc.invoke(cmd, { id: 1 }), 10000);
      answer.cmd = cmd;
      answers.push(answer);
    }
    await report({ event: 'answers', globals: globals, answers: answers });

    // A call with a key from another run: the host must not answer it.
    window.webkit.messageHandlers.zevurir.postMessage(JSON.stringify({
      key: 'HelloWorldHelloWorld', document: 'forged', callback: 900000001, error: 900000002,
      cmd: 'plugin:window|set_title', payload: {},
    }));
    // A control call afterwards: once it is answered, the forged one was handled before it.
    const control = await settleWithin(ipc.invoke('plugin:window|is_focused', {}), 10000);
    await new Promise(function (done) { setTimeout(done, 3000); });
    await report({ event: 'forged', control: control });
  }

  // The bridge script's listener runs first (capture phase) and claims a press on the drag region
  // by preventing its default; what the host answers its own calls stays hidden from the page.
  document.getElementById('drag').addEventListener('mousedown', function (event) {
    report({ event: 'press', detail: event.detail, button: event.button,
             claimed: event.defaultPrevented });
  });

  run().then(
    function () { document.getElementById('state').textContent = 'done'; },
    function (error) { report({ event: 'failure', message: String(error) }); });
})();
