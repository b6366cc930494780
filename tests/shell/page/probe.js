// Records what the window's policy refuses, for the window test to read.
(function () {
  'use strict';
  window.probe = { loaded: true, violations: [] };
  document.addEventListener('securitypolicyviolation', function (event) {
    window.probe.violations.push(event.violatedDirective);
  });
  document.getElementById('status').textContent = 'probe ready';
})();
