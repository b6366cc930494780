// The page's way to the program: window.__OSTREL__.core.invoke(name, args) returns a
// promise of the command's result, or rejects with the failure text. A call is posted
// as its mark, a newline and its JSON text; the program answers by calling
// __OSTREL_REPLY__(mark, reply) with the reply's text, or, for a reply too large to
// parse at once, __OSTREL_REPLY_PART__(mark, index, part) for each run of the
// elements of its largest list (the JSON text of a list), the next one only after
// this one returned, then __OSTREL_REPLY_REST__(mark, parts, path, rest): the reply
// with that list empty, and the keys and indices that lead to it (JSON text). Each
// part is parsed in a task of its own, so the page draws and answers between them.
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
  var isArray = Array.isArray;
  var Error_ = Error;
  var MALFORMED = 'malformed reply from the program';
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

  function settle(call, envelope) {
    if (envelope !== null && typeof envelope === 'object' && envelope.ok === true) call.resolve(envelope.value);
    else call.reject(envelope && typeof envelope.error === 'string' ? envelope.error : MALFORMED);
  }

  // A reply to a mark this page never posted, or one already answered, is dropped.
  function reply(mark, answer) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) return;
    delete waiting[mark];
    if (typeof answer !== 'string' || call.items) {
      call.reject(MALFORMED);
      return;
    }
    if (answer === SAME) {  // the text kept under the mark this message named
      if (!call.last) {
        call.reject(MALFORMED);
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
      call.reject(MALFORMED);
      return;
    }
    settle(call, envelope);
  }

  // One run of elements, in order. A part this page cannot take fails its call here
  // and throws, which tells the program to send no more of it.
  function part(mark, index, text) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) throw new Error_('no call waits for a reply under this mark');
    var items = call.items || (call.items = []);
    var list = null;
    try {
      list = typeof text === 'string' ? parse(text) : null;
    } catch (error) {
      list = null;
    }
    if (index !== call.parts || !isArray(list)) {
      delete waiting[mark];
      call.reject(MALFORMED);
      throw new Error_('part ' + index + ' of the reply does not follow');
    }
    for (var i = 0; i < list.length; i++) items[items.length] = list[i];
    call.parts++;
  }

  // The reply with its list empty: the elements go back at the end of the path. A
  // reply in parts is not kept for a later "same".
  function rest(mark, parts, path, text) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) return;
    delete waiting[mark];
    var envelope, steps;
    try {
      envelope = typeof text === 'string' ? parse(text) : null;
      steps = typeof path === 'string' ? parse(path) : null;
    } catch (error) {
      envelope = steps = null;
    }
    var ok = call.items !== null && parts === call.parts && isArray(steps) && steps.length > 0;
    var holder = envelope;
    for (var i = 0; ok && i + 1 < steps.length; i++) {
      ok = holder !== null && typeof holder === 'object';
      if (ok) holder = holder[steps[i]];
    }
    var key = ok ? steps[steps.length - 1] : undefined;
    if (!ok || holder === null || typeof holder !== 'object' || !isArray(holder[key]) || holder[key].length !== 0) {
      call.reject(MALFORMED);
      return;
    }
    holder[key] = call.items;
    settle(call, envelope);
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
      waiting[id] = { cmd: cmd, last: last, resolve: resolve, reject: reject, items: null, parts: 0 };
      try {
        post(message);
      } catch (error) {
        delete waiting[id];
        reject(text(error));
      }
    });
  }

  define(window, '__OSTREL_REPLY__', { value: reply, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL_REPLY_PART__', { value: part, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL_REPLY_REST__', { value: rest, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL__', {
    value: freeze({ core: freeze({ invoke: invoke }) }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
