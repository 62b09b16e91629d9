try {
  nope();
} catch (e) {
  alert("caught");
}
nope();
