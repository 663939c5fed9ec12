// The bridge's page API: invoke and its callback registry. Like the transport,
// it takes the built-ins it uses at call time now, before any page script runs.
(function () {
  'use strict';
  if (window.top !== window) return;  // the bridge lives in the top frame only
  if (__PERCH_FREEZE_PROTOTYPE__) Object.freeze(Object.prototype);

  const internals = window.__PERCH_INTERNALS__;
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const native = {
    Promise: Promise,
    Uint32Array: Uint32Array,
    getRandomValues: uncurry(Crypto.prototype.getRandomValues),
    crypto: window.crypto,
    mapGet: uncurry(Map.prototype.get),
    mapSet: uncurry(Map.prototype.set),
    mapDelete: uncurry(Map.prototype.delete),
    setInterval: uncurry(window.setInterval),
    clearInterval: uncurry(window.clearInterval),
    warn: uncurry(console.warn),
    console: console,
    encodeURIComponent: encodeURIComponent,
    defineProperty: Object.defineProperty,
    keys: Object.keys,
  };
  const callbacks = new Map();

  function randomId() {
    return native.getRandomValues(native.crypto, new native.Uint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    const id = randomId();
    native.mapSet(callbacks, id, (data) => {
      if (once) native.mapDelete(callbacks, id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    native.mapDelete(callbacks, id);
  }

  function runCallback(id, data) {
    const callback = native.mapGet(callbacks, id);
    if (callback) {
      callback(data);
    } else {
      native.warn(
        native.console,
        'Perch: no callback with id ' + id + '. This can happen when the page is reloaded while a native ' +
          'asynchronous operation is still running.',
      );
    }
  }

  // Calls wait here, in order, until the transport script has run.
  const queued = [];
  let sent = 0;
  let retry = null;
  function send(message) {
    if (typeof internals.postMessage === 'function' && sent === queued.length) {
      internals.postMessage(message);
      return;
    }
    queued[queued.length] = message;
    if (retry !== null) return;
    retry = native.setInterval(window, () => {
      if (typeof internals.postMessage !== 'function') return;
      native.clearInterval(window, retry);
      retry = null;
      while (sent < queued.length) internals.postMessage(queued[sent++]);
      queued.length = 0;
      sent = 0;
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new native.Promise((resolve, reject) => {
      const callback = transformCallback((reply) => {
        resolve(reply);
        native.mapDelete(callbacks, error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        native.mapDelete(callbacks, callback);
      }, true);
      // A call the transport cannot copy is refused with the copy's error and
      // leaves nothing behind.
      try {
        send({ cmd, callback, error, payload, options });
      } catch (reason) {
        native.mapDelete(callbacks, callback);
        native.mapDelete(callbacks, error);
        throw reason;
      }
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return __PERCH_PROTOCOL_URL__(protocol) + '/' + native.encodeURIComponent(filePath);
  }

  const members = { invoke, transformCallback, unregisterCallback, runCallback, callbacks, convertFileSrc };
  const names = native.keys(members);
  for (let i = 0; i < names.length; i++) {
    native.defineProperty(internals, names[i],
      { __proto__: null, value: members[names[i]], writable: false, enumerable: false, configurable: false });
  }
  internals.plugins.path = { sep: __PERCH_PATH_SEP__, delimiter: __PERCH_PATH_DELIMITER__ };
})();
