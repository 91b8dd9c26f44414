'use strict';
// A Chromium page set up the way the Windows host sets up its WebView2 web view:
// - requests to the asset origin are intercepted (the Fetch domain, where WebView2 raises
//   WebResourceRequested for the filter "<origin>/*") and answered with exactly what the host's
//   handler would put: status, reason, headers in order and body from host_answers;
// - at the creation of every document, child frames included, the chrome.webview shim and then
//   the bridge script run, as AddScriptToExecuteOnDocumentCreated scripts do;
// - each text posted through chrome.webview.postMessage goes to the host's bridge with the
//   address of the posting frame's document (WebView2's Source); the answers travel as the host
//   sends them: the first answer starts a delivery in the next turn of the harness's loop, each
//   answer script runs as one evaluation in the top document (ExecuteScript), and the next script
//   goes once the page has run the last.
// Everything else is Chromium's own: V8, navigation, history, origins, CORS.

const BINDING = '__zevurir_harness_post';

// WebView2's chrome.webview, reduced to what pages reach the host with. The binding the harness
// listens on is taken away before any page script runs, so pages see only chrome.webview.
const SHIM = `(function () {
  'use strict';
  const post = window.${BINDING};
  delete window.${BINDING};
  if (typeof post !== 'function') return;
  if (!window.chrome) window.chrome = {};
  const webview = {
    postMessage(message) {
      post(typeof message === 'string' ? 's' + message : 'n');
    },
  };
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();`;

const DEFAULT_TIMEOUT = 60000;

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Calls `probe` until it returns something other than undefined/false, then returns that.
async function waitFor(probe, what, timeout = DEFAULT_TIMEOUT) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(50);
  }
}

class WebView {
  // Opens a fresh page in a browser context of its own at `startUrl`.
  static async open(browser, answers, startUrl = answers.startUrl) {
    const root = browser.connection.browser;
    const { browserContextId } = await root.send('Target.createBrowserContext', {
      disposeOnDetach: true,
    });
    const view = new WebView(browser, answers, browserContextId);
    browser.owners.set(browserContextId, view);
    browser.opening = view;
    await browser.intercept([answers.assetOrigin + '/*']);
    // The page is held before it runs anything until it is set up (auto-attach waits for the
    // debugger), as the host navigates only after setting its web view up.
    await root.send('Target.createTarget', { url: startUrl, browserContextId });
    await waitFor(() => view.ready, 'the page to attach');
    browser.opening = null;
    return view;
  }

  constructor(browser, answers, browserContextId) {
    this.browser = browser;
    this.answers = answers;
    this.browserContextId = browserContextId;
    this.top = null;
    this.ready = false;
    this.frames = new Map();  // frame id -> { url, context: { session, id } }
    this.requests = [];       // intercepted asset requests and what they were answered
    this.responses = [];      // every response as Chromium reports it (Network domain)
    this.failures = [];       // every failed load as Chromium reports it
    this.messages = [];       // every posted message, its source and the host's answer
    this.evaluations = [];    // answer scripts run in the top document, with their outcome
    this.exceptions = [];     // every uncaught exception of a page script, injected ones included
    this.delivery = Promise.resolve();
    this.evaluation = Promise.resolve();
  }

  async attach(session, info) {
    if (info.type !== 'page' && info.type !== 'iframe') {
      await session.send('Runtime.runIfWaitingForDebugger').catch(() => {});
      return;
    }
    const contexts = new Map();  // this session's execution context id -> frame id
    session.on('Target.attachedToTarget', (event) => {
      this.attach(this.browser.connection.session(event.sessionId), event.targetInfo);
    });
    session.on('Page.frameNavigated', ({ frame }) => {
      const known = this.frames.get(frame.id) || {};
      this.frames.set(frame.id, { ...known, url: frame.url + (frame.urlFragment || '') });
    });
    session.on('Page.navigatedWithinDocument', ({ frameId, url }) => {
      const known = this.frames.get(frameId);
      if (known) known.url = url;
    });
    session.on('Page.frameDetached', ({ frameId, reason }) => {
      if (reason !== 'swap') this.frames.delete(frameId);
    });
    session.on('Runtime.executionContextCreated', ({ context }) => {
      const frameId = context.auxData && context.auxData.frameId;
      if (!frameId) return;
      contexts.set(context.id, frameId);
      if (context.auxData.isDefault) {
        const known = this.frames.get(frameId) || {};
        this.frames.set(frameId, { ...known, context: { session, id: context.id } });
      }
    });
    const forget = (contextId) => {
      const frame = this.frames.get(contexts.get(contextId));
      if (frame && frame.context && frame.context.session === session &&
          frame.context.id === contextId) delete frame.context;
      contexts.delete(contextId);
    };
    session.on('Runtime.executionContextDestroyed', ({ executionContextId }) => {
      forget(executionContextId);
    });
    session.on('Runtime.executionContextsCleared', () => [...contexts.keys()].forEach(forget));
    session.on('Runtime.bindingCalled', ({ name, payload, executionContextId }) => {
      if (name !== BINDING) return;
      const frameId = contexts.get(executionContextId);
      const frame = this.frames.get(frameId);
      this.post(payload, frame ? frame.url : '', frameId);
    });
    session.on('Network.responseReceived', ({ response, type, frameId }) => {
      this.responses.push({
        url: response.url, status: response.status, statusText: response.statusText,
        headers: response.headers, mimeType: response.mimeType, type, frameId,
      });
    });
    session.on('Network.loadingFailed', (event) => this.failures.push(event));
    session.on('Runtime.exceptionThrown', ({ exceptionDetails }) => {
      this.exceptions.push(exceptionDetails.exception
        ? exceptionDetails.exception.description : exceptionDetails.text);
    });

    await session.send('Page.enable');
    await session.send('Runtime.enable');
    await session.send('Network.enable');
    await session.send('Runtime.addBinding', { name: BINDING });
    await session.send('Page.addScriptToEvaluateOnNewDocument', { source: SHIM });
    await session.send('Page.addScriptToEvaluateOnNewDocument', {
      source: this.answers.bridgeScript,
    });
    session.on('Fetch.requestPaused', (event) => this.paused(session, event));
    await session.send('Fetch.enable', {
      patterns: [{ urlPattern: this.answers.assetOrigin + '/*', requestStage: 'Request' }],
    });
    await session.send('Target.setAutoAttach', {
      autoAttach: true, waitForDebuggerOnStart: true, flatten: true,
    });
    await session.send('Runtime.runIfWaitingForDebugger');
    if (info.type === 'page') {
      this.targetId = info.targetId;
      this.top = session;
      this.ready = true;
    }
  }

