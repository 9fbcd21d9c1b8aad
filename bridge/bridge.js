(function () {
  "use strict";
  var CFG = /*__QM_CONFIG__*/ {};
})();
