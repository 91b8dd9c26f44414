// Calls keep their answers across the ways a top document changes: a same-document navigation
// (pushState), a new document (navigation_b.html), and the way back to this one, whether the
// engine shows it again from its back-forward cache or loads it anew.
(function () {
  'use strict';
  const hostile = window.hostile;
  const ipc = window.__zevurir_ipc;
  async function call(cmd) {
    const answer = await hostile.outcome(ipc.invoke(cmd, {}));
    answer.cmd = cmd;
    return answer;
  }
  async function returned(persisted) {
    const answer = await call('navigation-returned');
    await hostile.report({ event: 'navigation-returned', persisted: persisted, answer: answer });
    hostile.goOn();
  }
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) returned(true);
  });
  if (sessionStorage.getItem('navigation-b-done')) {
    returned(false);
    return;
  }
  (async function () {
    const first = await call('navigation-first');
    history.pushState(null, '', location.pathname + location.search +
                      (location.search ? '&' : '?') + 'pushed=1');
    const pushed = await call('navigation-pushed');
    await hostile.report({ event: 'navigation-a', first: first, pushed: pushed,
                           href: location.href });
    location.href = '/hostile/navigation_b.html';
  })();
})();
