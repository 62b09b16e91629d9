#mode(ecma)
// A queued task that ends the program: it notes that it ran, asks for the
// exit and then queues one more task on the background queue, whose free
// thread would take it at once.
main(id, tag) {
    writefile("exit.txt", id);
    exitapp();
    writefile("pushed.txt", WorkQueue.pushBackgroundTask("MISSING_BG", "x"));
}
