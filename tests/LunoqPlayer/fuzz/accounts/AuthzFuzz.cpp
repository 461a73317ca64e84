// Feeds arbitrary bytes to the reader of "authz.dat": every entry read must
// stay inside its record, and a reloaded save must give the same entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "LunoqPlayer/accounts/AuthPasswordList.h"
#include "support/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = lunoq::test::MakeFuzzScratchFolder("authz");
  const std::string path = dir + "/authz.dat";
  if (!lunoq::test::WriteFuzzInput(path, data, size)) return 0;

  CAuthPasswordList list(kDefaultAuthzScrambleKey);
  list.Load(path);
  if (static_cast<size_t>(list.GetCount()) > size / kAuthRecordBytes) abort();
  for (int i = 0; i < list.GetCount(); ++i)
    if (strnlen(list.GetAt(i)->text, sizeof list.GetAt(i)->text) >= sizeof list.GetAt(i)->text) abort();
  if (list.GetCount() > 0 && list.Save()) {
    CAuthPasswordList again(kDefaultAuthzScrambleKey);
    again.Load(path);
    if (again.GetCount() != list.GetCount()) abort();
    for (int i = 0; i < list.GetCount(); ++i)
      if (std::strcmp(again.GetAt(i)->text, list.GetAt(i)->text) != 0 || again.GetAt(i)->count != list.GetAt(i)->count)
        abort();
  }
  return 0;
}
