#mode(ecma)
// The request handler of the timer tests: starts and kills timers and
// reports how often their scripts ran.
var p = HttpRequest.getUrlPath();
function answer(text) { HttpResponse.setContent("" + text); return 1; }
if (p == "/t/start")
    return answer("" + setTimer(10, "TICK") + "|" + setTimer(300, "ONCE", true) + "|" +
                  setTimer(100, "", true));
if (p == "/t/counts")
    return answer("" + getint("TICKS", "ROOT.TIMERTEST") + "|" + getint("ONCE", "ROOT.TIMERTEST"));
if (p == "/t/kill") {
    HttpRequest.init(false);
    return answer(killTimer(HttpRequest.getNum("id")));
}
if (p == "/t/bad")
    return answer("" + setTimer(100) + "|" + killTimer(0) + "|" + killTimer(-1));
return answer("?");
