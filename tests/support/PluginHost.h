// A test host of a format plug-in: loads the library with dlopen, resolves
// all 34 AVFILE_ names into the harness's table, and points the plug-in's program
// folder (its "Player.ini") at a private folder first.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "recplug_common/AVFileExport.h"
#include "support/PluginHarness.h"
#include "support/TempDir.h"

namespace lunoq::test {

class PluginHost {
 public:
  // The folder must outlive the host: the plug-in reads "Player.ini" there.
  PluginHost(const std::string& file, const std::string& programDir) {
    setenv("LUNOQ_PROGRAM_DIR", programDir.c_str(), 1);
    std::ofstream(programDir + "LOG.INI") << "[LOG]\nLEVEL=1\n";
    const std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/" + file;
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
      m_error = dlerror();
      return;
    }
    for (const char* name : kAVFileExportNames) {
      if (!dlsym(m_module, name)) m_missing += std::string(name) + " ";
    }
#define LUNOQ_AVFILE_BIND(name, result, args) m_api.name = reinterpret_cast<name##_Fn>(dlsym(m_module, #name));
    LUNOQ_AVFILE_EXPORTS(LUNOQ_AVFILE_BIND)
#undef LUNOQ_AVFILE_BIND
  }
  ~PluginHost() {
    if (m_module) dlclose(m_module);
  }
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  bool Loaded() const { return m_module && m_missing.empty(); }
  const std::string& Error() const { return m_error; }
  const std::string& Missing() const { return m_missing; }
  const PluginApi& Api() const { return m_api; }

 private:
  void* m_module = nullptr;
  std::string m_error;
  std::string m_missing;
  PluginApi m_api;
};

}  // namespace lunoq::test
