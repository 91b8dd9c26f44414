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
  const unavailable = 'bridge transport unavailable';

  // uncurry(f)(self, ...args) runs f on self, so a page that replaces call, apply or bind later
  // changes nothing here.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  // The getter of `name` on `object` or the nearest prototype that has it. Unforgeable members
  // (an event's isTrusted, everything of Location) are the object's own.
  function getter(object, name) {
    for (let at = object; at !== null; at = Object.getPrototypeOf(at)) {
      const descriptor = Object.getOwnPropertyDescriptor(at, name);
      if (descriptor !== undefined) return uncurry(descriptor.get);
    }
    throw new TypeError('no getter ' + name);
  }
  const closest = uncurry(Element.prototype.closest);
  const preventDefault = uncurry(Event.prototype.preventDefault);
  const eventTarget = getter(Event.prototype, 'target');
  const mouseButton = getter(MouseEvent.prototype, 'button');
  const pressCount = getter(UIEvent.prototype, 'detail');
  const restored = getter(PageTransitionEvent.prototype, 'persisted');
  const trusted = getter(new Event(''), 'isTrusted');
  // The document's own address, read for each call: a page cannot change its Location beyond
  // entries of its own origin (pushState), and never its origin.
  const documentLocation = window.location;
  const href = getter(documentLocation, 'href');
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
  // this one in the window never takes them for its own calls.
  const random = new Uint32Array(4);
  crypto.getRandomValues(random);
  let documentId = '';
  for (let i = 0; i < random.length; i++) {
    documentId += (random[i] + 0x100000000).toString(16).slice(1);
  }
  // Every message starts with the key and the document, then the address and the ids, then the
  // command; the payload comes last. The host decides a call from its head alone and reads the
  // payload only for a command that runs, so a call of any size or depth is answered.
  const head = '{"key":' + stringify(key) + ',"document":"' + documentId + '"';

  // Pending calls by their callback and by their error id, in an object without a prototype: no
  // accessor a page defines on Object.prototype takes part in storing or finding them. Each keeps
  // what it needs to be sent again when the document comes back from the back-forward cache.
  const pending = { __proto__: null };
  let nextId = 1;

  // The message of a call whose command and payload are JSON text already (the payload may be
  // undefined).
  function message(call) {
    let text = head + ',"url":' + stringify(href(documentLocation)) + ',"callback":' +
        call.callback + ',"error":' + call.error + ',"cmd":' + call.command;
    if (call.payload !== undefined) text += ',"payload":' + call.payload;
    return text + '}';
  }

  // Posts one call; `resolve` or `reject` runs once with the host's answer, or `reject` at once
  // when the call cannot be sent.
  function send(commandText, payloadText, resolve, reject) {
    if (post === null) return reject(unavailable);
    const call = {
      __proto__: null, callback: nextId++, error: nextId++, command: commandText,
      payload: payloadText, resolve: resolve, reject: reject,
    };
    pending[call.callback] = call;
    pending[call.error] = call;
    try {
      post(message(call));
    } catch (failure) {
      delete pending[call.callback];
      delete pending[call.error];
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
  // call's callback or error id) and the answer's value. A call settles once: a second answer
  // to it (after it was sent again) finds it gone.
  function settle(forDocument, answers) {
    if (forDocument !== documentId) return;
    for (let i = 0; i + 1 < answers.length; i += 2) {
      const id = answers[i];
      const call = pending[id];
      if (call === undefined) continue;
      delete pending[call.callback];
      delete pending[call.error];
      (id === call.callback ? call.resolve : call.reject)(answers[i + 1]);
    }
  }

  Object.defineProperty(window, '__zevurir_ipc', {
    __proto__: null,
    value: Object.freeze({ __proto__: null, invoke: invoke, settle: settle }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // While this document sat in the back-forward cache, the answers to its pending calls went to
  // the document that showed meanwhile, which ignored them: the calls go out again.
  window.addEventListener('pageshow', function (event) {
    if (!trusted(event) || !restored(event) || post === null) return;
    for (const id in pending) {
      const call = pending[id];
      if (toText(call.callback) !== id) continue;  // each call once, under its callback id
      try {
        post(message(call));
      } catch (failure) {
        // Without a transport no call can be made either.
      }
    }
  }, true);

  // Drag regions: a user's press of the main button on a marked element starts moving the
  // window, a double press toggles maximisation; presses a page makes up itself do neither. The
  // host decides whether either may run; these calls are the script's own, so their answers go
  // nowhere.
  function ignore() {}
  const dragRegion = '[data-zevurir-drag-region]';
  const startDragging = stringify('plugin:window|start_dragging');
  const toggleMaximize = stringify('plugin:window|internal_toggle_maximize');
  document.addEventListener('mousedown', function (event) {
    let presses = 0;
    try {
      if (!trusted(event) || mouseButton(event) !== 0 ||
          closest(eventTarget(event), dragRegion) === null) return;
      presses = pressCount(event);
    } catch (notAnElementPress) {
      return;
    }
    if (presses > 2) return;
    preventDefault(event);
    send(presses === 2 ? toggleMaximize : startDragging, '{}', ignore, ignore);
  }, true);
})();
