// Reads keys of a settings file with a second parser, Python's configparser
// (interpolation off), so a test sees what another program would read.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lunoq::test {

// section/key -> value for the asked keys; a missing key is absent.
inline std::map<std::string, std::string> ReadIniWithPython(const std::string& path,
                                                            const std::vector<std::string>& keys) {
  std::string script =
      "import configparser,sys\n"
      "p=configparser.RawConfigParser(strict=False,interpolation=None)\n"
      "p.read(sys.argv[1],encoding='utf-8-sig')\n"
      "for a in sys.argv[2:]:\n"
      "  s,k=a.split('/',1)\n"
      "  v=p.get(s,k,fallback=None)\n"
      "  if v is not None: print(a+'='+v)\n";
  std::string command = "python3 -c \"" + script + "\" '" + path + "'";
  for (const std::string& k : keys) command += " '" + k + "'";
  std::map<std::string, std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    const size_t eq = l.find('=');
    if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  pclose(pipe);
  return out;
}

}  // namespace lunoq::test
