// Memory that the system libraries below the output keep until the process
// ends (SDL's subsystems, D-Bus, fontconfig's cache, Mesa's drivers) is not
// ours to free; the leak checker is told to pass over it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libX11.so\n";
}

#include <dlfcn.h>

#include <initializer_list>

namespace {
// Mesa unloads its software driver (and LLVM with it) when the last GL
// connection closes, after which the leak report cannot name the library
// that owned the memory; keeping them loaded lets the suppressions match.
const bool g_keepDriversLoaded = [] {
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();
}  // namespace
