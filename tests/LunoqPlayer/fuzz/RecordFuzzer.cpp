// Texts and records that arrive from recordings and the command line:
// recorder file names, command lines, group records and narrow texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/GroupMerge.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string path = text.substr(0, text.find('\0'));
  GetRecorderFileName(path.c_str());
  IsAlarmRecordingName(path.c_str());

  std::vector<std::string> args;
  CSetting::SplitCommandLine(text, args);

  char field[64];
  lunoq::CopyToField(field, path);

  auto in = std::make_unique<AVFILEGroupItem_S>();
  std::memset(in.get(), 0, sizeof *in);
  std::memcpy(in.get(), data, size < sizeof *in ? size : sizeof *in);
  auto out = std::make_unique<ST_GroupInfo>();
  std::memset(out.get(), 0, sizeof *out);
  MergeGroupRecords(out.get(), in.get());
  return 0;
}
