// Carries calls to the shell and their replies back. The invoke key lives in
// this closure only: no property, global or function source text exposes it.
(function () {
  const invokeKey = __PERCH_INVOKE_KEY__;
  const ipcOrigin = __PERCH_IPC_ORIGIN__;
  const serializeKey = '__PERCH_TO_IPC__';
  const internals = window.__PERCH_INTERNALS__;
  let useCustomProtocol = true;

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && serializeKey in value) return value[serializeKey]();
    return value;
  }

  function rawBytes(payload) {
    if (payload instanceof ArrayBuffer) return new Uint8Array(payload);
    if (ArrayBuffer.isView(payload)) return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
    if (Array.isArray(payload)) return Uint8Array.from(payload);
    return null;
  }

  function decode(response) {
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) return response.json();
    if (type.startsWith('text/plain')) return response.text();
    return response.arrayBuffer();
  }

  function nativeChannel(text) {
    if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) {
      window.webkit.messageHandlers.ipc.postMessage(text);
    } else if (window.chrome && window.chrome.webview) {
      window.chrome.webview.postMessage(text);
    } else {
      throw new Error('no native message channel');
    }
  }

  if (!window.ipc) {
    Object.defineProperty(window, 'ipc', {
      value: Object.freeze({ postMessage: nativeChannel }),
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }

  function base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function sendByMessage(message) {
    const bytes = rawBytes(message.payload);
    const text = JSON.stringify(
      {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        payload: bytes ? base64(bytes) : message.payload,
        contentType: bytes ? 'application/octet-stream' : 'application/json',
        options: message.options,
        invokeKey,
      },
      replacer,
    );
    window.ipc.postMessage(text);
  }

  function sendByProtocol(message) {
    const bytes = rawBytes(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', bytes ? 'application/octet-stream' : 'application/json');
    headers.set('Perch-Callback', String(message.callback));
    headers.set('Perch-Error', String(message.error));
    headers.set('Perch-Invoke-Key', invokeKey);
    const body = bytes ? bytes : JSON.stringify(message.payload === undefined ? {} : message.payload, replacer);
    fetch(ipcOrigin + '/' + encodeURIComponent(message.cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const status = response.headers.get('Perch-Ipc-Response');
        if (status !== 'ok' && status !== 'error') {
          fallBack(message, new Error('the shell answered without a reply (HTTP ' + response.status + ')'));
          return;
        }
        decode(response).then(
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
    console.warn('Perch: the ipc protocol failed; this document now uses the message channel.', reason);
    useCustomProtocol = false;
    sendByMessage(message);
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function postMessage(message) {
      if (useCustomProtocol) sendByProtocol(message);
      else sendByMessage(message);
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
