// Decisions chart: not drawn yet. Kept so that the document's four scripts load.
(function () {
  "use strict";
})();
