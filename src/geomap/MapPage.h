// The map page geomap loads: written from the program's template into the
// user's own data folder (mode 0600), with the map key and the tile address
// escaped for script strings and the program's map folder filled in.
#pragma once

#include <string>

namespace geomap {

struct MapPageOptions {
  std::string templatePath;  // ".../Map/google/gmap.html.template"
  std::string pagePath;      // where the page goes
  std::string mapFolderUrl;  // file URL of the program's map folder, ending in "/"
  std::string key;           // the map service's key, as the user entered it
  std::string tileUrl;       // an OpenStreetMap-style tile address; empty for the grid
  bool useHttps = false;     // every "http://" of the page becomes "https://"
};

// A script string's content (between apostrophes) that yields `text`.
std::string EscapeForScriptString(const std::string& text);
// "file://" + the path with every byte outside [A-Za-z0-9/._~-] percent-escaped.
std::string FileUrl(const std::string& path);
// Every occurrence, scanning on after each replacement.
std::string ReplaceAll(std::string text, const std::string& find, const std::string& replacement);
// A tile address without a scheme gets "https://".
std::string NormalizeTileUrl(const std::string& tileUrl);
// Writes the page; false when the template is missing or the page cannot be written.
bool BuildMapPage(const MapPageOptions& options);

}  // namespace geomap
