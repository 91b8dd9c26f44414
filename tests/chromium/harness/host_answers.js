'use strict';
// The host_answers tool: asset responses and bridge answers exactly as the Windows host gives
// them, one JSON line each way.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const readline = require('node:readline');

class HostAnswers {
  // `executable` is a build of tools/host/host_answers; the key is made from fresh random bytes.
  static async start(executable) {
    if (!executable) throw new Error('no host_answers executable: ctest names it in ZEV_HOST_ANSWERS*');
    const child = spawn(executable, [crypto.randomBytes(16).toString('hex')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const answers = new HostAnswers(child);
    const first = await answers.next();
    answers.key = first.key;
    answers.bridgeScript = first.bridge_script;
    answers.assetOrigin = first.asset_origin;
    answers.startUrl = first.start_url;
    return answers;
  }

  constructor(child) {
    this.child = child;
    this.waiting = [];
    this.failure = null;
    const fail = (error) => {
      this.failure = error;
      for (const call of this.waiting.splice(0)) call.reject(error);
    };
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const call = this.waiting.shift();
      if (call) call.resolve(JSON.parse(line));
    });
    child.on('error', fail);
    child.on('close', (code) => fail(new Error(`host_answers ended with status ${code}`)));
  }

  next() {
    if (this.failure) return Promise.reject(this.failure);
    return new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
  }

  ask(line) {
    const reply = this.next();
    this.child.stdin.write(JSON.stringify(line) + '\n');
    return reply;
  }

  // What the asset scheme answers for `url`: status, reason, headers in order, body bytes.
  async request(url) {
    const reply = await this.ask({ request: url });
    return {
      status: reply.status,
      reason: reply.reason,
      headers: reply.headers.map(([name, value]) => ({ name, value })),
      body: Buffer.from(reply.body_hex, 'hex'),
    };
  }

  // Hands a posted text from `source` to the bridge: whether it was answered (the answer then
  // waits in the host's queue), whether a delivery is to start now, and the diagnostic lines
  // the host wrote meanwhile.
  message(text, source) {
    return this.ask({ message: text, source });
  }

  // The next answer script, { script, sequence }; the script is null when none is due.
  nextScript() {
    return this.ask({ next: true });
  }

  // The page has run the script `sequence`: resolves to whether the next one is due now.
  async delivered(sequence) {
    return (await this.ask({ delivered: sequence })).more;
  }

  // Closes the window: resolves to the diagnostic lines the host wrote as it closed.
  close() {
    if (!this.closing) {
      const last = this.next().then((line) => line.diagnostics, () => []);
      const ended = new Promise((resolve) => {
        if (this.child.exitCode !== null) resolve();
        else this.child.once('close', resolve);
      });
      this.child.stdin.end();
      this.closing = Promise.all([last, ended]).then(([lines]) => lines);
    }
    return this.closing;
  }
}

module.exports = { HostAnswers };
