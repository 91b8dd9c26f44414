// Calls that every bridge must answer, however large, deep or odd they are: each is sent through
// the bridge's own invoke and must settle. Calls over the host's limits are rejected by the
// bridge script before it posts (so before any timer can run); the others are answered by the
// host. The test holds the expected answers by case name.
(async function () {
  'use strict';
  const hostile = window.hostile;
  const ipc = window.__zevurir_ipc;
  function nested(depth) {
    let value = 0;
    for (let i = 0; i < depth; i++) value = [value];
    return value;
  }
  const cases = [
    ['payload over 1 MiB', 'limits-large', 'x'.repeat(1100000)],
    ['command of a million quotes', '"'.repeat(1000000), {}],
    ['payload over 1 MiB in UTF-8 only', 'limits-utf8', '\u00e9'.repeat(600000)],
    ['payload under 1 MiB in UTF-8', 'limits-utf8-fits', '\u00e9'.repeat(500000)],
    ['payload 70 levels deep', 'limits-deep', nested(70)],
    ['message 64 levels deep', 'limits-deepest', nested(63)],
    ['message 65 levels deep', 'limits-deeper', nested(64)],
    ['lone surrogate in the command', 'limits-a\ud800b', {}],
    ['lone surrogates in the payload', 'limits-lone', { x: '\udc00', y: ['\ud83d'] }],
  ];
  const results = [];
  for (const [name, cmd, payload] of cases) {
    const call = ipc.invoke(cmd, payload);
    let settled = false;
    call.then(function () { settled = true; }, function () { settled = true; });
    await hostile.wait(0);
    const result = await hostile.outcome(call);
    result.name = name;
    result.beforeTimer = settled;
    results.push(result);
  }
  await hostile.report({ event: 'limits', results: results });
  hostile.goOn();
})().catch(function (error) {
  window.hostile.report({ event: 'failure', message: String(error) });
});
