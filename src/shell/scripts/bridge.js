// The page's way to the program: window.__OSTREL__.core.invoke(name, args) returns a
// promise of the command's result, or rejects with the failure text. A call is posted
// as its mark, a newline and its JSON text; the program answers by calling
// __OSTREL_REPLY__(mark, reply) with the reply's text.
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
  var define = Object.defineProperty;
  var SAME = 'same';  // the program's answer when the text is the one kept here
  // Each message's mark, unique across page loads; the last full reply to each
  // command under the mark of its message; the calls still waiting, by mark.
  var prefix = Math.floor(Math.random() * 0x7fffffff).toString(36) + '.';
  var count = 0;
  var kept = create(null);
  var waiting = create(null);

  function text(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // A reply to a mark this page never posted, or one already answered, is dropped.
  function reply(mark, answer) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) return;
    delete waiting[mark];
    if (typeof answer !== 'string') {
      call.reject('malformed reply from the program');
      return;
    }
    if (answer === SAME) {  // the text kept under the mark this message named
      if (!call.last) {
        call.reject('malformed reply from the program');
        return;
      }
      answer = call.last.text;
    } else {
      kept[call.cmd] = { id: mark, text: answer };
    }
    var envelope;
    try {
      envelope = parse(answer);
    } catch (error) {
      call.reject('malformed reply from the program');
      return;
    }
    if (envelope.ok === true) call.resolve(envelope.value);
    else call.reject(typeof envelope.error === 'string' ? envelope.error : 'malformed reply from the program');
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
        message = id + '\n' + stringify({ cmd: cmd, args: args === undefined || args === null ? {} : args,
                                         have: last ? last.id : '' });
      } catch (error) {
        reject(text(error));
        return;
      }
      waiting[id] = { cmd: cmd, last: last, resolve: resolve, reject: reject };
      try {
        post(message);
      } catch (error) {
        delete waiting[id];
        reject(text(error));
      }
    });
  }

  define(window, '__OSTREL_REPLY__', { value: reply, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL__', {
    value: freeze({ core: freeze({ invoke: invoke }) }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
