// objs.js without the objects: the same loop pushing a number.
var a = [];
for (var i = 0; i < 100000; i++) a.push(0);
print(a.length);
