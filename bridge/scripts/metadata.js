// Which window and web view this document belongs to, and how the page
// reaches the bridge (directly: no isolation frame in between).
(function () {
  'use strict';
  if (window.top !== window) return;  // the bridge lives in the top frame only
  const internals = window.__PERCH_INTERNALS__;
  Object.defineProperty(internals, 'metadata', {
    __proto__: null,
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __PERCH_WINDOW_LABEL__ }),
      currentWebview: Object.freeze({ windowLabel: __PERCH_WINDOW_LABEL__, label: __PERCH_WEBVIEW_LABEL__ }),
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__PERCH_ACCESS_PATTERN__', {
    __proto__: null,
    value: Object.freeze(__PERCH_PATTERN__),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
