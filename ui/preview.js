// Sample back end for a plain browser: not built yet. Answers that no Core is
// chosen, so the page boots to its first step; every other command fails.
(function () {
  "use strict";

  function invoke(cmd) {
    if (cmd === "app_info") return Promise.resolve({ version: "0.0.0", device_fingerprint: "", core: null });
    return Promise.reject("the preview back end is not built yet");
  }

  Object.defineProperty(window, "__OSTREL__", {
    value: Object.freeze({ core: Object.freeze({ invoke: invoke }) })
  });
})();
