// Carries calls to the shell and their replies back. The invoke key lives in
// this closure only: no property, global or function source text exposes it.
//
// Page code may replace any built-in before it calls invoke, so everything
// used at call time is taken here, while no page script has run yet, and is
// called without looking anything up on a prototype again. The key itself
// only ever goes into a string handed to native code (the message channel) or
// into a header record without a prototype handed to the native fetch; no
// object that holds it reaches a page-replaceable function, getter or setter.
(function () {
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
    fromCharCode: String.fromCharCode,
    apply: uncurry(Function.prototype.apply),
    toLowerCase: uncurry(String.prototype.toLowerCase),
    startsWith: uncurry(String.prototype.startsWith),
    warn: uncurry(console.warn),
    console: console,
    Error: Error,
    Uint8Array: Uint8Array,
    uint8From: uncurry(Uint8Array.from),
    subarray: uncurry(TypedArrayPrototype.subarray),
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
  // or WebView2's web-message channel.
  const channel = (() => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.ipc) return { target: handlers.ipc, post: uncurry(handlers.ipc.postMessage) };
    if (window.chrome && window.chrome.webview) {
      return { target: window.chrome.webview, post: uncurry(window.chrome.webview.postMessage) };
    }
    return null;
  })();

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
      value: native.freeze({ postMessage: (text) => nativeChannel(text) }),
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }

  function base64(bytes) {
    let binary = '';
    const length = native.typedArrayLength(bytes);
    for (let i = 0; i < length; i += 0x8000) {
      binary += native.apply(native.fromCharCode, null, native.subarray(bytes, i, i + 0x8000));
    }
    return native.btoa(window, binary);
  }

  // A call id as the shell reads it: an unsigned 32-bit number.
  const id = (value) => '' + (value >>> 0);

  function sendByMessage(message) {
    const bytes = rawBytes(message.payload);
    const payload = bytes ? native.stringify(base64(bytes)) : native.stringify(message.payload, replacer);
    const options = native.stringify(message.options, replacer);
    // Written piece by piece from strings: the key is never a property of an
    // object that serialisation (toJSON, getters, replacers) could look at.
    const text =
      '{"cmd":' + native.stringify(native.string(message.cmd)) +
      ',"callback":' + id(message.callback) +
      ',"error":' + id(message.error) +
      (payload === undefined ? '' : ',"payload":' + payload) +
      ',"contentType":' + (bytes ? '"application/octet-stream"' : '"application/json"') +
      (options === undefined ? '' : ',"options":' + options) +
      ',"invokeKey":"' + invokeKey + '"}';
    nativeChannel(text);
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

  function sendByProtocol(message) {
    const bytes = rawBytes(message.payload);
    const headers = headerRecord(message.options && message.options.headers);
    headers['content-type'] = bytes ? 'application/octet-stream' : 'application/json';
    headers['perch-callback'] = id(message.callback);
    headers['perch-error'] = id(message.error);
    headers['perch-invoke-key'] = invokeKey;
    const body = bytes ? bytes : native.stringify(message.payload === undefined ? {} : message.payload, replacer);
    const url = ipcOrigin + '/' + native.encodeURIComponent(native.string(message.cmd));
    const init = { __proto__: null, method: 'POST', body, headers };
    native.then(
      native.fetch(window, url, init),
      (response) => {
        const status = native.headersGet(native.responseHeaders(response), 'Perch-Ipc-Response');
        if (status !== 'ok' && status !== 'error') {
          fallBack(message, new native.Error('the shell answered without a reply (HTTP ' + native.responseStatus(response) + ')'));
          return;
        }
        native.then(
          decode(response),
          (value) => internals.runCallback(status === 'ok' ? message.callback : message.error, value),
          (reason) => internals.runCallback(message.error, 'unreadable reply: ' + reason),
        );
      },
      (reason) => fallBack(message, reason),
    );
  }

  // A request that never reached the shell is sent again, once, by the message
  // channel, which then carries every later call of this document.
  function fallBack(message, reason) {
    native.warn(native.console, 'Perch: the ipc protocol failed; this document now uses the message channel.', reason);
    useCustomProtocol = false;
    sendByMessage(message);
  }

  native.defineProperty(internals, 'postMessage', {
    value: function postMessage(message) {
      if (useCustomProtocol && !controlledByServiceWorker()) sendByProtocol(message);
      else sendByMessage(message);
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
