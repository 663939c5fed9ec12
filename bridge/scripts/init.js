// First of the bridge scripts: marks the document as running inside the shell
// and creates the bridge object the other scripts fill in. Frames get none of
// it: the engine may run these scripts in every frame, and a framed page of
// another origin must not call with the top page's rights.
(function () {
  if (window.top !== window) return;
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
