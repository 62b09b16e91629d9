#mode(ecma)
// A queued task that leaves a file named by its tag.
main(id, tag) {
    writefile(tag + ".txt", id);
}
