// Linked into every test program that starts the output library. Memory that
// the system libraries below the output keep until the process ends is not
// ours to free, so the leak checker is told to pass over exactly those
// libraries (it still reports every leak of our own code):
// - SDL's subsystems, D-Bus (reached through SDL), fontconfig's cache and
//   Xlib keep their state in globals they never free;
// - the GL stack of the accelerated displayer: the vendor-neutral GLX layer
//   loads Mesa's GLX library, which loads the software driver and LLVM for
//   its shader compiler; they keep per-process state until exit. Programs
//   that start that displayer also link KeepGlLoaded.cpp, so that the leak
//   report can still name these libraries.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libX11.so\n"
         "leak:libGLX.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n";
}
