main() {
  writefile("hooks.txt", "ONCLOSE_BROWSER\n", "a");
  return getenv("SHELL_KEEP") == "onclose";
}
