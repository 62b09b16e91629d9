// The update hook: records its call; a URL with "close" in it closes the
// window (a result other than 0).
main(frame, url) {
  writefile("hooks.txt", "AUTO_UPDATE [" + frame + "] " + url + "\n", "a");
  if (url.indexOf("close") >= 0)
    return 1;
  return 0;
}
