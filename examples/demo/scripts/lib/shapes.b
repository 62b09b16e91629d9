// An included unit: it runs before the script that includes it.
function area(w, h) {
    return w * h;
}
