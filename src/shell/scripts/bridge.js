// The page's way to the program: window.__OSTREL__.core.invoke(name, args) returns a
// promise of the command's result, or rejects with the failure text. A call is posted
// as its mark, a newline and its JSON text; the program answers by calling
// __OSTREL_REPLY__(mark, reply) with the reply's text ("same" for the one kept here
// under the mark the message named), or, for a large reply, one call for each run of
// the elements of its largest list, in order, the next one only after this one
// returned: __OSTREL_REPLY_PART__(mark, index, part) with the JSON text of a list, or
// __OSTREL_REPLY_KEPT__(mark, index, from, to) for the elements [from, to) of the list
// kept here from that earlier reply; then __OSTREL_REPLY_REST__(mark, parts, path,
// rest): the reply with that list empty, and the keys that lead to it (JSON text).
// Each run is taken in a task of its own, so the page draws and answers between them;
// runs that are small together come in one call instead, with the rest:
// __OSTREL_REPLY_LIST__(mark, runs, path, rest), `runs` the JSON text of a list of
// them, each a list of elements or the bounds {"from":a,"to":b} of a kept run.
// The elements of a list kept here are frozen: the page gets them again, shared, in
// later replies.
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
  var isFrozen = Object.isFrozen;
  var keys = Object.keys;
  var isInteger = Number.isInteger;
  var Error_ = Error;
  var MALFORMED = 'malformed reply from the program';
  var SAME = 'same';  // the program's answer when the text is the one kept here
  // Each message's mark, unique across page loads; the last reply to each command
  // under the mark of its message (its text, or its list and rest); the calls still
  // waiting, by mark.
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
    if (answer === SAME) {  // the reply kept under the mark this message named
      if (!call.last) {
        call.reject(MALFORMED);
        return;
      }
      if (call.last.items) {
        settle(call, rebuilt(call.last.rest, call.last.path, copyOf(call.last.items, 0, call.last.items.length)));
        return;
      }
      answer = call.last.text;
    } else {
      kept[call.cmd] = { id: mark, text: answer, items: null };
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

  function copyOf(list, from, to) {
    var out = [];
    for (var i = from; i < to; i++) out[out.length] = list[i];
    return out;
  }

  function freezeAll(value) {
    if (value === null || typeof value !== 'object' || isFrozen(value)) return;
    freeze(value);
    var names = keys(value);
    for (var i = 0; i < names.length; i++) freezeAll(value[names[i]]);
  }

  // The waiting call of a run that follows the ones before it; else its call fails
  // here and this throws, which tells the program to send no more of it.
  function runOf(mark, index, taken) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) throw new Error_('no call waits for a reply under this mark');
    var items = call.items || (call.items = []);
    var run = index === call.parts ? taken(call) : null;
    if (!isArray(run)) {
      delete waiting[mark];
      call.reject(MALFORMED);
      throw new Error_('part ' + index + ' of the reply does not follow');
    }
    for (var i = 0; i < run.length; i++) items[items.length] = run[i];
    call.parts++;
  }

  function sentRun(list) {
    if (isArray(list)) for (var i = 0; i < list.length; i++) freezeAll(list[i]);
    return list;
  }

  function keptRun(call, from, to) {
    var before = call.last && call.last.items;
    if (!before || !isInteger(from) || !isInteger(to) || from < 0 || to <= from || to > before.length) return null;
    return copyOf(before, from, to);
  }

  // One run of elements as text.
  function part(mark, index, text) {
    runOf(mark, index, function () {
      var list = null;
      try {
        list = typeof text === 'string' ? parse(text) : null;
      } catch (error) {
        list = null;
      }
      return sentRun(list);
    });
  }

  // One run of the elements of the list kept from the reply the message named.
  function keep(mark, index, from, to) {
    runOf(mark, index, function (call) {
      return keptRun(call, from, to);
    });
  }

  function takenFrom(run) {
    return function (call) {
      if (isArray(run)) return sentRun(run);
      return run !== null && typeof run === 'object' ? keptRun(call, run.from, run.to) : null;
    };
  }

  // Every run in one text, then the rest.
  function allRuns(mark, text, path, restText) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) return;
    var runs = null;
    try {
      runs = typeof text === 'string' ? parse(text) : null;
    } catch (error) {
      runs = null;
    }
    if (!isArray(runs)) {
      delete waiting[mark];
      call.reject(MALFORMED);
      return;
    }
    for (var i = 0; i < runs.length; i++) runOf(mark, i, takenFrom(runs[i]));
    rest(mark, runs.length, path, restText);
  }

  // The reply whose rest is `text`, with `items` at the end of the path; null when
  // they do not make one.
  function rebuilt(text, steps, items) {
    var envelope = null;
    try {
      envelope = parse(text);
    } catch (error) {
      return null;
    }
    var holder = envelope;
    for (var i = 0; i + 1 < steps.length; i++) {
      if (holder === null || typeof holder !== 'object') return null;
      holder = holder[steps[i]];
    }
    var key = steps[steps.length - 1];
    if (holder === null || typeof holder !== 'object' || !isArray(holder[key]) || holder[key].length !== 0) return null;
    holder[key] = items;
    return envelope;
  }

  // The reply with its list empty: the elements go back at the end of the path, and
  // the list and the rest are kept for a later "same" or a later reply's kept runs.
  function rest(mark, parts, path, text) {
    var call = typeof mark === 'string' ? waiting[mark] : undefined;
    if (!call) return;
    delete waiting[mark];
    var steps = null;
    try {
      steps = typeof path === 'string' ? parse(path) : null;
    } catch (error) {
      steps = null;
    }
    var ok = call.items !== null && parts === call.parts && typeof text === 'string' && isArray(steps) &&
      steps.length > 0;
    var envelope = ok ? rebuilt(text, steps, copyOf(call.items, 0, call.items.length)) : null;
    if (envelope === null) {
      call.reject(MALFORMED);
      return;
    }
    kept[call.cmd] = { id: mark, text: null, items: call.items, rest: text, path: steps };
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
  define(window, '__OSTREL_REPLY_KEPT__', { value: keep, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL_REPLY_REST__', { value: rest, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL_REPLY_LIST__', { value: allRuns, writable: false, configurable: false, enumerable: false });
  define(window, '__OSTREL__', {
    value: freeze({ core: freeze({ invoke: invoke }) }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
