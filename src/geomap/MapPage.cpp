/*
 * Builds a web page from a template on disk: reads it whole, swaps placeholders for the caller's
 * values and writes the result in one step. The key and the tile address are escaped for script
 * strings first, so a quote or line break in them cannot end the string.
 */
#include "MapPage.h"

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace geomap {

std::string EscapeForScriptString(const std::string& text) {
  std::string out;
  // Unsigned, so the bytes of non-ASCII UTF-8 text are 0x80 and above and do not count as control
  // characters.
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // "<" never opens a tag inside the page's script element.
      case '<':
        out += "\\x3c";
        break;
      case '>':
        out += "\\x3e";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

std::string FileUrl(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '_' || c == '~' || c == '-') {
      out += char(c);
    } else {
      char buf[4];
      // A percent sign, two hex digits and the closing zero fill the four bytes: a space gives
      // %20.
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string ReplaceAll(std::string text, const std::string& find, const std::string& replacement) {
  if (find.empty()) return text;
  size_t at = 0;
  while ((at = text.find(find, at)) != std::string::npos) {
    text.replace(at, find.size(), replacement);
    // Skips the inserted text; a replacement that contains `find` would otherwise be matched again
    // without end.
    at += replacement.size();
  }
  return text;
}

std::string NormalizeTileUrl(const std::string& tileUrl) {
  if (tileUrl.empty() || tileUrl.find("://") != std::string::npos) return tileUrl;
  return "https://" + tileUrl;
}

bool BuildMapPage(const MapPageOptions& options) {
  std::ifstream in(options.templatePath, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string page = buffer.str();
  // The scheme first: the filled-in values keep theirs.
  if (options.useHttps) page = ReplaceAll(page, "http://", "https://");
  page = ReplaceAll(page, "[MAP_FOLDER]", options.mapFolderUrl);
  page = ReplaceAll(page, "[TILE_URL]", EscapeForScriptString(NormalizeTileUrl(options.tileUrl)));
  page = ReplaceAll(page, "[GOOGLE_KEY]", EscapeForScriptString(options.key));
  // The folder must exist before the page can be written into it.
  lunoq::CreateParentFolders(options.pagePath, 0700);
  return lunoq::WriteFileAtomically(options.pagePath, page, 0600);
}

}  // namespace geomap