  // A request to the asset origin, paused in `session`: the browser's (a new page's first
  // navigation) or a page's (everything after).
  async paused(session, { requestId, request, frameId, resourceType }) {
    // Chromium reports the response only to a page that is set up.
    await waitFor(() => this.ready, 'the page to be set up');
    const answer = await this.answers.request(request.url + (request.urlFragment || ''));
    this.requests.push({ url: request.url, method: request.method, frameId, resourceType, answer });
    await session.send('Fetch.fulfillRequest', {
      requestId,
      responseCode: answer.status,
      responsePhrase: answer.reason,
      responseHeaders: answer.headers,
      body: answer.body.toString('base64'),
    }).catch(() => {});  // the page may have gone meanwhile
  }

  // Messages are handled one at a time in the order they were posted, as the host's handler
  // runs on one thread.
  post(payload, source, frameId) {
    this.delivery = this.delivery.then(() => this.deliver(payload, source, frameId));
  }

  async deliver(payload, source, frameId) {
    const record = { source, frameId, string: payload.startsWith('s') };
    this.messages.push(record);
    if (!record.string) return;  // the host's TryGetWebMessageAsString fails and it drops these
    // The host converts the runtime's UTF-16 text to UTF-8, lone surrogates becoming U+FFFD.
    record.text = Buffer.from(payload.slice(1), 'utf8').toString('utf8');
    const reply = await this.answers.message(record.text, source);
    record.answered = reply.answered;
    record.diagnostics = reply.diagnostics;
    if (reply.start) {
      this.evaluation = new Promise((turn) => setImmediate(turn)).then(() => this.evaluateAnswers());
    }
  }

  // One answer script after another, each once the page has run the last.
  async evaluateAnswers() {
    for (;;) {
      const next = await this.answers.nextScript();
      if (next.script === null) return;
      const evaluation = { script: next.script };
      this.evaluations.push(evaluation);
      evaluation.outcome = await this.top.send('Runtime.evaluate', { expression: next.script })
        .catch((error) => ({ error: error.message }));
      if (!await this.answers.delivered(next.sequence)) return;
    }
  }

  // Resolves once every message posted so far has been handled and its answer has run.
  async delivered() {
    let last;
    do {
      last = this.delivery;
      await last;
      await this.evaluation;
    } while (last !== this.delivery);
  }

  // The frames below the top document, in no particular order.
  childFrames() {
    return [...this.frames.entries()]
      .filter(([id, frame]) => id !== this.targetId && frame.url !== undefined)
      .map(([id, frame]) => ({ id, ...frame }));
  }

  url(frameId = this.targetId) {
    const frame = this.frames.get(frameId);
    return frame ? frame.url : undefined;
  }

  // Runs `expression` in the page's own world of a frame (the top document by default) and
  // returns its value; promises are awaited.
  async evaluate(expression, frameId = this.targetId) {
    const context = await waitFor(() => {
      const known = this.frames.get(frameId);
      return known && known.context;
    }, `a script context in frame ${frameId}`);
    const { result, exceptionDetails } = await context.session.send('Runtime.evaluate', {
      expression, contextId: context.id, awaitPromise: true, returnByValue: true,
    });
    if (exceptionDetails) {
      const error = new Error(`page script failed: ${exceptionDetails.exception
        ? exceptionDetails.exception.description : exceptionDetails.text}`);
      error.details = exceptionDetails;
      throw error;
    }
    return result.value;
  }

  // Waits until the top document is `url` and its load event has fired.
  waitForLoad(url, timeout) {
    return waitFor(async () => this.url() === url &&
      await this.evaluate('document.readyState === "complete"').catch(() => false),
    `the page to load ${url}`, timeout);
  }

  // Presses and releases the main mouse button at (x, y) of the page, `count` presses in a row
  // counting as one multiple click, as a user's would.
  async click(x, y, count = 1) {
    for (let clickCount = 1; clickCount <= count; clickCount++) {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await this.top.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount });
      }
    }
  }

  history() {
    return this.top.send('Page.getNavigationHistory');
  }

  async close() {
    this.browser.owners.delete(this.browserContextId);
    await this.browser.connection.browser.send('Target.disposeBrowserContext', {
      browserContextId: this.browserContextId,
    }).catch(() => {});
  }
}

module.exports = { WebView, waitFor, delay };
