// Feeds arbitrary bytes to the folder log as a recorder folder's
// "reclog.bin": the load, the folder registration and every look-up of the
// numbered recordings beside it (empty files, so that a file still being
// recorded meets the repair path without changing a real recording).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "FuzzSetup.h"
#include "datcore/RecFolderLog.h"
#include "support/FuzzScratch.h"

namespace {
std::string g_folder;
constexpr int kFilesBeside = 4;
constexpr int kLookUps = 8;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = lunoq::fuzz::QuietProgramDir() + "recorder/";
  std::filesystem::create_directories(g_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int i = 0; i < kFilesBeside; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.dat", i);
    std::ofstream(g_folder + name, std::ios::binary | std::ios::trunc);
  }
  if (!lunoq::test::WriteFuzzInput(g_folder + CRecFolderLog::kFileName, data, size)) return 0;
  CRecFolderLog log;
  log.RegisterFolder(g_folder);
  log.Load(g_folder + CRecFolderLog::kFileName);
  const RecIndexHeader header = log.LastHeader();
  uint64_t sum = header.fileNum;
  for (int i = 0; i < kLookUps; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.dat", i);
    const std::string path = g_folder + name;
    RecLogRecord record{};
    if (log.LookUp(path, &record)) {
      sum += record.channel + record.start + record.end + IsAlarmRecordType(record.typeMask);
      if (record.start >= record.end) __builtin_trap();  // a usable record spans time
    }
    sum += log.HasAnyRecord(path) + log.IsFolderRegistered(path) + log.IsLogFolder(path);
  }
  return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
