// The document-start script of a backend whose page messages travel by postMessage (WebView2):
// in the top frame only, the IPC entry point of bridge/ipc.js (put in place of the marker below)
// over window.chrome.webview. Replies arrive as string messages from the host.
(function () {
  'use strict';
  if (window !== window.top || !window.chrome || !window.chrome.webview) return;
  var webview = window.chrome.webview;
  var post = webview.postMessage.bind(webview);
  var receive = (/*__QM_IPC__*/)(function (text) { post(text); });
  webview.addEventListener('message', function (event) {
    if (typeof event.data === 'string') receive(event.data);
  });
})();
