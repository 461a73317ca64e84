// A byte string laid out as a folder tree, for the fuzz targets of the
// folder checks and searches, and its inverse for their seed makers.
//
// The string is a list of entries: one kind byte (low two bits: 0 and 3 a
// file, 1 enter a new folder, 2 leave the current one), one name length byte
// (up to 63) and the name; a file then has a three-byte little-endian length
// (up to kMaxFileBytes) and its content. A name is made safe for one path
// step: '/' and NUL become '_', and "", "." and ".." become "_".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lunoq::fuzz {

inline constexpr size_t kMaxTreeEntries = 64;
inline constexpr int kMaxTreeDepth = 4;
inline constexpr size_t kMaxFileBytes = 1 << 20;
inline constexpr size_t kMaxNameBytes = 63;

inline std::string SafeTreeName(const uint8_t* p, size_t n) {
  std::string name(reinterpret_cast<const char*>(p), n);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

// Lays the string out under root (which must exist and be empty); answers the
// folders made, root first.
inline std::vector<std::string> LayOutTree(const std::string& root, const uint8_t* data, size_t size) {
  std::vector<std::string> folders{root};
  std::vector<std::string> stack{root};
  size_t pos = 0;
  for (size_t entries = 0; entries < kMaxTreeEntries && pos + 2 <= size; ++entries) {
    const int kind = data[pos] & 3;
    const size_t nameBytes = data[pos + 1] % (kMaxNameBytes + 1);
    pos += 2;
    if (kind == 2) {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    if (pos + nameBytes > size) break;
    const std::string path = stack.back() + "/" + SafeTreeName(data + pos, nameBytes);
    pos += nameBytes;
    std::error_code ec;
    if (kind == 1) {
      if (stack.size() > kMaxTreeDepth || !std::filesystem::create_directory(path, ec)) continue;
      stack.push_back(path);
      folders.push_back(path);
      continue;
    }
    if (pos + 3 > size) break;
    size_t length = data[pos] | (data[pos + 1] << 8) | (static_cast<size_t>(data[pos + 2]) << 16);
    pos += 3;
    if (length > kMaxFileBytes) length = kMaxFileBytes;
    if (length > size - pos) length = size - pos;
    if (!std::filesystem::is_directory(path, ec)) {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(data + pos), static_cast<std::streamsize>(length));
    }
    pos += length;
  }
  return folders;
}

// The string that lays out the files and folders under root (names of at
// most 63 bytes, files of at most kMaxFileBytes).
inline void EncodeTree(const std::filesystem::path& root, std::vector<uint8_t>* out) {
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string().substr(0, kMaxNameBytes);
    const bool folder = entry.is_directory();
    out->push_back(folder ? 1 : 0);
    out->push_back(static_cast<uint8_t>(name.size()));
    out->insert(out->end(), name.begin(), name.end());
    if (folder) {
      EncodeTree(entry.path(), out);
      out->push_back(2);
      out->push_back(0);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.size() > kMaxFileBytes) content.resize(kMaxFileBytes);
    out->push_back(static_cast<uint8_t>(content.size()));
    out->push_back(static_cast<uint8_t>(content.size() >> 8));
    out->push_back(static_cast<uint8_t>(content.size() >> 16));
    out->insert(out->end(), content.begin(), content.end());
  }
}

}  // namespace lunoq::fuzz
