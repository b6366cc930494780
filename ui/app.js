// Start-up of the page until its state, polling and views are built: fill the
// declared texts, wire the sheet and show the frame with its static markup.
(function () {
  "use strict";

  var ZELK = window.ZELK;
  ZELK.i18n.apply();
  ZELK.kit.wireSheet();
  document.body.classList.remove("booting");
})();
