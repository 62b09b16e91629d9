main() {
  writefile("hooks.txt", "APP " + getstring("EVENT", "") + "\n", "a");
  return getenv("SHELL_KEEP") == "app";
}
