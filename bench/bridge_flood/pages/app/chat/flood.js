// Sends SETTINGS.calls bridge calls, SETTINGS.chunk of them per task, while a timer that should
// fire every 10 ms records its longest gap: overall, once every call is sent, and while the
// answers arrive (from the first answer after the last call to the last answer); then posts
// SETTINGS.forged forged calls in one go.
// Reports to the bench script through the stand-in: "ready", then "calls" and "forged".
(async function () {
  'use strict';
  const settings = window.SETTINGS;
  function report(record) {
    return fetch('/_report', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
                               body: JSON.stringify(record) });
  }
  function wait(ms) {
    return new Promise(function (done) { setTimeout(done, ms); });
  }
  const ipc = window.__zevurir_ipc;
  await report({ event: 'ready' });
  await wait(settings.pauseMs);  // the bench reads the host's memory meanwhile

  let last = performance.now();
  let longest = 0;
  let longestAnswering = 0;
  let longestArriving = 0;
  let allSent = Infinity;
  let arriving = Infinity;  // when the first answer after the last call came
  const probe = setInterval(function () {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    if (last >= allSent) longestAnswering = Math.max(longestAnswering, now - last);
    if (last >= arriving && answered < settings.calls) {
      longestArriving = Math.max(longestArriving, now - last);
    }
    last = now;
  }, 10);
  let answered = 0;
  let wrong = 0;
  const expected = 'Command bench-flood not allowed by ACL';
  function settled(value) {
    answered++;
    if (arriving === Infinity && performance.now() >= allSent) arriving = performance.now();
    if (value !== expected) wrong++;
  }
  document.getElementById('state').textContent = 'calling';
  const start = performance.now();
  let longestSend = 0;
  for (let sent = 0; sent < settings.calls; sent += settings.chunk) {
    const end = Math.min(settings.calls, sent + settings.chunk);
    const chunkStart = performance.now();
    for (let i = sent; i < end; i++) ipc.invoke('bench-flood', { i: i }).then(settled, settled);
    longestSend = Math.max(longestSend, performance.now() - chunkStart);
    await wait(0);
  }
  allSent = performance.now();
  while (answered < settings.calls && performance.now() - start < settings.timeoutMs) {
    await wait(5);
  }
  const done = performance.now();
  clearInterval(probe);
  // The gap between two firings beyond the timer's own 10 ms.
  await report({ event: 'calls', calls: settings.calls, answered: answered, wrong: wrong,
                 sendMs: allSent - start, totalMs: done - start,
                 longestStallMs: Math.max(0, longest - 10),
                 longestAnsweringStallMs: Math.max(0, longestAnswering - 10),
                 longestArrivingStallMs: Math.max(0, longestArriving - 10),
                 longestSendMs: longestSend });

  await wait(settings.pauseMs);
  const forgedStart = performance.now();
  for (let i = 0; i < settings.forged; i++) {
    window.webkit.messageHandlers.zevurir.postMessage(JSON.stringify({
      key: 'ForgedForgedForged00', document: 'forged', callback: 2 * i + 1, error: 2 * i + 2,
      cmd: 'bench-forged',
    }));
  }
  // Answered only once the host has handled every forged call before it.
  await ipc.invoke('bench-control', {}).catch(function () {});
  await report({ event: 'forged', forged: settings.forged,
                 ms: performance.now() - forgedStart });
  document.getElementById('state').textContent = 'done';
})();
