// The bridge's page API: invoke and its callback registry.
(function () {
  if (__PERCH_FREEZE_PROTOTYPE__) Object.freeze(Object.prototype);

  const internals = window.__PERCH_INTERNALS__;
  const callbacks = new Map();

  function randomId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    const id = randomId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        'Perch: no callback with id ' + id + '. This can happen when the page is reloaded while a native ' +
          'asynchronous operation is still running.',
      );
    }
  }

  // Calls wait here, in order, until the transport script has run.
  const queued = [];
  let retry = null;
  function send(message) {
    if (typeof internals.postMessage === 'function' && queued.length === 0) {
      internals.postMessage(message);
      return;
    }
    queued.push(message);
    if (retry !== null) return;
    retry = setInterval(() => {
      if (typeof internals.postMessage !== 'function') return;
      clearInterval(retry);
      retry = null;
      for (const waiting of queued.splice(0)) internals.postMessage(waiting);
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((reply) => {
        resolve(reply);
        callbacks.delete(error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        callbacks.delete(callback);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return __PERCH_PROTOCOL_URL__(protocol) + '/' + encodeURIComponent(filePath);
  }

  const members = { invoke, transformCallback, unregisterCallback, runCallback, callbacks, convertFileSrc };
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(internals, name, { value, writable: false, enumerable: false, configurable: false });
  }
  internals.plugins.path = { sep: __PERCH_PATH_SEP__, delimiter: __PERCH_PATH_DELIMITER__ };
})();
