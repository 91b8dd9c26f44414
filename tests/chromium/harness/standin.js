'use strict';
// The stand-in web application on 127.0.0.1:8000, the address the loading page names. The tests
// run in a network namespace of their own (run.sh), so that port is theirs alone.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor } = require('./webview');

const STANDIN = path.resolve(__dirname, '../../../tools/standin_webapp/standin_webapp.py');

class StandIn {
  static async start(pages) {
    if (process.env.ZEV_PRIVATE_NETWORK !== '1') {
      throw new Error('run these tests through tests/chromium/run.sh: it gives them a network ' +
                      'namespace of their own, so port 8000 is theirs');
    }
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zev-standin-'));
    const file = (name) => path.join(folder, name);
    const args = [STANDIN, '--port', '8000', '--quiet', '--log', file('log'),
                  '--report', file('report'), '--port-file', file('port')];
    if (pages) args.push('--pages', pages);
    const child = spawn('python3', args, { stdio: ['ignore', 'inherit', 'inherit'] });
    const standin = new StandIn(child, folder);
    await waitFor(() => fs.existsSync(file('port')) || child.exitCode !== null, 'the stand-in');
    if (child.exitCode !== null) throw new Error(`the stand-in ended with ${child.exitCode}`);
    return standin;
  }

  constructor(child, folder) {
    this.child = child;
    this.folder = folder;
  }

  lines(name) {
    const file = path.join(this.folder, name);
    if (!fs.existsSync(file)) return [];
    // A line still being written is left for the next look.
    const text = fs.readFileSync(file, 'utf8');
    return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean)
      .map((line) => JSON.parse(line));
  }

  // Every request so far: { time, method, path }.
  requests() {
    return this.lines('log');
  }

  // Every record pages posted to /_report so far.
  reports() {
    return this.lines('report');
  }

  async close() {
    this.child.kill('SIGTERM');
    if (this.child.exitCode === null) await new Promise((resolve) => this.child.once('exit', resolve));
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { StandIn };
