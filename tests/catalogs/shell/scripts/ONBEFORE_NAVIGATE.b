// A URL with "blocked" in it is cancelled; one with "report" also writes
// what the browser-window built-ins answer.
main(frame, url) {
  line = "NAVIGATE [" + frame + "] " + url;
  if (url.indexOf("report") >= 0)
    line = line + " width=" + getwindowparam("", "WIDTH") + " height=" + getwindowparam("", "height") +
           " other=" + getwindowparam("", "depth") + " unknown=" + getwindowparam("nowhere", "width") +
           " inject=" + injectjs("", "document.title") + " save=" + saveframesource("", "src.html") +
           " browser=" + getstring("BROWSER", "ROOT.CATALOG.UI");
  writefile("hooks.txt", line + "\n", "a");
  return url.indexOf("blocked") >= 0;
}
