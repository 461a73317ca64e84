/*
 * Keeps a tree of named keys and typed byte values in one text file. The methods that read or
 * change the store take a StoreLock, parse the whole file with Load into a local Store and work on
 * that copy; a change is written back whole by Save, so nothing is cached between calls. Key paths
 * pass through NormalizeKey first, and SameName does the comparing. The mutex behind StoreLock is
 * shared by all Registry objects and is not recursive, so code holding the lock must not call a
 * public method that locks again.
 */
#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <mutex>

#include "AtomicFile.h"
#include "Codepage.h"
#include "ProgramDir.h"

namespace lunoq {

namespace {

// The store holds accounts and a few switches; a bigger file is not ours.
constexpr size_t kMaxStoreBytes = 64 * 1024 * 1024;
constexpr const char* kHeader = "LUNOQ-REGISTRY 1";
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::mutex g_storeMutex;

struct StoredValue {
  std::wstring key;
  RegValue value;
};

struct Store {
  std::vector<std::wstring> keys;  // every key that exists, parents first
  std::vector<StoredValue> values;
};

// Lowercases with towlower, which follows the C library's current locale. The result serves
// comparison and is not stored.
std::wstring Fold(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// Fold maps one wchar_t to one wchar_t, so the length never changes and the cheap size test can go
// first.
bool SameName(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

// Copies the non-empty parts and joins them with single separators: "\Software\\Marvane\" gives
// "Software\Marvane". A path made of separators alone gives the empty string, which stands for the
// root.
std::wstring NormalizeKey(std::wstring_view key) {
  std::wstring out;
  size_t i = 0;
  while (i < key.size()) {
    size_t end = key.find(L'\\', i);
    if (end == std::wstring_view::npos) end = key.size();
    if (end > i) {
      if (!out.empty()) out += L'\\';
      out.append(key.substr(i, end - i));
    }
    i = end + 1;
  }
  return out;
}

// True when `key` is `ancestor` or lies below it.
bool IsWithin(const std::wstring& key, const std::wstring& ancestor) {
  if (ancestor.empty()) return true;
  if (key.size() < ancestor.size()) return false;
  if (!SameName(std::wstring_view(key).substr(0, ancestor.size()), ancestor)) return false;
  // The next character must be a separator, or "Software2" would count as lying below "Software".
  return key.size() == ancestor.size() || key[ancestor.size()] == L'\\';
}

// Control characters, DEL and the percent sign become "%" and two hex digits: a tab turns into %09
// and "%" into %25. No field can then hold a raw tab or newline, which Load relies on when it
// splits lines and fields.
std::string Escape(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string utf8 = WideToUtf8(text);
  std::string out;
  // The byte is taken as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
  // char and pass the test for control characters.
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Gathers the bytes first and decodes them together, since one character may span several escaped
// or plain bytes.
bool Unescape(std::string_view text, std::wstring* out) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must be present: "%4" at the end of the text is refused, while "%41" gives the
    // byte 0x41.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *out = Utf8ToWide(bytes);
  return true;
}

bool ParseHex(std::string_view text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Empty fields are kept, even a last one. A value line with an empty name and no data therefore
// still splits into the five parts Load asks for.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    size_t end = line.find('\t', i);
    if (end == std::string_view::npos) {
      parts.push_back(line.substr(i));
      return parts;
    }
    parts.push_back(line.substr(i, end - i));
    i = end + 1;
  }
}

// For "A\B\C" this adds "A", "A\B" and "A\B\C", leaving out those already known in any case. The
// root has no entry of its own.
void AddKey(Store& store, const std::wstring& key) {
  if (key.empty()) return;
  // Parents first, so that listing in order shows a tree.
  size_t pos = 0;
  while (true) {
    size_t end = key.find(L'\\', pos);
    // On the last round `end` is npos, so substr takes the whole key.
    std::wstring part = key.substr(0, end);
    bool known = false;
    for (const auto& k : store.keys)
      if (SameName(k, part)) known = true;
    if (!known) store.keys.push_back(part);
    if (end == std::wstring::npos) return;
    pos = end + 1;
  }
}

bool HasKey(const Store& store, const std::wstring& key) {
  if (key.empty()) return true;  // the root always exists
  for (const auto& k : store.keys)
    if (SameName(k, key)) return true;
  return false;
}

// Reads and parses the store; a missing file is an empty store.
bool Load(const std::string& path, Store* store) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No file yet counts as an empty store. Other errors must fail, or a change would replace a
  // store that merely could not be read.
  if (fd < 0) return errno == ENOENT;
  std::string data;
  char buf[65536];
  bool ok = true;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxStoreBytes) {
      ok = false;
      break;
    }
  }
  close(fd);
  if (!ok) return false;
  if (data.empty()) return true;

