// Feeds arbitrary bytes to the registry store as its file, then reads and
// changes it: a damaged store must give clear failures, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Registry.h"
#include "support/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = lunoq::test::MakeFuzzScratchFolder("registry") + "/registry";
  if (!lunoq::test::WriteFuzzInput(path, data, size)) return 0;

  lunoq::Registry store(path);
  std::vector<lunoq::RegValue> values;
  store.EnumValues(L"Software\\Marvane", &values);
  for (const auto& v : values) {
    lunoq::RegValue copy;
    store.GetValue(L"Software\\Marvane", v.name, &copy);
    lunoq::RegBytesText(v.data);
  }
  store.SubKeys(L"");
  store.KeyExists(L"Software\\Marvane\\Auth");
  const uint8_t one[4] = {1, 0, 0, 0};
  if (store.SetValue(L"Software\\Marvane\\Auth", L"Authentication", lunoq::kRegSz, one, sizeof one)) {
    lunoq::RegValue v;
    if (!store.GetValue(L"Software\\Marvane\\Auth", L"Authentication", &v) || v.data.size() != 4) abort();
  }
  store.DeleteKeyTree(L"Software");
  return 0;
}
