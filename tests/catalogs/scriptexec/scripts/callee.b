main(x, y) {
    alert("callee: " + x + " " + y);
    shared = "callee";
    return x + y;
}