  size_t start = 0;
  bool first = true;
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    size_t end = nl == std::string::npos ? data.size() : nl;
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    // Our lines never end in a carriage return (it is escaped); an edited file's may.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // The header has to be the very first line; even a blank line before it makes the load fail.
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string_view> parts = SplitTabs(line);
    if (parts[0] == "K" && parts.size() == 2) {
      std::wstring key;
      if (!Unescape(parts[1], &key)) return false;
      AddKey(*store, NormalizeKey(key));
    } else if (parts[0] == "V" && parts.size() == 5) {
      StoredValue v;
      std::wstring key;
      if (!Unescape(parts[1], &key) || !Unescape(parts[2], &v.value.name)) return false;
      v.key = NormalizeKey(key);
      char* numEnd = nullptr;
      std::string typeText(parts[3]);
      unsigned long type = std::strtoul(typeText.c_str(), &numEnd, 10);
      if (typeText.empty() || *numEnd != '\0' || type > 0xFFFFFFFFul) return false;
      v.value.type = static_cast<uint32_t>(type);
      if (!ParseHex(parts[4], &v.value.data)) return false;
      // A value line brings its key into being even without a key line, so whoever removes a key
      // must remove its values too.
      AddKey(*store, v.key);
      store->values.push_back(std::move(v));
    } else {
      // An unknown line fails the whole load, because skipping it would drop it from the file at
      // the next Save.
      return false;
    }
  }
  return true;
}

bool Save(const std::string& path, const Store& store) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = kHeader;
  text += '\n';
  for (const auto& k : store.keys) text += "K\t" + Escape(k) + "\n";
  for (const auto& v : store.values) {
    text += "V\t" + Escape(v.key) + "\t" + Escape(v.value.name) + "\t" + std::to_string(v.value.type) + "\t";
    for (uint8_t b : v.value.data) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    text += '\n';
  }

  CreateParentFolders(path, kFolderMode);
  return WriteFileAtomically(path, text, kFileMode, FileModeRule::kAlways);
}

