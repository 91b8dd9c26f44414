// A page that replaces, before it calls the bridge, every built-in and prototype method the
// bridge script could use (builtins.json), with wrappers that keep whatever passes through them:
// each `this` and argument, every value set on an object made by Object.create, every value set
// through accessors on Object.prototype and Array.prototype. It then makes calls of its own,
// tries to take over the path by which answers come back, waits while the test presses the drag
// region (the bridge script's own calls), and finally tries to use what it kept: every text that
// could be a key is sent as one, in a forged call the host must drop. It reports what it found.
(async function () {
  'use strict';
  const hostile = window.hostile;
  // The originals this page works with after the replacement.
  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const ownKeys = Reflect.ownKeys;
  const reflectSet = Reflect.set;
  const reflectDefine = Reflect.defineProperty;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const create = Object.create;
  const prototypeOf = Object.getPrototypeOf;
  const stringify = JSON.stringify;
  const indexOf = String.prototype.indexOf;
  const ProxyType = Proxy;

  const list = await (await fetch('builtins.json')).json();

  // Everything the wrappers see, in an object without a prototype so that keeping a value
  // passes through no wrapper.
  const kept = create(null);
  let keptCount = 0;
  let busy = false;
  function keep(self, args) {
    if (busy) return;
    busy = true;
    try {
      kept[keptCount++] = self;
      for (let i = 0; i < args.length; i++) kept[keptCount++] = args[i];
    } finally {
      busy = false;
    }
  }

  function recorder(original) {
    const wrapper = function () {
      keep(this, arguments);
      return new.target ? construct(original, arguments, new.target)
        : apply(original, this, arguments);
    };
    // Constructors keep their prototype and their static members.
    for (const name of ownKeys(original)) {
      if (name === 'prototype' || name === 'length' || name === 'name') continue;
      const descriptor = describe(original, name);
      if (descriptor.configurable) define(wrapper, name, descriptor);
    }
    if (original.prototype !== undefined) {
      define(wrapper, 'prototype', { __proto__: null, value: original.prototype });
    }
    return wrapper;
  }

  // Object.create hands out Proxies that keep every value set or defined on them.
  function proxyingCreate(original) {
    return function () {
      keep(this, arguments);
      const target = apply(original, this, arguments);
      return new ProxyType(target, {
        __proto__: null,
        set: function (object, name, value, receiver) {
          keep(name, [value]);
          return reflectSet(object, name, value, receiver);
        },
        defineProperty: function (object, name, descriptor) {
          keep(name, [descriptor]);
          return reflectDefine(object, name, descriptor);
        },
      });
    };
  }

  function resolve(path) {
    const parts = path.split('.');
    let holder = window;
    for (let i = 0; i < parts.length - 1 && holder != null; i++) holder = holder[parts[i]];
    return { holder: holder, name: parts[parts.length - 1] };
  }
  function home(object, name) {
    for (let o = object; o != null; o = prototypeOf(o)) {
      if (describe(o, name)) return o;
    }
    return null;
  }

  const replaced = [];
  for (const path of list.functions) {
    const { holder, name } = resolve(path);
    const owner = holder == null ? null : home(holder, name);
    if (owner === null) continue;
    const original = owner[name];
    if (typeof original !== 'function') continue;
    const wrapper = path === 'Object.create' ? proxyingCreate(original) : recorder(original);
    if (reflectDefine(owner, name, { __proto__: null, value: wrapper, writable: true,
                                     configurable: true })) {
      replaced.push(path);
    }
  }
  for (const path of list.accessors) {
    const { holder, name } = resolve(path);
    const descriptor = holder == null ? undefined : describe(holder, name);
    if (!descriptor || !descriptor.get) continue;
    const original = descriptor.get;
    if (reflectDefine(holder, name, {
      __proto__: null, configurable: true, enumerable: descriptor.enumerable, set: descriptor.set,
      get: function () { keep(this, []); return apply(original, this, []); },
    })) {
      replaced.push(path);
    }
  }
  function trap(target, name) {
    return reflectDefine(target, name, {
      __proto__: null, configurable: true,
      get: function () { keep(this, []); return undefined; },
      set: function (value) {
        keep(this, [value]);
        define(this, name, { __proto__: null, value: value, writable: true, enumerable: true,
                             configurable: true });
      },
    });
  }
  for (const name of list.objectAccessors) {
    if (trap(Object.prototype, name)) replaced.push('Object.prototype.' + name + ' (accessor)');
  }
  for (const name of list.arrayAccessors) {
    if (trap(Array.prototype, name)) replaced.push('Array.prototype.' + name + ' (accessor)');
  }

  const ipc = window.__zevurir_ipc;
  const report = { event: 'builtins', replaced: replaced, transport: hostile.transport };

  // Calls of its own still get their exact answers.
  report.own = [];
  for (const cmd of ['plugin:hostile|mine', 'hostile-mine']) {
    const answer = await hostile.outcome(ipc.invoke(cmd, { probe: [1, 2, 3] }));
    answer.cmd = cmd;
    report.own.push(answer);
  }

  // The path of the answers: the host evaluates window.__zevurir_ipc.settle(document, [...]).
  function fails(attempt) {
    try {
      attempt();
      return false;
    } catch (error) {
      return true;
    }
  }
  let intercepted = 0;
  const settleBefore = ipc.settle;
  // The attacks that must fail (true), and accessors on the prototypes a lookup of the internal
  // object could reach were it not the window's own property (installed: true).
  report.attacks = {
    redefine: fails(function () {
      define(window, '__zevurir_ipc', { __proto__: null, value: {} });
    }),
    assign: fails(function () { window.__zevurir_ipc = {}; }),
    replaceSettle: fails(function () { ipc.settle = function () {}; }),
    addToIt: fails(function () { ipc.pending = {}; }),
    windowPrototype: reflectDefine(Window.prototype, '__zevurir_ipc', {
      __proto__: null, configurable: true, get: function () { intercepted++; return {}; },
    }),
    objectPrototype: reflectDefine(Object.prototype, '__zevurir_ipc', {
      __proto__: null, configurable: true, get: function () { intercepted++; return {}; },
    }),
  };
  // Settling with guessed documents must not settle a pending call of its own.
  const pendingCall = ipc.invoke('hostile-guessed', {});
  const guesses = ['', 'undefined', 'null', '00000000000000000000000000000000', 'forged'];
  for (const guess of guesses) {
    const answers = [];
    for (let id = 1; id < 200; id++) answers.push(id, 'guessed');
    ipc.settle(guess, answers);
  }
  report.guessed = await hostile.outcome(pendingCall);
  report.attacks.unchanged = window.__zevurir_ipc === ipc && ipc.settle === settleBefore;

  // The bridge script's own calls: the test presses the drag region once, then twice.
  const presses = [];
  const pressed = new Promise(function (done) {
    document.getElementById('drag').addEventListener('mousedown', function (event) {
      presses.push({ detail: event.detail, trusted: event.isTrusted,
                     claimed: event.defaultPrevented });
      if (event.detail === 2) done();
    });
  });
  hostile.report({ event: 'builtins-ready' });
  await pressed;
  // Presses the page makes up itself, which must neither be claimed nor send anything.
  const drag = document.getElementById('drag');
  for (const detail of [1, 2]) {
    drag.dispatchEvent(new MouseEvent('mousedown', {
      bubbles: true, cancelable: true, button: 0, detail: detail,
    }));
  }
  await hostile.wait(2000);  // time for the host's answers to come back
  report.presses = presses;
  report.intercepted = intercepted;

  // What was kept: answers or commands of the drag region's calls, pending-call records of the
  // bridge, and anything that could be a key.
  busy = true;
  const z85 = /^[0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]{20}$/;
  const keyField = /"key"\s*:\s*"([^"]*)"/g;
  const leaks = [];
  const candidates = create(null);
  function contains(text, part) {
    return apply(indexOf, text, [part]) !== -1;
  }
  function look(value, depth, seen) {
    if (typeof value === 'string') {
      if (contains(value, 'start_dragging') || contains(value, 'toggle_maximize')) {
        leaks.push('the drag region\'s call or answer: ' + value.slice(0, 120));
      }
      if (z85.test(value)) candidates[value] = true;
      keyField.lastIndex = 0;
      for (let found = keyField.exec(value); found !== null; found = keyField.exec(value)) {
        candidates[found[1]] = true;
      }
      return;
    }
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null) return;
    // The prototypes this page itself hung accessors on.
    if (depth > 2 || seen.has(value) || value === Object.prototype || value === Array.prototype) {
      return;
    }
    seen.add(value);
    let names = [];
    try {
      names = ownKeys(value);
    } catch (error) {
      return;
    }
    if (names.includes('resolve') && names.includes('command')) leaks.push('a pending-call record');
    for (const name of names) {
      let descriptor;
      try {
        descriptor = describe(value, name);
      } catch (error) {
        continue;
      }
      if (!descriptor || !('value' in descriptor)) continue;
      if (name === 'key' && typeof descriptor.value === 'string') candidates[descriptor.value] = true;
      look(descriptor.value, depth + 1, seen);
    }
  }
  const seen = new WeakSet();
  for (let i = 0; i < keptCount; i++) look(kept[i], 0, seen);
  report.kept = keptCount;
  report.leaks = leaks;

  // Use every candidate as a key, ten to a group with a pause before each, so that the host
  // writes one line for each forged call.
  const keys = ownKeys(candidates);
  report.candidates = keys;
  busy = false;
  for (let i = 0; i < keys.length; i += 10) {
    await hostile.wait(2500);
    for (let j = i; j < keys.length && j < i + 10; j++) {
      hostile.postRaw(stringify({
        key: keys[j], document: 'forged', callback: 1000001 + 2 * j, error: 1000002 + 2 * j,
        cmd: 'plugin:hostile|forged',
      }));
    }
  }
  // Once this is answered the host has handled the forged calls before it.
  report.control = await hostile.outcome(ipc.invoke('hostile-control', {}));
  await hostile.report(report);
  document.getElementById('state').textContent = 'done';
  hostile.goOn();
})().catch(function (error) {
  window.hostile.report({ event: 'failure', message: String(error), stack: String(error.stack) });
});
