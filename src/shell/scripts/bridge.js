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
  var create = Object.create;
  var SAME = 'same';  // the program's answer when the text is the one kept here
  // Each message's mark, unique across page loads; the last full reply to each
  // command under the mark of its message.
  var prefix = Math.floor(Math.random() * 0x7fffffff).toString(36) + '.';
  var count = 0;
  var kept = create(null);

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
      var id = prefix + (++count);
      var last = kept[cmd];
      var message;
      try {
        message = stringify({ cmd: cmd, args: args === undefined || args === null ? {} : args,
                              id: id, have: last ? last.id : '' });
      } catch (error) {
        reject(text(error));
        return;
      }
      post(message).then(function (reply) {
        if (reply === SAME) {  // the text kept under the mark this message named
          if (!last) {
            reject('malformed reply from the program');
            return;
          }
          reply = last.text;
        } else if (typeof reply === 'string') {
          kept[cmd] = { id: id, text: reply };
        }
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
