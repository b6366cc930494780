// The page's way to the program: window.__OSTREL__.core.invoke(name, args) returns a
// promise of the command's result, or rejects with the failure text.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ostrel;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Promise_ = Promise;
  var freeze = Object.freeze;

  function text(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    return new Promise_(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject('the command name must be a string');
        return;
      }
      var message;
      try {
        message = stringify({ cmd: cmd, args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject(text(error));
        return;
      }
      post(message).then(function (reply) {
        var envelope;
        try {
          envelope = parse(reply);
        } catch (error) {
          reject('malformed reply from the program');
          return;
        }
        if (envelope.ok === true) resolve(envelope.value);
        else reject(typeof envelope.error === 'string' ? envelope.error : 'malformed reply from the program');
      }, function (error) {
        reject(text(error));
      });
    });
  }

  Object.defineProperty(window, '__OSTREL__', {
    value: freeze({ core: freeze({ invoke: invoke }) }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
