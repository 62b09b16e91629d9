// A URL with "blocked" in it is cancelled; one with "report" also writes
// what the browser-window built-ins answer; "retitle" sets the window's
// title, "pickfolder" writes what the folder chooser answers, "copytext" and
// "copyhtml" put texts on the clipboard, "paste" writes the clipboard's text,
// "savefile" and "openfile" what the save dialog (for notes.txt) and the
// open dialog answer, both in PICK_START,
// "boxyesno", "boxokcancel" and "boxthree" write the message box's answer,
// "alertbox" shows an alert, "scripterror" calls a function that does not
// exist, "evalerror" evaluates a text that does, "beep" writes beep's answer.
// SHELL_SPLASH=close closes the splash at every navigation.
main(frame, url) {
  line = "NAVIGATE [" + frame + "] " + url;
  if (getenv("SHELL_SPLASH") == "close")
    closeSplash();
  if (url.indexOf("retitle") >= 0)
    setApplicationTitle("Retitled by script");
  if (url.indexOf("pickfolder") >= 0)
    line = line + " folder=[" + dirdialog("Pick a folder", getenv("PICK_START")) + "]";
  if (url.indexOf("copytext") >= 0)
    line = line + " copied=" + copytoclipboard("Grüße € 1");
  if (url.indexOf("copyhtml") >= 0)
    line = line + " copied=" + copytoclipboard("<b>fett</b>", "html");
  if (url.indexOf("paste") >= 0)
    line = line + " clip=[" + getclipboardtext() + "]";
  if (url.indexOf("savefile") >= 0)
    line = line + " file=[" + filedialog(false, "txt", "notes.txt", "Text files|*.txt|All files|*.*",
                                         getenv("PICK_START")) + "]";
  if (url.indexOf("openfile") >= 0)
    line = line + " file=[" + filedialog(true, "txt", "", "Text files|*.txt", getenv("PICK_START")) + "]";
  if (url.indexOf("boxyesno") >= 0)
    line = line + " answer=" + messagebox("Delete it?", 4 + 256);
  if (url.indexOf("boxokcancel") >= 0)
    line = line + " answer=" + messagebox("Go on?", 1 + 48);
  if (url.indexOf("boxthree") >= 0)
    line = line + " answer=" + messagebox("Save it?", 3 + 32);
  if (url.indexOf("alertbox") >= 0) {
    alert("Hello from the script");
    line = line + " alerted";
  }
  if (url.indexOf("scripterror") >= 0)
    noSuchFunction(1);
  if (url.indexOf("evalerror") >= 0)
    line = line + " evaluated=" + eval("noSuchEvalFunction(2);");
  if (url.indexOf("beep") >= 0)
    line = line + " beeped=" + beep(440, 10);
  if (url.indexOf("report") >= 0)
    line = line + " width=" + getwindowparam("", "WIDTH") + " height=" + getwindowparam("", "height") +
           " other=" + getwindowparam("", "depth") + " unknown=" + getwindowparam("nowhere", "width") +
           " inject=" + injectjs("", "document.title") + " save=" + saveframesource("", "src.html") +
           " browser=" + getstring("BROWSER", "ROOT.CATALOG.UI");
  writefile("hooks.txt", line + "\n", "a");
  return url.indexOf("blocked") >= 0;
}
