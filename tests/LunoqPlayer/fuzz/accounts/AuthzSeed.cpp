// Writes "authz.dat" files made by the list's own writer as fuzzing seeds.
#include <cstring>
#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "LunoqPlayer/accounts/AuthPasswordList.h"

// Fills one password list for each set of texts and saves it as seed-authz-0, -1 and so on in the
// folder given. Save takes no path, so the Load before it is the call that names the file.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* sets[][3] = {{"1234", nullptr, nullptr},
                           {"first",
                            "s\xC3\xA9"
                            "cond",
                            "12345678901234567890123456789012345"},
                           {"", nullptr, nullptr}};
  int n = 0;
  for (const auto& set : sets) {
    CAuthPasswordList list(kDefaultAuthzScrambleKey);
    list.Load(std::string(argv[1]) + "/seed-authz-" + std::to_string(n++));
    for (const char* text : set) {
      if (!text) continue;
      ST_AuthPasswordEntry e;
      std::memset(&e, 0, sizeof e);
      // The zeroed entry and the bound one short of the field keep the text terminated, even if it
      // is cut.
      std::strncpy(e.text, text, sizeof e.text - 1);
      list.Add(e);
      list.Add(e);
    }
    list.Save();
  }
  return 0;
}
