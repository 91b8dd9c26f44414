// Injected at document start into the window's pages. Everything lives in this closure: the key
// and the transport are captured before any page script runs, and the page sees only the one
// non-enumerable, frozen internal object below.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__zevurir_ipc')) return;

  const key = __ZEVURIR_BRIDGE_KEY__;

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
  const stringify = JSON.stringify;
  const pending = new Map();
  let nextId = 1;

  function invoke(cmd, payload) {
    return new Promise(function (resolve, reject) {
      if (post === null) {
        reject('bridge transport unavailable');
        return;
      }
      const callback = nextId++;
      const error = nextId++;
      pending.set(callback, { settle: resolve, other: error });
      pending.set(error, { settle: reject, other: callback });
      // No prototype, so nothing a page adds to Object.prototype (a toJSON, say) sees the key.
      const message = Object.create(null);
      message.cmd = String(cmd);
      message.callback = callback;
      message.error = error;
      message.payload = payload === undefined ? {} : payload;
      message.key = key;
      post(stringify(message));
    });
  }

  // Called by the host with the id of the call's callback or error and the answer's value.
  function settle(id, value) {
    const entry = pending.get(id);
    if (entry === undefined) return;
    pending.delete(id);
    pending.delete(entry.other);
    entry.settle(value);
  }

  Object.defineProperty(window, '__zevurir_ipc', {
    value: Object.freeze({ invoke: invoke, settle: settle }),
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // Drag regions: a press of the main button on a marked element starts moving the window, a
  // double press toggles maximisation. The host decides whether either may run.
  const dragAttribute = 'data-zevurir-drag-region';
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[' + dragAttribute + ']')) return;
    if (event.detail > 2) return;
    const cmd = event.detail === 2
      ? 'plugin:window|internal_toggle_maximize'
      : 'plugin:window|start_dragging';
    event.preventDefault();
    invoke(cmd, {}).catch(function () {});
  }, true);
})();
