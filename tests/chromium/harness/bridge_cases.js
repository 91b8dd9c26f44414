'use strict';
// Bridge calls and the host's exact answers, the same table the Linux twin's tests use.

const MODULE_COMMANDS = ['plugin:window|internal_toggle_maximize', 'plugin:window|start_dragging',
  'plugin:path|resolve_directory', 'plugin:nope|nothing', 'plugin:window'];
const APP_COMMANDS = ['greet', 'Plugin:window|close', 'short'];
const CHANNEL_FETCH = 'plugin:__channel|fetch';
const MISMATCH_LINE = "bridge: dropped a call whose key does not match this run's bridge key";

function expectedAnswers(local) {
  const answers = {};
  for (const cmd of MODULE_COMMANDS) answers[cmd] = `Command ${cmd} not allowed by ACL`;
  for (const cmd of APP_COMMANDS) {
    answers[cmd] = local ? `Command ${cmd} not found` : `Command ${cmd} not allowed by ACL`;
  }
  answers[CHANNEL_FETCH] = 'channel data not found';
  return answers;
}

// A page script that makes each call through the bridge and resolves to
// { cmd: { outcome, value } }; a call left unsettled for 10 s counts as "timeout".
function callsScript(commands) {
  return `(async () => {
    const settled = {};
    for (const cmd of ${JSON.stringify(commands)}) {
      settled[cmd] = await Promise.race([
        window.__zevurir_ipc.invoke(cmd, { id: 1 }).then(
          (value) => ({ outcome: 'resolve', value }),
          (value) => ({ outcome: 'reject', value })),
        new Promise((done) => setTimeout(done, 10000, { outcome: 'timeout' })),
      ]);
    }
    return settled;
  })()`;
}

module.exports = {
  MODULE_COMMANDS, APP_COMMANDS, CHANNEL_FETCH, MISMATCH_LINE, expectedAnswers, callsScript,
};
