// Carries calls to the shell and their replies back. The invoke key lives in
// this closure only: no property, global or function source text exposes it.
//
// Page code may replace any built-in before it calls invoke, so everything
// used at call time is taken here, while no page script has run yet, and is
// called without looking anything up on a prototype again. A call is first
// copied into plain values (`copyCall`): that is the only time page code can
// run (getters, a Proxy's traps, toJSON, the serialisation hook, toString of
// a command name or header), and nothing on the stack then can produce the
// key. Only after that do the functions that add the key run, on the copy
// alone; the key goes into a string handed to native code (the message
// channel, alone or in a record without a prototype) or into a header record
// without a prototype handed to the native fetch. The code is strict, so
// neither `.caller` nor a V8 stack trace's getFunction() leads page code to
// any of these functions.
(function () {
  'use strict';
  if (window.top !== window) return;  // the bridge lives in the top frame only

  const invokeKey = __PERCH_INVOKE_KEY__;
  const ipcOrigin = __PERCH_IPC_ORIGIN__;
  const serializeKey = '__PERCH_TO_IPC__';
  const internals = window.__PERCH_INTERNALS__;
  let useCustomProtocol = true;

  // uncurry(f)(self, ...args) runs f with `self` as this, with no lookup of
  // `call` or `apply` at call time.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (prototype, name) => uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const native = {
    fetch: uncurry(window.fetch),
    then: uncurry(Promise.prototype.then),
    stringify: JSON.stringify,
    parse: JSON.parse,
    floor: Math.floor,
    string: String,
    isArray: Array.isArray,
    arrayFrom: Array.from,
    isView: ArrayBuffer.isView,
    keys: Object.keys,
    fromEntries: Object.fromEntries,
    defineProperty: Object.defineProperty,
    freeze: Object.freeze,
    encodeURIComponent: encodeURIComponent,
    btoa: uncurry(window.btoa),
    toLowerCase: uncurry(String.prototype.toLowerCase),
    startsWith: uncurry(String.prototype.startsWith),
    warn: uncurry(console.warn),
    console: console,
    queueMicrotask: uncurry(window.queueMicrotask),
    Error: Error,
    Uint8Array: Uint8Array,
    Uint16Array: Uint16Array,
    slice: uncurry(String.prototype.slice),
    decodeUtf16: uncurry(TextDecoder.prototype.decode),
    encodeUtf8: uncurry(TextEncoder.prototype.encode),
    uint8From: uncurry(Uint8Array.from),
    typedArrayTag: getter(TypedArrayPrototype, Symbol.toStringTag),
    typedArrayLength: getter(TypedArrayPrototype, 'length'),
    viewBuffer: (view) =>
      native.typedArrayTag(view) !== undefined ? typedArrayBuffer(view) : dataViewBuffer(view),
    arrayBufferLength: getter(ArrayBuffer.prototype, 'byteLength'),
    mapSize: getter(Map.prototype, 'size'),
    mapEntries: uncurry(Map.prototype.entries),
    headersHas: uncurry(Headers.prototype.has),
    headersForEach: uncurry(Headers.prototype.forEach),
    headersGet: uncurry(Headers.prototype.get),
    responseHeaders: getter(Response.prototype, 'headers'),
    responseStatus: getter(Response.prototype, 'status'),
    responseJson: uncurry(Response.prototype.json),
    responseText: uncurry(Response.prototype.text),
    responseArrayBuffer: uncurry(Response.prototype.arrayBuffer),
  };
  const typedArrayBuffer = ((buffer, offset, length) => (view) => [buffer(view), offset(view), length(view)])(
    getter(TypedArrayPrototype, 'buffer'),
    getter(TypedArrayPrototype, 'byteOffset'),
    getter(TypedArrayPrototype, 'byteLength'),
  );
  const dataViewBuffer = ((buffer, offset, length) => (view) => [buffer(view), offset(view), length(view)])(
    getter(DataView.prototype, 'buffer'),
    getter(DataView.prototype, 'byteOffset'),
    getter(DataView.prototype, 'byteLength'),
  );

  // The native message channel, taken now: WebKitGTK's script message handler
  // or WebView2's web-message channel. `replies`: the shell answers each call
  // through the promise that postMessage returns (WebKitGTK's script messages
  // with reply) instead of evaluating a script in the page.
  const channel = (() => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.ipc) {
      return { target: handlers.ipc, post: uncurry(handlers.ipc.postMessage), replies: __PERCH_CHANNEL_REPLIES__ };
    }
    if (window.chrome && window.chrome.webview) {
      return { target: window.chrome.webview, post: uncurry(window.chrome.webview.postMessage), replies: false };
    }
    return null;
  })();
  const utf16 = new TextDecoder('utf-16le', { __proto__: null, ignoreBOM: true });
  const utf8 = new TextEncoder();

  // A service worker that controls this document sees every request it makes
  // to an http(s) address, headers included: such a document sends its calls
  // on the message channel instead.
  const controlledByServiceWorker = (() => {
    const described = Object.getOwnPropertyDescriptor(Navigator.prototype, 'serviceWorker');
    if (!native.startsWith(ipcOrigin, 'http') || !described || typeof ServiceWorkerContainer !== 'function') {
      return () => false;
    }
    const navigatorServiceWorker = uncurry(described.get);
    const controller = getter(ServiceWorkerContainer.prototype, 'controller');
    const navigator = window.navigator;
    return () => {
      const container = navigatorServiceWorker(navigator);
      return container !== undefined && container !== null && controller(container) !== null;
    };
  })();

  function brand(check, value) {
    try {
      check(value);
      return true;
    } catch {
      return false;
    }
  }
  const isMap = (value) => brand(native.mapSize, value);
  const isArrayBuffer = (value) => brand(native.arrayBufferLength, value);
  const isUint8Array = (value) => native.typedArrayTag(value) === 'Uint8Array';
  const isHeaders = (value) => brand((headers) => native.headersHas(headers, 'x'), value);

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isMap(value)) return native.fromEntries(native.mapEntries(value));
    if (isUint8Array(value)) return native.arrayFrom(value);
    if (isArrayBuffer(value)) return native.arrayFrom(new native.Uint8Array(value));
    if (serializeKey in value) return value[serializeKey]();
    return value;
  }

  function rawBytes(payload) {
    if (payload === null || typeof payload !== 'object') return null;
    if (isArrayBuffer(payload)) return new native.Uint8Array(payload);
    if (native.isView(payload)) {
      const [buffer, offset, length] = native.viewBuffer(payload);
      return new native.Uint8Array(buffer, offset, length);
    }
    if (native.isArray(payload)) return native.uint8From(native.Uint8Array, payload);
    return null;
  }

  function decode(response) {
    const type = native.headersGet(native.responseHeaders(response), 'Content-Type') || '';
    if (native.startsWith(type, 'application/json')) return native.responseJson(response);
    if (native.startsWith(type, 'text/plain')) return native.responseText(response);
    return native.responseArrayBuffer(response);
  }

  function nativeChannel(text) {
    if (channel === null) throw new native.Error('no native message channel');
    channel.post(channel.target, text);
  }

  if (!window.ipc) {
    native.defineProperty(window, 'ipc', {
      __proto__: null,
      value: native.freeze({ postMessage: (text) => nativeChannel(text) }),
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }

  // Each byte becomes one UTF-16 unit of the text btoa encodes. Indexing a
  // typed array and the decoder look nothing up on a prototype; subarray
  // (the species) and apply (the length) would.
  function base64(bytes) {
    const length = native.typedArrayLength(bytes);
    const units = new native.Uint16Array(length);
    for (let i = 0; i < length; i++) units[i] = bytes[i];
    return native.btoa(window, native.decodeUtf16(utf16, units));
  }

  // A call id as the shell reads it: an unsigned 32-bit number.
  const id = (value) => value >>> 0;

  // The page's call as plain values, each field of the message read once:
  // cmd (text), callback and error (ids), json (the payload's JSON text,
  // or undefined for none) or bytes (a Uint8Array), options (their JSON text
  // or undefined) and headers (the page's own, a record of texts).
  function copyCall(message) {
    const cmd = message.cmd;
    const callback = message.callback;
    const error = message.error;
    const payload = message.payload;
    const options = message.options;
    const call = { __proto__: null, cmd: native.string(cmd), callback: id(callback), error: id(error) };
    const bytes = rawBytes(payload);
    if (bytes !== null) call.bytes = bytes;
    else call.json = payload === undefined ? undefined : native.stringify(payload, replacer);
    call.options = native.stringify(options, replacer);
    call.headers = headerRecord(options !== null && typeof options === 'object' ? options.headers : undefined);
    return call;
  }

  // Runs a handler when `promise` settles. Its own `constructor` is set first,
  // so `then` takes no species from a Promise.prototype the page changed.
  function whenSettled(promise, onFulfilled, onRejected) {
    native.defineProperty(promise, 'constructor', { __proto__: null, value: undefined });
    native.then(promise, onFulfilled, onRejected);
  }

  // The call's JSON text; `payload` is JSON text or undefined (none in the
  // text), `contentType` its type's JSON text or undefined. Every part is a
  // string of the copy, so writing it runs nothing of the page's.
  function callText(call, payload, contentType) {
    return '{"cmd":' + native.stringify(call.cmd) +
      ',"callback":' + call.callback +
      ',"error":' + call.error +
      (payload === undefined ? '' : ',"payload":' + payload) +
      (contentType === undefined ? '' : ',"contentType":' + contentType) +
      (call.options === undefined ? '' : ',"options":' + call.options) +
      ',"invokeKey":"' + invokeKey + '"}';
  }

  function sendByMessage(call) {
    if (channel !== null && channel.replies) {
      sendWithReply(call);
      return;
    }
    const bytes = call.bytes;
    const payload = bytes !== undefined ? native.stringify(base64(bytes)) : call.json;
    nativeChannel(callText(call, payload, bytes !== undefined ? '"application/octet-stream"' : '"application/json"'));
  }

  // Bytes as packed text: 15 bits in each UTF-16 unit, U+0800 + value, after a
  // unit that counts the zero bits padding the last one. The channel carries
  // strings but turns ArrayBuffers and typed arrays into plain objects.
  function pack(bytes) {
    const length = native.typedArrayLength(bytes);
    const units = new native.Uint16Array(1 + native.floor((length * 8 + 14) / 15));
    let held = 0;
    let count = 0;
    let at = 1;
    for (let i = 0; i < length; i++) {
      held = (held << 8) | bytes[i];
      count += 8;
      if (count >= 15) {
        count -= 15;
        units[at++] = 0x0800 + (held >>> count);
        held &= (1 << count) - 1;
      }
    }
    if (count > 0) units[at++] = 0x0800 + (held << (15 - count));
    units[0] = 0x0800 + (count > 0 ? 15 - count : 0);
    return native.decodeUtf16(utf16, units);
  }

  // Packed text back to bytes, by way of its UTF-8 form (three bytes a unit).
  function unpack(text) {
    const encoded = native.encodeUtf8(utf8, text);
    const units = native.typedArrayLength(encoded) / 3;
    const unit = (u) =>
      (((encoded[3 * u] & 0x0f) << 12) | ((encoded[3 * u + 1] & 0x3f) << 6) | (encoded[3 * u + 2] & 0x3f)) - 0x0800;
    const length = native.floor(((units - 1) * 15 - unit(0)) / 8);
    const bytes = new native.Uint8Array(length);
    let held = 0;
    let count = 0;
    let at = 0;
    for (let u = 1; u < units; u++) {
      held = (held << 15) | unit(u);
      count += 15;
      while (count >= 8 && at < length) {
        count -= 8;
        bytes[at++] = held >>> count;
        held &= (1 << count) - 1;
      }
    }
    return typedArrayBuffer(bytes)[0];
  }

  // The reply form: the call's text alone, or with its bytes beside it in a
  // record without a prototype; the shell answers with text ("+" or "-", then
  // "j" and JSON or "b" and packed bytes). A call the shell drops gets no text
  // (the engine answers undefined) and stays pending. The handlers return
  // nothing, so the promises `then` makes settle with nothing of the call.
  function sendWithReply(call) {
    const bytes = call.bytes;
    const sent = bytes !== undefined
      ? { __proto__: null, call: callText(call, undefined, undefined), bytes: pack(bytes) }
      : callText(call, call.json, '"application/json"');
    whenSettled(
      channel.post(channel.target, sent),
      (reply) => {
        settle(call, reply);
      },
      (reason) => {
        internals.runCallback(call.error, 'the message channel failed: ' + reason);
      },
    );
  }

  function settle(call, reply) {
    if (typeof reply !== 'string' || reply.length < 2) return;
    let value;
    try {
      value = reply[1] === 'b' ? unpack(native.slice(reply, 2)) : native.parse(native.slice(reply, 2));
    } catch (reason) {
      internals.runCallback(call.error, 'unreadable reply: ' + reason);
      return;
    }
    internals.runCallback(reply[0] === '+' ? call.callback : call.error, value);
  }

  const ownHeaders = { __proto__: null, 'content-type': 1, 'perch-callback': 1, 'perch-error': 1, 'perch-invoke-key': 1 };

  // The page's own headers (a Headers object, pairs, or a plain object), read
  // into a record without a prototype; the transport's headers always win.
  function headerRecord(given) {
    const record = { __proto__: null };
    const add = (name, value) => {
      const lower = native.toLowerCase(native.string(name));
      if (ownHeaders[lower] === 1) return;
      const text = native.string(value);
      record[lower] = record[lower] === undefined ? text : record[lower] + ', ' + text;
    };
    if (given === null || typeof given !== 'object') return record;
    if (isHeaders(given)) {
      native.headersForEach(given, (value, name) => add(name, value));
    } else if (native.isArray(given)) {
      for (let i = 0; i < given.length; i++) add(given[i][0], given[i][1]);
    } else {
      const names = native.keys(given);
      for (let i = 0; i < names.length; i++) add(names[i], given[names[i]]);
    }
    return record;
  }

  function sendByProtocol(call) {
    const headers = { __proto__: null };
    const given = native.keys(call.headers);
    for (let i = 0; i < given.length; i++) headers[given[i]] = call.headers[given[i]];
    headers['content-type'] = call.bytes !== undefined ? 'application/octet-stream' : 'application/json';
    headers['perch-callback'] = '' + call.callback;
    headers['perch-error'] = '' + call.error;
    headers['perch-invoke-key'] = invokeKey;
    const body = call.bytes !== undefined ? call.bytes : call.json === undefined ? '{}' : call.json;
    const url = ipcOrigin + '/' + native.encodeURIComponent(call.cmd);
    const init = { __proto__: null, method: 'POST', body, headers };
    whenSettled(
      native.fetch(window, url, init),
      (response) => {
        const status = native.headersGet(native.responseHeaders(response), 'Perch-Ipc-Response');
        if (status !== 'ok' && status !== 'error') {
          fallBack(call, new native.Error('the shell answered without a reply (HTTP ' + native.responseStatus(response) + ')'));
          return;
        }
        whenSettled(
          decode(response),
          (value) => internals.runCallback(status === 'ok' ? call.callback : call.error, value),
          (reason) => internals.runCallback(call.error, 'unreadable reply: ' + reason),
        );
      },
      (reason) => fallBack(call, reason),
    );
  }

  // A request that never reached the shell is sent again, once, by the message
  // channel, which then carries every later call of this document. The warning
  // waits for a microtask of its own: the console may run page code while it
  // formats `reason` (V8 asks Error.prepareStackTrace for its stack).
  function fallBack(call, reason) {
    native.queueMicrotask(window, () =>
      native.warn(native.console, 'Perch: the ipc protocol failed; this document now uses the message channel.', reason));
    useCustomProtocol = false;
    sendByMessage(call);
  }

  native.defineProperty(internals, 'postMessage', {
    __proto__: null,
    value: function postMessage(message) {
      const call = copyCall(message);
      if (useCustomProtocol && !controlledByServiceWorker()) sendByProtocol(call);
      else sendByMessage(call);
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
