// Injected at document start into the window's pages, before any page script runs. Everything
// the script uses later is captured here, while the built-ins are still the engine's own, and is
// then used without looking anything up again: a page that replaces a built-in, a prototype
// method or a setter afterwards sees neither the key nor the answer to a call it did not make.
// The top frame's page gets one frozen, hidden object; every other frame gets nothing at all.
(function () {
  'use strict';
  if (window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(window, '__zevurir_ipc')) return;

  const key = __ZEVURIR_BRIDGE_KEY__;
  // The host's limits, and the host's texts for a call over them.
  const limits = __ZEVURIR_BRIDGE_LIMITS__;
  const maxBytes = limits.maxBytes;
  const maxDepth = limits.maxDepth;
  const tooLarge = limits.tooLarge;
  const tooDeep = limits.tooDeep;
  const unavailable = 'bridge transport unavailable';

  // uncurry(f)(self, ...args) runs f on self, so a page that replaces call, apply or bind later
  // changes nothing here.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  function getter(prototype, name) {
    return uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  }
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const indexOf = uncurry(String.prototype.indexOf);
  const closest = uncurry(Element.prototype.closest);
  const preventDefault = uncurry(Event.prototype.preventDefault);
  const eventTarget = getter(Event.prototype, 'target');
  const mouseButton = getter(MouseEvent.prototype, 'button');
  const pressCount = getter(UIEvent.prototype, 'detail');
  const restored = getter(PageTransitionEvent.prototype, 'persisted');
  const toText = String;
  const stringify = JSON.stringify;
  const NativePromise = Promise;

  // WebView2 delivers page messages through chrome.webview, WebKitGTK through a named script
  // message handler.
  const webview = window.chrome && window.chrome.webview;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zevurir;
  const post = webview
    ? webview.postMessage.bind(webview)
    : handler
      ? handler.postMessage.bind(handler)
      : null;

  // This document's nonce. Answers name the document they are for, so a document that follows
  // this one in the window never takes them for its own calls; and where the engine cannot tell
  // the host which document posted a message, the host decides only the announced document's.
  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  let documentId = '';
  for (let i = 0; i < random.length; i++) {
    documentId += (random[i] + 0x100000000).toString(16).slice(1);
  }
  // Every message starts with the key and the document, then the ids: the host reads them even
  // from a message it cannot read whole, and answers it.
  const head = '{"key":' + stringify(key) + ',"document":"' + documentId + '"';

  // Pending calls by id, in an object without a prototype: no accessor a page defines on
  // Object.prototype takes part in storing or finding them.
  const pending = { __proto__: null };
  let nextId = 1;
  let announced = false;  // see announce()

  // How often `bracket` occurs in the text, counted up to `enough`.
  function occurrences(text, bracket, enough) {
    let count = 0;
    let at = indexOf(text, bracket);
    while (at !== -1 && count < enough) {
      count++;
      at = indexOf(text, bracket, at + 1);
    }
    return count;
  }

  // The host's limits, measured as the host measures the text it receives: UTF-8 bytes, and
  // nesting of arrays and objects outside strings. The text is JSON.stringify's, so every
  // surrogate in it is one of a pair. Most calls are far from both limits, which two native
  // searches show; only the others are measured character by character.
  function exceededLimit(text) {
    if (text.length * 3 <= maxBytes &&
        occurrences(text, '[', maxDepth + 1) + occurrences(text, '{', maxDepth + 1) <= maxDepth) {
      return null;
    }
    let bytes = 0;
    let depth = 0;
    let deepest = 0;
    let inString = false;
    const length = text.length;
    for (let i = 0; i < length && bytes <= maxBytes; i++) {
      const unit = charCodeAt(text, i);
      bytes += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 2 : 3;
      if (inString) {
        if (unit === 0x5c) {
          i++;  // an escape: its second character is ASCII
          bytes++;
        } else if (unit === 0x22) {
          inString = false;
        }
      } else if (unit === 0x22) {
        inString = true;
      } else if (unit === 0x5b || unit === 0x7b) {
        if (++depth > deepest) deepest = depth;
      } else if ((unit === 0x5d || unit === 0x7d) && depth > 0) {
        depth--;
      }
    }
    if (bytes > maxBytes) return tooLarge;
    return deepest > maxDepth ? tooDeep : null;
  }

  // Posts one call whose command and payload are JSON text already (the payload may be
  // undefined); `resolve` or `reject` runs once with the host's answer, or `reject` at once when
  // the call cannot be sent.
  function send(commandText, payloadText, resolve, reject) {
    if (post === null) return reject(unavailable);
    const callback = nextId++;
    const error = nextId++;
    let text = head + ',"callback":' + callback + ',"error":' + error + ',"cmd":' + commandText;
    if (payloadText !== undefined) text += ',"payload":' + payloadText;
    text += '}';
    const exceeded = exceededLimit(text);
    if (exceeded !== null) return reject(exceeded);
    pending[callback] = { __proto__: null, settle: resolve, other: error };
    pending[error] = { __proto__: null, settle: reject, other: callback };
    try {
      if (!announced) announce();
      post(text);
    } catch (failure) {
      delete pending[callback];
      delete pending[error];
      reject(unavailable);
    }
  }

  function invoke(cmd, payload) {
    return new NativePromise(function (resolve, reject) {
      // Page code may run while the command and payload are written (a toString, a toJSON, a
      // getter); nothing of the bridge is within its reach.
      const payloadText = payload === undefined ? '{}' : stringify(payload);
      send(stringify(toText(cmd)), payloadText, resolve, reject);
    });
  }

  // Called by the host with the document its answers are for and pairs of a call id (the
  // call's callback or error id) and the answer's value.
  function settle(forDocument, answers) {
    if (forDocument !== documentId) return;
    for (let i = 0; i + 1 < answers.length; i += 2) {
      const id = answers[i];
      const entry = pending[id];
      if (entry === undefined) continue;
      delete pending[id];
      delete pending[entry.other];
      entry.settle(answers[i + 1]);
    }
  }

  Object.defineProperty(window, '__zevurir_ipc', {
    __proto__: null,
    value: Object.freeze({ __proto__: null, invoke: invoke, settle: settle }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // The document announces itself just before its first call, not at injection: a page that
  // never calls the host sends it nothing, and the host's engine then has no message to read
  // (on WebKitGTK the first one starts a JavaScript engine in the host's own process, which
  // took 6 MiB at start-up). The host still gets the announcement before any call of the
  // document.
  function announce() {
    if (post === null) return;
    try {
      post(head + '}');
      announced = true;
    } catch (failure) {
      // Without a transport no call can be made either.
    }
  }
  // A document shown again from the back-forward cache is committed anew, and the host has
  // forgotten it meanwhile: its next call announces it again.
  window.addEventListener('pageshow', function (event) {
    if (event.isTrusted && restored(event)) announced = false;
  }, true);

  // Drag regions: a press of the main button on a marked element starts moving the window, a
  // double press toggles maximisation. The host decides whether either may run; these calls are
  // the script's own, so their answers go nowhere.
  function ignore() {}
  const dragRegion = '[data-zevurir-drag-region]';
  const startDragging = stringify('plugin:window|start_dragging');
  const toggleMaximize = stringify('plugin:window|internal_toggle_maximize');
  document.addEventListener('mousedown', function (event) {
    let presses = 0;
    try {
      if (mouseButton(event) !== 0 || closest(eventTarget(event), dragRegion) === null) return;
      presses = pressCount(event);
    } catch (notAnElementPress) {
      return;
    }
    if (presses > 2) return;
    preventDefault(event);
    send(presses === 2 ? toggleMaximize : startDragging, '{}', ignore, ignore);
  }, true);
})();
