// The browser plug-in's exports bound by name, the way a host loads
// webview.so: one pointer per PLUGIN_BROWSER_ function.
#pragma once

#include <dlfcn.h>

#include <string>

#include "PluginBrowser.h"

struct BrowserApi {
#define LUNOQ_BROWSER_API_MEMBER(name, result, params) result(*name) params = nullptr;
  LUNOQ_PLUGIN_BROWSER_EXPORTS(LUNOQ_BROWSER_API_MEMBER)
#undef LUNOQ_BROWSER_API_MEMBER

  void* module = nullptr;
  // Names of exports the library lacks, after a failed Load.
  std::string missing;

  // Loads the library and binds every export; false when it cannot be
  // loaded or lacks one of them. The library stays loaded for the process.
  bool Load(const std::string& path) {
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      missing = dlerror();
      return false;
    }
#define LUNOQ_BROWSER_API_BIND(name, result, params)               \
  name = reinterpret_cast<result(*) params>(dlsym(module, #name)); \
  if (!name) missing += std::string(missing.empty() ? "" : " ") + #name;
    LUNOQ_PLUGIN_BROWSER_EXPORTS(LUNOQ_BROWSER_API_BIND)
#undef LUNOQ_BROWSER_API_BIND
    return missing.empty();
  }
};
