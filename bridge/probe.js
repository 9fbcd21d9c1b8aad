// The reachability probe: does the origin answer at all? One function for the three places that
// ask: the bridge's check (bridge/bridge.js), the launch page (dist/index.html) and the host's hidden
// page (browsing/reachability.cpp). The build puts the function (without these comment lines) in
// place of /*__QM_PROBE__*/ in the two page assets and into page/probe.h for the host. It asks for
// "/favicon.ico" of the origin with a time-stamped query, no-cors and not cached, and resolves with
// true on any answer (an error status or an opaque one included) and with false on a network
// failure or when `limit` milliseconds have passed. Where it runs, fetch, setTimeout, clearTimeout
// and AbortController are the engine's own; without an abort controller the limit cuts nothing off.
function probe(origin, stamp, limit) {
  var controller = typeof AbortController === "function" ? new AbortController() : null;
  var timer = setTimeout(function () {
    if (controller) controller.abort();
  }, limit);
  var init = { mode: "no-cors", cache: "no-store" };
  if (controller) init.signal = controller.signal;
  return fetch(origin + "/favicon.ico?qm-desktop-check=" + stamp, init).then(
    function () {
      clearTimeout(timer);
      return true;
    },
    function () {
      clearTimeout(timer);
      return false;
    }
  );
}
