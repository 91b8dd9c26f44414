'use strict';
// A DevTools protocol connection to a Chromium started with --remote-debugging-pipe: the
// browser reads commands from its fd 3 and writes replies and events to its fd 4, each message
// a JSON text ended by a NUL byte. Sessions of attached targets share the pipe (flat mode).

const { EventEmitter } = require('node:events');

class ProtocolError extends Error {
  constructor(method, error) {
    super(`${method}: ${error.message}${error.data ? ` (${error.data})` : ''}`);
    this.code = error.code;
  }
}

class Connection extends EventEmitter {
  constructor(input, output) {
    super();
    this.input = input;
    this.nextId = 1;
    this.waiting = new Map();
    this.sessions = new Map();
    this.closed = false;
    let buffered = Buffer.alloc(0);
    output.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      let end;
      while ((end = buffered.indexOf(0)) !== -1) {
        const text = buffered.subarray(0, end).toString('utf8');
        buffered = buffered.subarray(end + 1);
        this.dispatch(JSON.parse(text));
      }
    });
    output.on('close', () => this.close(new Error('the browser closed its DevTools pipe')));
    this.browser = new Session(this, undefined);
  }

  send(sessionId, method, params = {}) {
    if (this.closed) return Promise.reject(new Error(`${method}: the browser is gone`));
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.input.write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const call = this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id);
      if (message.error) call.reject(new ProtocolError(call.method, message.error));
      else call.resolve(message.result);
      return;
    }
    const session = message.sessionId ? this.sessions.get(message.sessionId) : this.browser;
    if (session) session.emit(message.method, message.params);
  }

  session(sessionId) {
    let session = this.sessions.get(sessionId);
    if (!session) {
      session = new Session(this, sessionId);
      this.sessions.set(sessionId, session);
    }
    return session;
  }

  close(reason) {
    if (this.closed) return;
    this.closed = true;
    for (const call of this.waiting.values()) call.reject(reason);
    this.waiting.clear();
    this.emit('closed', reason);
  }
}

class Session extends EventEmitter {
  constructor(connection, sessionId) {
    super();
    this.connection = connection;
    this.id = sessionId;
  }

  send(method, params) {
    return this.connection.send(this.id, method, params);
  }
}

module.exports = { Connection, Session, ProtocolError };
