// Injected into every page of every window before the page's own scripts:
// no built-in context menu except over fields that take text. It only
// cancels the default action and never stops the event, so a page can
// still offer a menu of its own.
(function () {
  "use strict";
  var textTypes = ["", "text", "search", "email", "url", "tel", "password", "number"];
  function takesText(target) {
    if (!(target instanceof Element)) return false;
    var found = target.closest("input, textarea, [contenteditable]");
    if (!found) return false;
    var tag = found.tagName.toLowerCase();
    if (tag === "input") {
      return textTypes.indexOf((found.getAttribute("type") || "").toLowerCase()) !== -1;
    }
    if (tag === "textarea") return true;
    return found.getAttribute("contenteditable") !== "false";
  }
  document.addEventListener(
    "contextmenu",
    function (event) {
      if (!takesText(event.target)) event.preventDefault();
    },
    true
  );
})();
