// SIGTERM and SIGINT sent to the program while a script runs: the run goes
// on to its end.
alert("before");
shellexecuteexblocking("/bin/sh", "-c \"kill -TERM $PPID; kill -INT $PPID\"", "", 0);
alert("after");
