#mode(ecma)
// A queued task: records its id and arguments below the session it runs in.
main(id, tag, n) {
    setstring(tag, "TASKS", id + ":" + n + ":" + typeof n);
}
