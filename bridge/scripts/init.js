// First of the bridge scripts: marks the document as running inside the shell
// and creates the bridge object the other scripts fill in.
(function () {
  Object.defineProperty(window, 'isPerch', {
    value: true,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  if (!window.__PERCH_INTERNALS__) {
    Object.defineProperty(window, '__PERCH_INTERNALS__', {
      value: { plugins: {} },
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
})();
