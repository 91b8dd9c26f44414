// Calls that every bridge must answer, however large, deep or odd they are: each is sent through
// the bridge's own invoke and must settle with the access decision's own words. The host decides
// from the command and the sender alone, and reads a payload only for a command that runs, so
// the limits that guard its parser never show here. The test holds the expected answers by case
// name.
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
    ['payload of 1 MiB and one byte', 'limits-large-by-one', 'x'.repeat(1048576 - 1)],
    ['command of 2 MiB', 'limits-' + 'c'.repeat(2097152), {}],
    ['message 64 levels deep', 'limits-deepest', nested(63)],
    ['message 65 levels deep', 'limits-deeper', nested(64)],
    ['lone surrogate in the command', 'limits-a\ud800b', {}],
    ['lone surrogates in the payload', 'limits-lone', { x: '\udc00', y: ['\ud83d'] }],
  ];
  const results = [];
  for (const [name, cmd, payload] of cases) {
    const result = await hostile.outcome(ipc.invoke(cmd, payload));
    result.name = name;
    results.push(result);
  }
  await hostile.report({ event: 'limits', results: results });
  hostile.goOn();
})().catch(function (error) {
  window.hostile.report({ event: 'failure', message: String(error) });
});
