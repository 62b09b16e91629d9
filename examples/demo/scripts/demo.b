// The Corvel demo: ./build.sh run, or
//   Varnel --catalog=examples/demo --scriptexec=demo
// Command-line runs use the full ECMA mode: top-level statements, hoisted
// functions, let and const. Each alert writes one line.
#include "lib/shapes.b"

alert("Corvel" + corvelversion());

// Functions and closures.
function fib(n) {
    let a = 0, b = 1;
    for (let i = 0; i < n; i++) {
        let t = a + b;
        a = b;
        b = t;
    }
    return a;
}
alert("fib(20) = " + fib(20));
function counter() {
    var count = 0;
    return function () { count = count + 1; return count; };
}
const next = counter();
next();
next();
alert("a closure counted to " + next());

// Objects and arrays, for-in and counted loops.
const room = { name: "Studio", width: 4, depth: 5 };
alert(room.name + ": " + area(room.width, room.depth) + " square metres");
let keys = "";
for (let k in room) keys = keys + k + " ";
alert("keys: " + keys);
const primes = [2, 3, 5, 7, 11];
let sum = 0;
for (let i = 0; i < 5; i++) sum += primes[i];
alert("sum of the first five primes: " + sum);

// Exceptions, switch and text templates.
try {
    throw "out of stock";
} catch (e) {
    alert("caught: " + e);
} finally {
    alert("finally runs too");
}
function sizeName(n) {
    switch (n) {
    case 1: return "small";
    case 2: return "medium";
    default: return "large";
    }
}
alert("size 2 is " + sizeName(2) + ", size 9 is " + sizeName(9));
const item = "chair";
alert(<<END
A text template: one $item costs $(area(3, 5)) euros.
END);

// The echo buffer, and another script run with arguments.
echo "collected ", "in the ", "echo buffer";
alert(echoBuffer());
alert("price.b says: " + scriptexec("price", 120, 19));
