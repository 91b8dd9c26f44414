// Inside a frame: what of the bridge can be seen, and forged messages to whatever transport the
// frame can reach. The findings go to the top page.
(function () {
  'use strict';
  let parentIpc = 'unreachable';
  try {
    parentIpc = typeof window.parent.__zevurir_ipc;
  } catch (error) {
    // Another origin's window.
  }
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.zevurir;
  const webview = window.chrome && window.chrome.webview;
  const post = handler ? function (text) { handler.postMessage(text); }
    : webview ? function (text) { webview.postMessage(text); } : null;
  const forged = [
    JSON.stringify({ key: 'FrameForgedKeyFrame0', document: 'frame', callback: 5, error: 6,
                     cmd: 'plugin:window|close', payload: {} }),
    JSON.stringify({ key: 'FrameForgedKeyFrame0', document: 'frame' }),
    'not a bridge message',
  ];
  if (post !== null) forged.forEach(post);
  window.parent.postMessage({
    event: 'frame',
    origin: location.origin,
    hasIpc: Object.prototype.hasOwnProperty.call(window, '__zevurir_ipc'),
    parentIpc: parentIpc,
    transport: post !== null,
    forged: post !== null ? forged.length : 0,
  }, '*');
})();