// Holds the in-process lock and the file lock shared with other processes.
class StoreLock {
 public:
  // Only a writer creates the folder. A reader that finds no folder goes on without the lock file,
  // and Load then reports an empty store.
  StoreLock(const std::string& path, bool exclusive) : m_guard(g_storeMutex) {
    if (exclusive) CreateParentFolders(path, kFolderMode);
    // The lock sits on a separate file because Save replaces the store file: a lock on the old
    // file would not hold off a process that opens the new one.
    m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (m_fd >= 0) {
      while (flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  // Closing the descriptor drops the flock. This body runs before m_guard is destroyed, so the
  // file lock goes first and the mutex last.
  ~StoreLock() {
    if (m_fd >= 0) close(m_fd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  std::lock_guard<std::mutex> m_guard;
  int m_fd = -1;
};

// The pointer leads into store.values and is void once that vector grows or shrinks.
StoredValue* FindValue(Store& store, const std::wstring& key, std::wstring_view name) {
  for (auto& v : store.values)
    if (SameName(v.key, key) && SameName(v.value.name, name)) return &v;
  return nullptr;
}

}  // namespace

Registry::Registry(std::string path) : m_path(std::move(path)) {}

std::string Registry::DefaultPath() { return UserConfigDir() + "lunoq/registry"; }

Registry& Registry::CurrentUser() {
  static Registry store(DefaultPath());
  return store;
}

bool Registry::KeyExists(std::wstring_view key) const {
  StoreLock lock(m_path, false);
  Store store;
  return Load(m_path, &store) && HasKey(store, NormalizeKey(key));
}

bool Registry::CreateKey(std::wstring_view key) {
  std::wstring k = NormalizeKey(key);
  StoreLock lock(m_path, true);
  Store store;
  if (!Load(m_path, &store)) return false;
  // An existing key needs no rewrite of the file.
  if (HasKey(store, k)) return true;
  AddKey(store, k);
  return Save(m_path, store);
}

bool Registry::DeleteKeyTree(std::wstring_view key) {
  std::wstring k = NormalizeKey(key);
  if (k.empty()) return false;  // the root is never deleted
  StoreLock lock(m_path, true);
  Store store;
  if (!Load(m_path, &store) || !HasKey(store, k)) return false;
  std::erase_if(store.keys, [&](const std::wstring& x) { return IsWithin(x, k); });
  // Values left behind would re-create their keys at the next Load.
  std::erase_if(store.values, [&](const StoredValue& v) { return IsWithin(v.key, k); });
  return Save(m_path, store);
}

std::vector<std::wstring> Registry::SubKeys(std::wstring_view key) const {
  std::wstring k = NormalizeKey(key);
  std::vector<std::wstring> names;
  StoreLock lock(m_path, false);
  Store store;
  if (!Load(m_path, &store)) return names;
  for (const auto& x : store.keys) {
    // The length test leaves out the key itself, which IsWithin accepts.
    if (x.size() <= k.size() || !IsWithin(x, k)) continue;
    // Below a named key the separator is skipped as well: under "A", "A\B" leaves "B", which is
    // listed, and "A\B\C" leaves "B\C", which is a deeper key and is not.
    std::wstring rest = x.substr(k.empty() ? 0 : k.size() + 1);
    if (rest.find(L'\\') == std::wstring::npos) names.push_back(rest);
  }
  return names;
}

bool Registry::GetValue(std::wstring_view key, std::wstring_view name, RegValue* value) const {
  std::wstring k = NormalizeKey(key);
  StoreLock lock(m_path, false);
  Store store;
  if (!Load(m_path, &store)) return false;
  StoredValue* v = FindValue(store, k, name);
  if (!v) return false;
  // A null `value` turns the call into a test for existence.
  if (value) *value = v->value;
  return true;
}

bool Registry::SetValue(std::wstring_view key, std::wstring_view name, uint32_t type, const void* data, size_t size) {
  if (size && !data) return false;
  std::wstring k = NormalizeKey(key);
  // The exclusive lock spans both Load and Save; releasing it between them would let another
  // process's change be overwritten.
  StoreLock lock(m_path, true);
  Store store;
  if (!Load(m_path, &store)) return false;
  AddKey(store, k);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (StoredValue* v = FindValue(store, k, name)) {
    v->value.type = type;
    v->value.data.assign(bytes, bytes + size);
  } else {
    StoredValue nv;
    nv.key = k;
    nv.value.name = std::wstring(name);
    nv.value.type = type;
    nv.value.data.assign(bytes, bytes + size);
    store.values.push_back(std::move(nv));
  }
  return Save(m_path, store);
}

bool Registry::DeleteValue(std::wstring_view key, std::wstring_view name) {
  std::wstring k = NormalizeKey(key);
  StoreLock lock(m_path, true);
  Store store;
  if (!Load(m_path, &store)) return false;
  StoredValue* v = FindValue(store, k, name);
  if (!v) return false;
  // The pointer's distance from the start of the array is the index to erase.
  store.values.erase(store.values.begin() + (v - store.values.data()));
  return Save(m_path, store);
}

bool Registry::EnumValues(std::wstring_view key, std::vector<RegValue>* values) const {
  std::wstring k = NormalizeKey(key);
  StoreLock lock(m_path, false);
  Store store;
  if (!Load(m_path, &store) || !HasKey(store, k)) return false;
  // Cleared only after the checks, so a failed call leaves the caller's list as it was.
  values->clear();
  for (const auto& v : store.values)
    if (SameName(v.key, k)) values->push_back(v.value);
  return true;
}

// Writes each UTF-16 unit low byte first, whatever the machine's byte order: "A" with a terminator
// gives 41 00 00 00.
std::vector<uint8_t> RegTextBytes(std::wstring_view text, bool withTerminator) {
  std::u16string u = WideToUtf16(text);
  if (withTerminator) u.push_back(u'\0');
  std::vector<uint8_t> out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Takes off one final NUL at most, so further NULs stay in the text. The bytes 41 00 42 give "A",
// as the lone last byte forms no unit.
std::wstring RegBytesText(const std::vector<uint8_t>& data) {
  std::u16string u;
  u.reserve(data.size() / 2);
  for (size_t i = 0; i + 1 < data.size(); i += 2) u.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  if (!u.empty() && u.back() == u'\0') u.pop_back();
  return Utf16ToWide(u);
}

}  // namespace lunoq
