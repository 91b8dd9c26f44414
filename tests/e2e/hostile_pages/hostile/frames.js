// The top page holds two frames, one of another origin (127.0.0.1 for localhost) and one of its
// own. Neither may see the bridge: no internal object, no key, no message of its own. Each
// frame posts forged messages to whatever transport it can reach, which the host must drop;
// then the top page's own calls must still get their exact answers.
(async function () {
  'use strict';
  const hostile = window.hostile;
  const ipc = window.__zevurir_ipc;
  // A quiet moment first, so the host writes one line for each forged message.
  await hostile.wait(2000);
  const otherOrigin = location.hostname === '127.0.0.1' ? 'localhost' : '127.0.0.1';
  const frames = [
    location.protocol + '//' + otherOrigin + ':' + location.port + '/hostile/frame.html',
    '/hostile/frame.html',
  ];
  const reports = [];
  const received = new Promise(function (done) {
    window.addEventListener('message', function (event) {
      if (!event.data || event.data.event !== 'frame') return;
      reports.push(event.data);
      if (reports.length === frames.length) done();
    });
  });
  for (const src of frames) {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.appendChild(frame);
  }
  await received;
  const answers = [];
  for (const cmd of ['plugin:frames|top', 'frames-top']) {
    const answer = await hostile.outcome(ipc.invoke(cmd, {}));
    answer.cmd = cmd;
    answers.push(answer);
  }
  await hostile.report({ event: 'frames', frames: reports, answers: answers });
  hostile.goOn();
})().catch(function (error) {
  window.hostile.report({ event: 'failure', message: String(error) });
});
