/*
 * Reads and rewrites ini files as lists of lines. Every call loads the file through ReadLines, and
 * SectionOf and KeyValueOf classify its lines, header test first. Lookup serves the string and
 * integer readers, which fall back to the default when it finds nothing. WriteString builds a new
 * list of lines from the old one and replaces the file with it. The wide forms convert their
 * arguments to UTF-8 and share the same code.
 */
#include "ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "AtomicFile.h"
#include "Codepage.h"
#include "Path.h"

namespace lunoq::profile {

namespace {

// Profile files are small; a bigger file is not one of ours and is not read.
constexpr size_t kMaxProfileBytes = 16 * 1024 * 1024;

// Held over the whole read, change and replace of a file. Without it, two threads could start from
// the same old text and the later one would undo the other's change.
std::mutex g_writeMutex;

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view StripQuotes(std::string_view s) {
  // The size test keeps a lone quote from matching itself. Blanks inside the quotes survive,
  // because trimming is done before: " a " in quotes keeps both blanks.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(NormalizePath(path), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff len = in.tellg();
  // The size is checked before memory is reserved for the content.
  if (len < 0 || static_cast<uint64_t>(len) > kMaxProfileBytes) return false;
  in.seekg(0);
  std::string data(static_cast<size_t>(len), '\0');
  in.read(data.data(), len);
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  size_t start = 0;
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    size_t end = nl == std::string::npos ? data.size() : nl;
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    // Steps over the newline, so a final line end adds no empty line: "a\r\nb\r\n" gives "a" and
    // "b". Without a newline, start passes the end and the loop stops.
    start = end + 1;
  }
  return true;
}

// A section header "[name]" gives its trimmed name.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored: "[ Net ] x" gives "Net". The result points into the line,
  // which must outlive it.
  return Trim(t.substr(1, close - 1));
}

// "key=value" gives the trimmed key and the value (trimmed, quotes stripped).
bool KeyValueOf(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return false;
  // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = StripQuotes(Trim(t.substr(eq + 1)));
  return true;
}

// An empty result means that the file, section or key is missing; a key with nothing after "="
// gives an empty string instead, and the string readers then do not use the default.
std::optional<std::string> Lookup(std::string_view section, std::string_view key, const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return std::nullopt;
  bool inSection = false, seenSection = false;
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) {
      if (inSection) return std::nullopt;  // only the first section of that name counts
      inSection = !seenSection && EqualsNoCase(*name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    std::string_view k, v;
    if (inSection && KeyValueOf(line, &k, &v) && EqualsNoCase(k, key)) return std::string(v);
  }
  return std::nullopt;
}

template <typename Ch>
size_t CopyOut(std::basic_string_view<Ch> text, Ch* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  // One place is kept for the terminator: "hello" into size 4 gives "hel" and returns 3.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(Ch));
  buffer[n] = Ch{};
  return n;
}

// Only defaults lose their trailing spaces here; stored values were trimmed when their line was
// parsed.
std::string DefaultOf(const char* defaultText) {
  std::string def = defaultText ? defaultText : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();
  return def;
}

int ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace

size_t GetString(const char* section, const char* key, const char* defaultText, char* buffer, size_t size,
                 const std::string& path) {
  if (!buffer || size == 0) return 0;
  std::optional<std::string> value;
  if (section && key) value = Lookup(section, key, path);
  std::string text = value ? *value : DefaultOf(defaultText);
  // The character type is named because it cannot be deduced from a std::string argument.
  return CopyOut<char>(text, buffer, size);
}

size_t GetString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText, wchar_t* buffer, size_t size,
                 const std::wstring& path) {
  if (!buffer || size == 0) return 0;
  std::optional<std::string> value;
  if (section && key) value = Lookup(WideToUtf8(section), WideToUtf8(key), WideToUtf8(path));
  // The default stays wide and is not passed through UTF-8, so its blanks are removed here and not
  // by DefaultOf.
  std::wstring text = value ? Utf8ToWide(*value) : std::wstring(defaultText ? defaultText : L"");
  if (!value)
    while (!text.empty() && text.back() == L' ') text.pop_back();
  return CopyOut<wchar_t>(text, buffer, size);
}

std::string GetString(const std::string& section, const std::string& key, const std::string& defaultText,
                      const std::string& path) {
  std::optional<std::string> value = Lookup(section, key, path);
  return value ? *value : DefaultOf(defaultText.c_str());
}

