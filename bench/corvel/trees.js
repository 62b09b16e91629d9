// Object trees: building binary trees of depth 16 and walking them.
function make(depth) {
  if (depth == 0) return { left: null, right: null, v: 1 };
  return { left: make(depth - 1), right: make(depth - 1), v: depth };
}
function sum(node) {
  if (node.left == null) return node.v;
  return node.v + sum(node.left) + sum(node.right);
}
var total = 0;
for (var round = 0; round < 4; round++) total = total + sum(make(16));
print("trees " + total);
