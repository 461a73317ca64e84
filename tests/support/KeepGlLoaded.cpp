// Linked into the test programs that start the accelerated (OpenGL)
// displayer, next to LeakSuppressions.cpp. Mesa unloads its GLX library and
// its software driver (and LLVM with them) when the last GL connection
// closes; the leak report at exit then cannot name the library that owned
// the memory ("<unknown module>") and no suppression can match it. Keeping
// them loaded for the life of the process lets the suppressions match.
// Without a display no GL connection is made and nothing is loaded.
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace {
const bool g_keepGlLoaded = [] {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return false;
  for (const char* lib :
       {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();
}  // namespace