int GetInt(const char* section, const char* key, int defaultValue, const std::string& path) {
  if (!section || !key) return defaultValue;
  std::optional<std::string> value = Lookup(section, key, path);
  if (!value || value->empty()) return defaultValue;
  return ParseInt(*value);
}

int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue, const std::wstring& path) {
  if (!section || !key) return defaultValue;
  std::string s = WideToUtf8(section), k = WideToUtf8(key);
  return GetInt(s.c_str(), k.c_str(), defaultValue, WideToUtf8(path));
}

// Copies the lines one by one into out, changing only the first section of that name, and then
// writes the whole file again. This happens even when there was nothing to remove.
bool WriteString(const char* section, const char* key, const char* value, const std::string& path,
                 unsigned newFileMode) {
  if (!section) return false;
  std::lock_guard<std::mutex> guard(g_writeMutex);
  const std::string file = NormalizePath(path);
  std::vector<std::string> lines;
  ReadLines(file, &lines);

  std::vector<std::string> out;
  bool inSection = false, sectionFound = false, keyDone = false;
  // A new key goes at the end of its section, before the blank lines that close it.
  auto addKeyToSection = [&] {
    if (keyDone || !key || !value) return;
    // With "[Net]", "host=a" and an empty line in out, at goes from 3 to 2 and the new key lands
    // right after "host=a". The header is not blank, so the search cannot leave the section.
    size_t at = out.size();
    while (at > 0 && Trim(out[at - 1]).empty()) --at;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + value);
    keyDone = true;
  };
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) {
      // Must run before the next header is added to out, while out still ends with the lines of
      // the wanted section.
      if (inSection) addKeyToSection();
      inSection = !sectionFound && EqualsNoCase(*name, section);
      if (inSection) {
        sectionFound = true;
        if (!key) continue;  // removing the whole section: its header goes too
      }
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (!key) continue;
      std::string_view k, v;
      if (!keyDone && KeyValueOf(line, &k, &v) && EqualsNoCase(k, key)) {
        // The key keeps the spelling of the file. A null value writes no line, and keyDone then
        // keeps the key from being added again; later duplicates are copied unchanged.
        if (value) out.push_back(std::string(k) + "=" + value);
        keyDone = true;
        continue;
      }
    }
    out.push_back(line);
  }
  // Needed when the wanted section is the last one, since no further header follows to trigger the
  // insertion.
  if (inSection) addKeyToSection();
  if (!sectionFound && key && value) {
    out.push_back(std::string("[") + section + "]");
    out.push_back(std::string(key) + "=" + value);
  }
  std::string data;
  // Every line gets "\r\n", also in a file that used plain newlines before.
  for (const std::string& line : out) data += line + "\r\n";
  return WriteFileAtomically(file, data, newFileMode, FileModeRule::kNewFileOnly);
}

bool WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const std::wstring& path,
                 unsigned newFileMode) {
  if (!section) return false;
  std::string s = WideToUtf8(section), k = WideToUtf8(key), v = WideToUtf8(value);
  // Null pointers are passed on as null, because the conversion turns them into empty texts: a
  // null value removes the key, while an empty one stores "key=".
  return WriteString(s.c_str(), key ? k.c_str() : nullptr, value ? v.c_str() : nullptr, WideToUtf8(path), newFileMode);
}

// A file that cannot be read gives an empty list. A section that occurs twice is listed twice.
std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> lines, names;
  ReadLines(path, &lines);
  for (const std::string& line : lines)
    if (auto name = SectionOf(line)) names.emplace_back(*name);
  return names;
}

std::vector<std::string> KeyNames(const std::string& section, const std::string& path) {
  std::vector<std::string> lines, keys;
  ReadLines(path, &lines);
  bool inSection = false, seen = false;
  for (const std::string& line : lines) {
    if (auto name = SectionOf(line)) {
      // The next header ends the section, so keys of a later section with the same name are not
      // listed.
      if (inSection) break;
      inSection = !seen && EqualsNoCase(*name, section);
      seen = seen || inSection;
      continue;
    }
    std::string_view k, v;
    if (inSection && KeyValueOf(line, &k, &v)) keys.emplace_back(k);
  }
  return keys;
}

}  // namespace lunoq::profile
