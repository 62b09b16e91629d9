#mode(ecma)
// The request handler of the script-class tests: each path answers with
// what the classes report.
var p = HttpRequest.getUrlPath();
function answer(text) { HttpResponse.setContent("" + text); return 1; }
if (p == "/c/init")
    return answer(HttpRequest.init() + "|" + HttpRequest.isNewSession() + "|" +
                  HttpRequest.getSessionId() + "|" + HttpRequest.getSessionPath());
if (p == "/c/noinit")
    return answer("[" + HttpRequest.init(false) + "]" + HttpRequest.isNewSession() + "|" +
                  HttpRequest.getSessionPath(true) + "|" + HttpRequest.get("a"));
if (p == "/c/params") {
    HttpRequest.init(false);
    var c = HttpRequest.getCookies();
    return answer((c == null ? "null" : c.a + "," + c.b) + "|" + HttpRequest.getNum("n") + "|" +
                  HttpRequest.getNum("none") + "|" + HttpRequest.getText("t") + "|" +
                  HttpRequest.set("t", 7) + HttpRequest.get("t") + "|" + HttpRequest.get("zz"));
}
if (p == "/c/head") {
    HttpRequest.init(false, "GET /x?q=1&r=2 HTTP/1.1\r\nHost: h\r\n", "b=3");
    var a = HttpRequest.getUrlParam() + "|" + HttpRequest.get("q") + HttpRequest.get("r") +
            HttpRequest.get("b");
    HttpRequest.init(false, "GET /x HTTP/1.1\r\n");
    return answer(a + "|[" + HttpRequest.getUrlParam() + "]");
}
if (p == "/c/store") {
    var path = HttpRequest.init();
    HttpRequest.toStorage();
    HttpRequest.toStorage("sub");
    return answer(path);
}
if (p == "/c/read") {
    // Store paths are read below the bound session; ROOT jumps to the root.
    HttpRequest.init(false);
    return answer("[" + getstring("x", "ROOT") + "]|" + getstring("top", "") + "|" +
                  getstring("b", "sub.j.a") + "|" + getstring("plain", "sub") + "|[" +
                  getstring("plain", "") + "]");
}
if (p == "/c/sessions") {
    var sp = HttpRequest.init(false);
    var id = HttpRequest.getSessionId();
    var r = "" + HttpRequest.isValidSession(id) + "|" + HttpRequest.setSessionDialogId("d", "D7") +
            HttpRequest.getSessionDialogId("d") + "|" + HttpRequest.deleteSession(id) + "|" +
            HttpRequest.isValidSession(id) + "|[" + HttpRequest.activateSession(id) + "]|" +
            (HttpRequest.getSessionId(true) == id) + "|[" + HttpRequest.getSessionId() + "]|[" +
            HttpRequest.getSessionPath() + "]|" + HttpRequest.deleteSession("nope");
    return answer(r);
}
if (p == "/c/activate") {
    HttpRequest.init(false);
    return answer(HttpRequest.activateSession(HttpRequest.get("other")) + "|" +
                  HttpRequest.getSessionPath());
}
if (p == "/c/headers") {
    var r = HttpResponse.getContent() + "|" + HttpResponse.addHeaderLine("X-A: 1\r\n") +
            HttpResponse.addHeaderLine("no colon") + HttpResponse.addHeaderLine("X-B: 2\r\nX-C: 3") +
            HttpResponse.addHeaderLine("X-D: 4");
    if (HttpRequest.getUrlParam() == "replace=1") HttpResponse.setHeader("X-E: 5\r\n");
    r += "|" + HttpResponse.getHeader().length;
    HttpResponse.setMimetype("text/x-classes");
    return answer(r + "|" + HttpResponse.getMimetype());
}
if (p == "/c/alias") {
    HttpRequest.init(false);
    var dir = HttpRequest.get("dir");
    return answer("" + HttpRequest.setServerAlias("/al", dir) + "|" +
                  HttpRequest.getServerAlias("al") + "|" + HttpRequest.setServerAlias("/al", dir));
}
if (p == "/c/unalias")
    return answer("" + HttpRequest.deleteServerAlias("/al/") + "|[" + HttpRequest.getServerAlias("/al/") + "]");
if (p == "/c/reqprops")
    return answer(HttpRequest.getUrl() + "|" + HttpRequest.getSocketIP() + "|" +
                  HttpRequest.setUrlPath("/changed") + HttpRequest.getUrlPath());
if (p == "/w/push") {
    var a = WorkQueue.pushBackgroundTask("TASK", "bg", 42);
    var b = WorkQueue.pushMainTask("TASK", "main", "seven");
    return answer(a + "|" + b + "|[" + WorkQueue.pushMainTask("TASK") + "]|" +
                  WorkQueue.cancelTask(a) + "|" + typeof WorkQueue.sizeMainQueue() + "|" +
                  typeof WorkQueue.sizeBackgroundQueue());
}
if (p == "/w/exit") {
    // The main queue has one thread: the tasks behind the exiting one wait.
    // A task whose script is missing leaves its log line when it runs.
    logtracestate(true);
    WorkQueue.pushMainTask("MISSING_BEFORE", "x");
    WorkQueue.pushMainTask("TASK_EXIT", "exit");
    WorkQueue.pushMainTask("MISSING_MAIN", "x");
    WorkQueue.pushMainTask("TASK_FILE", "main");
    return answer("queued");
}
if (p == "/w/read")
    return answer(getstring("main", "TASKS") + "|" + getstring("bg", "TASKS"));
return 0;
