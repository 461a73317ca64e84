// Writes seeds for fuzz_reclogreaders with our log writers, each behind the
// five bytes that choose the reader, its file name and the day.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datcore/LunoqLog.h"
#include "tools/DatWriter.h"

using namespace lunoq::datgen;

namespace {

// choice: the index into the target's reader table; oneDay adds the day 2023-09-15.
bool Seed(const std::string& log, int choice, bool oneDay, const std::string& out) {
  // The whole log is copied as raw bytes, so the reader under test gets exactly what our writer
  // produced. Binary mode keeps line ends untouched on platforms that would translate them.
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first byte carries the choice in its low bits and the one-day switch in bit 7: choice 4
  // with oneDay gives 0x84. The year is stored as an offset from 1970, here 53. The cast is needed
  // because braces refuse an implicit narrowing from int to char.
  const char head[5] = {static_cast<char>(choice | (oneDay ? 0x80 : 0)), static_cast<char>(2023 - 1970), 0, 9, 15};
  std::ofstream file(out, std::ios::binary);
  file.write(head, sizeof head);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in its fail state through both writes, so this test answers
  // for the open as well.
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_reclogreaders CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  // 1694773230 is 10:20:30 UTC on 2023-09-15, the day that Seed puts into the head. The LL suffix
  // forces 64-bit arithmetic, since the microseconds do not fit in 32 bits.
  const lunoq::SystemTime day = lunoq::MicrosToUtc(1694773230LL * 1000000);
  // Exactly one day later, so each log also holds a record that lies off the day named by the
  // one-day seeds.
  const lunoq::SystemTime other = lunoq::MicrosToUtc(1694773230LL * 1000000 + 86400LL * 1000000);
  const std::string text = dir + "seed-text.tmp", b3512 = dir + "seed-3512.tmp";
  const std::string alarm = dir + "seed-alarm.tmp", operate = dir + "seed-operate.tmp";
  // The chain stops at the first writer that fails. ok then stays false, and the loop below writes
  // no seeds from a partial set of logs.
  bool ok = WriteTextLog(text, {{day, "IO_IN_1 alarm start"},
                                {day, "IO_IN_1 alarm end"},
                                {day, "system start"},
                                {day, "admin-Login"},
                                {other, "ignored", false}}) &&
            Write3512Log(b3512, {{day, CLunoq3512Log::kTypeAlarm, 0x0103},
                                 {day, CLunoq3512Log::kTypeOperation, 24},
                                 {other, CLunoq3512Log::kTypeSystem, 2}}) &&
            Write3515AlarmLog(alarm, {{day, 1, 2}, {other, 7, 0}}) &&
            Write3515OperateLog(operate, {{day, 1, 0}, {other, 3, 0}});
  // The choices: 0 and 1 the text logs, 3 the 48-byte records, 4 and 5 the alarm and operate logs.
  for (bool oneDay : {false, true}) {
    const std::string d = oneDay ? "-day" : "";
    ok = ok && Seed(text, 0, oneDay, dir + "logs-guilog" + d + ".bin") &&
         Seed(text, 1, oneDay, dir + "logs-operate" + d + ".bin") &&
         Seed(b3512, 3, oneDay, dir + "logs-3512" + d + ".bin") &&
         Seed(alarm, 4, oneDay, dir + "logs-alarm" + d + ".bin") &&
         Seed(operate, 5, oneDay, dir + "logs-operatebin" + d + ".bin");
  }
  // The logs were written into the corpus folder itself, so they are removed whether or not the
  // seeds succeeded. Otherwise the fuzzer would take them as inputs without the five-byte head.
  for (const std::string& tmp : {text, b3512, alarm, operate}) std::remove(tmp.c_str());
  if (!ok) std::fprintf(stderr, "seed_reclogreaders: cannot write the seeds\n");
  // Exit code 1 means a failed write, while 2 is kept for a wrong command line.
  return ok ? 0 : 1;
}
