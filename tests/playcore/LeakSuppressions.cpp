// Memory that the system libraries below the output library keep until the
// process ends (SDL's subsystems, D-Bus) is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libX11.so\n";
}
