// First of the bridge scripts: marks the document as running inside the shell
// and creates the bridge object the other scripts fill in. Frames get none of
// it: the engine may run these scripts in every frame, and a framed page of
// another origin must not call with the top page's rights. Strict code with
// descriptors without a prototype, as in every bridge script: page code finds
// nothing of the bridge through `.caller`, and a getter the page put on
// Object.prototype changes no descriptor.
(function () {
  'use strict';
  if (window.top !== window) return;
  Object.defineProperty(window, 'isPerch', {
    __proto__: null,
    value: true,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  if (!window.__PERCH_INTERNALS__) {
    Object.defineProperty(window, '__PERCH_INTERNALS__', {
      __proto__: null,
      value: { plugins: {} },
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
})();
