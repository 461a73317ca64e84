// The folders of a test of the real engine: a private program folder with
// the given libraries copied from the build's program folder, and a machine
// without recorder disks for the disk plug-in; both through the engine's
// environment variables, which EngineFolders removes again.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lunoq::test {

class EngineFolders {
 public:
  // An empty list copies every plug-in and the libraries the plug-ins load.
  EngineFolders(const std::string& program, const std::string& data, std::vector<std::string> libraries = {}) {
    namespace fs = std::filesystem;
    if (libraries.empty()) {
      for (const auto& entry : fs::directory_iterator(LUNOQ_PROGRAM_FOLDER)) {
        const std::string name = entry.path().filename();
        const bool plugin = name.rfind("recplug_", 0) == 0 && entry.path().extension() == ".so";
        if (plugin || name == "avicore.so" || name == "avicore_special.so" || name == "asfcore.so" ||
            name == "recverify.so")
          libraries.push_back(name);
      }
    }
    for (const std::string& name : libraries) {
      fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + name, fs::path(program) / name);
      chmod((fs::path(program) / name).c_str(), 0755);
    }
    const fs::path block = fs::path(data) / "blockroot";
    fs::create_directories(block / "sys/block");
    fs::create_directories(block / "dev");
    std::ofstream(block / "mountinfo");
    setenv("LUNOQ_BLOCK_DEVICE_ROOT", block.c_str(), 1);
    setenv("LUNOQ_PROGRAM_DIR", program.c_str(), 1);
  }
  ~EngineFolders() {
    unsetenv("LUNOQ_PROGRAM_DIR");
    unsetenv("LUNOQ_BLOCK_DEVICE_ROOT");
  }
  EngineFolders(const EngineFolders&) = delete;
  EngineFolders& operator=(const EngineFolders&) = delete;
};

}  // namespace lunoq::test
