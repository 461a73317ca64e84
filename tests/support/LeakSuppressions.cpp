// Linked into every program of the address-checking build (test programs and
// the system's own programs that tests start), see the top CMakeLists.txt.
//
// Memory that the system libraries below the output keep until the process
// ends is not ours to free, so the leak checker is told to pass over exactly
// those libraries (it still reports every leak of our own code):
// - SDL's subsystems, D-Bus (reached through SDL), fontconfig's cache and
//   Xlib keep their state in globals they never free (Qt's accessibility
//   bridge reaches D-Bus too);
// - the GL stack of the accelerated displayer: the vendor-neutral GLX layer
//   loads Mesa's GLX library, which loads the software driver and LLVM for
//   its shader compiler; they keep per-process state until exit.
//
// Mesa unloads its GLX library and its driver (and LLVM with them) when the
// last GL connection closes; the leak report at exit then cannot name the
// library that owned the memory ("<unknown module>") and no suppression can
// match it. Whether anything is left depends on whether the driver had to
// compile its shaders, that is on the user's shader cache: a fresh machine
// sees it, a warm one not. So a program that has the GL layer (it links the
// output library) keeps Mesa's libraries loaded for its whole life when a
// display is there. Programs without either load nothing.
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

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

namespace {
const bool g_keepGlLoaded = [] {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return false;
  if (!dlopen("libGLX.so.0", RTLD_NOW | RTLD_NOLOAD)) return false;
  for (const char* lib :
       {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libLLVM-15.so.1"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
  return true;
}();
}  // namespace
