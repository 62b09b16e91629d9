#mode(ecma)
// One firing of the periodic timer.
setint("TICKS", "ROOT.TIMERTEST", getint("TICKS", "ROOT.TIMERTEST") + 1);
