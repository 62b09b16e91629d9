// A syntax error on line 3.
main() {
  x = );
}
