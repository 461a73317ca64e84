// Writes seeds for the ASF fuzz targets with asfcore: short .264 recordings
// with and without password check data, audio and side data.
#include <cstdio>
#include <string>

#include "recplug_asf/AsfFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  lunoq::test::AsfSpec clear;
  clear.seconds = 1;
  clear.fps = 5;
  clear.gop = 2;
  lunoq::test::AsfSpec locked = clear;
  locked.password = "secret";
  lunoq::test::AsfSpec bare = clear;
  bare.audio = bare.sideData = false;
  bare.privateLength = 0;
  std::string error;
  const bool ok = lunoq::test::WriteAsfRecording(dir + "seed-clear.264", clear, nullptr, &error) &&
                  lunoq::test::WriteAsfRecording(dir + "seed-locked.264", locked, nullptr, &error) &&
                  lunoq::test::WriteAsfRecording(dir + "seed-bare.264", bare, nullptr, &error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok ? 0 : 1;
}
