#mode(ecma)
// The one-shot timer's script.
setint("ONCE", "ROOT.TIMERTEST", getint("ONCE", "ROOT.TIMERTEST") + 1);
