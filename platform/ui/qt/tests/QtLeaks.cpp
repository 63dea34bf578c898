// Qt's offscreen platform never frees its screen objects: a leak of Qt's,
// not ours, which the leak checker of the sanitizer builds is told to pass
// over in the programs that start Qt.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n";
}
