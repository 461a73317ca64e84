// The function symbols a shared library defines, as nm -D lists them: what
// a plug-in really exports.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "support/CommandOutput.h"

namespace lunoq::test {

inline std::set<std::string> DefinedFunctions(const std::string& library) {
  std::set<std::string> names;
  const std::string out = CommandOutput("nm -D --defined-only '" + library + "' 2>/dev/null");
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    char address[64], type[8], name[256];
    if (std::sscanf(line.c_str(), "%63s %7s %255s", address, type, name) == 3 && (type[0] == 'T' || type[0] == 'W')) {
      names.insert(name);
    }
  }
  return names;
}

}  // namespace lunoq::test
