main() {
  x = 1;
}
