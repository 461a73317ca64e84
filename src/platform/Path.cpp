/*
 * Works on path texts alone and never touches the file system. Both "/" and "\" count as
 * separators on input, and the functions that take a path apart share one backward search for the
 * last of them.
 */
#include "Path.h"

namespace lunoq {

namespace {

template <typename Ch>
std::basic_string<Ch> Normalize(std::basic_string_view<Ch> path) {
  std::basic_string<Ch> out;
  out.reserve(path.size());
  for (Ch c : path) {
    if (c == '\\') c = '/';
    // Compares with the output, where "\" has already become "/", so mixed runs collapse too:
    // "a\/b" gives "a/b".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// Searched from the end by hand: names are asked of every file of a folder.
size_t LastSeparator(std::string_view path) {
  // The test comes before the decrement, so index 0 is still visited and the unsigned counter ends
  // the loop cleanly.
  for (size_t i = path.size(); i-- > 0;)
    if (path[i] == '/' || path[i] == '\\') return i;
  return std::string_view::npos;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences stay intact.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string NormalizePath(std::string_view path) { return Normalize(path); }
std::wstring NormalizePath(std::wstring_view path) { return Normalize(path); }

std::string JoinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  // An empty a adds no separator, so joining "" and "/x" gives the relative "x".
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  while (!b.empty() && (b.front() == '/' || b.front() == '\\')) b.remove_prefix(1);
  out += b;
  return out;
}

std::string FileNamePart(std::string_view path) {
  size_t pos = LastSeparator(path);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string FolderPart(std::string_view path) {
  size_t pos = LastSeparator(path);
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string LowerExtension(std::string_view path) {
  const size_t separator = LastSeparator(path);
  const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  // Searched in the name only, so a dot in a folder ("a.b/c") is no extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = Lower(c);
  return ext;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace lunoq
