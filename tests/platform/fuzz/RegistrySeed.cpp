// Writes registry store files made by the store itself as fuzzing seeds.
#include <cstdio>
#include <string>

#include "platform/Registry.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string path = std::string(argv[1]) + "/seed-registry";
  // A leftover file would be loaded by the store and its old records would end up in the seed.
  std::remove(path.c_str());
  lunoq::Registry store(path);
  auto text = lunoq::RegTextBytes(L"pbkdf2-sha256$1000$AAAA$BBBB", false);
  store.SetValue(L"Software\\Marvane\\", L"admin", lunoq::kRegSz, text.data(), text.size());
  auto odd = lunoq::RegTextBytes(L"tab\tline\n%", true);
  // Tab, newline and percent in name and data put escaped fields into the seed.
  store.SetValue(L"Software\\Marvane\\", L"odd\tname", lunoq::kRegSz, odd.data(), odd.size());
  const unsigned char one[4] = {1, 0, 0, 0};
  store.SetValue(L"Software\\Marvane\\Auth", L"Authentication", lunoq::kRegSz, one, sizeof one);
  // Adds a nested key that holds no values.
  store.CreateKey(L"Software\\Empty\\Key");
  return 0;
}
