// The page-side IPC entry point, window.__qmIpc, for every backend.
//
// This text is an expression: a function that the shell calls once per document, in the top
// frame, before any page script runs, with its transport `send(requestText, receive)`. It defines
// window.__qmIpc and returns `receive`, the function every reply text goes to. A backend whose
// transport answers each request directly (WebKitGTK's script message reply) calls the `receive`
// it was handed with the request; one whose replies arrive as messages (WebView2's postMessage)
// calls the returned `receive` from its message listener.
//
// Request: {"id":N,"cmd":"<command>","args":{…}}. Reply: {"id":N,"ok":true} or
// {"id":N,"ok":false,"error":"<text>"}. invoke resolves with null or rejects with one string.
(function (send) {
  'use strict';
  // Taken now: page scripts that run later cannot replace what the entry point uses.
  var PromiseCtor = Promise;
  var toText = String;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var pending = Object.create(null);
  var nextId = 1;

  function receive(text) {
    var reply;
    try { reply = parse(toText(text)); } catch (e) { return; }
    if (!reply || typeof reply.id !== 'number') return;
    var call = pending[reply.id];
    if (!call) return;
    delete pending[reply.id];
    if (reply.ok === true) call.resolve(null);
    else call.reject(toText(reply.error));
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = stringify({ id: id, cmd: toText(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(toText(e && e.message || e));
        return;
      }
      pending[id] = { resolve: resolve, reject: reject };
      try {
        send(text, receive);
      } catch (e) {
        delete pending[id];
        reject(toText(e && e.message || e));
      }
    });
  }

  defineProperty(window, '__qmIpc', {
    value: freeze({ invoke: invoke }), enumerable: false, configurable: false, writable: false
  });
  return receive;
})
