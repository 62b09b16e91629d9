// Method calls on objects: a counter object whose methods read and write
// its members, called two million times.
function Counter(step) {
  this.value = 0;
  this.step = step;
}
Counter.prototype.add = function (n) { this.value = (this.value + n * this.step) % 1000003; return this; };
Counter.prototype.get = function () { return this.value; };
var c = new Counter(3);
var total = 0;
for (var i = 0; i < 1000000; i++) {
  c.add(i);
  total = (total + c.get()) % 1000003;
}
print("methods " + c.get() + " " + total);
