// Feeds arbitrary bytes to the recorder log readers. The first byte chooses
// the reader and its file name (the text logs and the binary "Alarm_" and
// "Operate_" logs are told apart by name) and whether one day or the whole
// file is read; the next four give that day; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSetup.h"
#include "datcore/LunoqLog.h"
#include "support/FuzzScratch.h"

namespace {

std::string g_folder;

struct Choice {
  const char* name;
  int reader;  // 0 text, 1 binary 48-byte records, 2 binary alarm and operate logs
};
constexpr Choice kChoices[] = {{"guilog1.txt", 0}, {"operate1.txt", 0},       {"other.txt", 0},
                               {"log.bin", 1},     {"Alarm_20230915.bin", 2}, {"Operate_20230915.bin", 2},
                               {"log3515.bin", 2}};

void Count(const AVFILEEventItem_S* item, intptr_t user) {
  auto* sum = reinterpret_cast<uint64_t*>(user);
  *sum += static_cast<uint64_t>(item->nKind) + item->nCode + item->nState + item->stTime.wYear;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = lunoq::fuzz::QuietProgramDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const Choice& choice = kChoices[(data[0] & 0x7F) % (sizeof kChoices / sizeof kChoices[0])];
  const bool oneDay = (data[0] & 0x80) != 0;
  const int year = 1970 + data[1] + (data[2] & 1) * 256;
  const int month = data[3] % 14;  // 12 and two bad ones
  const int day = data[4] % 33;
  const std::string path = g_folder + choice.name;
  if (!lunoq::test::WriteFuzzInput(path, data + 5, size - 5)) return 0;
  std::unique_ptr<CLunoqLogBase> log;
  if (choice.reader == 0) log = std::make_unique<CLunoqDatLog>();
  else if (choice.reader == 1) log = std::make_unique<CLunoq3512Log>();
  else log = std::make_unique<CLunoq3515Log>();
  uint64_t sum = 0;
  log->SetCallback(&Count, reinterpret_cast<intptr_t>(&sum));
  if (oneDay) log->ParseDay(path.c_str(), year, month, day);
  else log->Parse(path.c_str());
  return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
