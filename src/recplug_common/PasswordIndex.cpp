/*
 * Tries passwords for recordings that store only a password index, and accepts one only after it
 * has deciphered a key frame. The index is looked up in a text file of the program folder, then
 * the caller's candidates follow; each attempt deciphers a private copy of a frame and hands it to
 * a check function bound at run time. That binding is one shared object, and while it is unbound
 * no password can be accepted. Lookup, trial and matching return plain true or false.
 */
#include "recplug_common/PasswordIndex.h"

#include <dlfcn.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "helper/LogFile.h"
#include "platform/ModulePath.h"
#include "platform/ProgramDir.h"
#include "recplug_common/PasswordBlock.h"

namespace {

// Erases its text when it goes: password material never outlives its use.
struct SecretText {
  std::string text;
  ~SecretText() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

std::string_view Trim(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Spaces go first and tabs second, once each: " \t5" becomes "5", but "\t 5" becomes " 5", which
// ParseIndex then refuses.
std::string_view TrimBlanks(std::string_view s) { return Trim(Trim(s, ' '), '\t'); }

// The index of a line's index text; false for other characters or a value
// outside 0..kPwdIdxMaxIndex. An empty text is index 0.
bool ParseIndex(std::string_view text, int64_t* index) {
  // The limit is tested after each digit, so value never passes ten times the limit plus nine and
  // cannot overflow 64 bits, however long the text.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > kPwdIdxMaxIndex) return false;
  }
  *index = value;
  return true;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char block[4096];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, f);
    if (n == 0) break;
    // Tested before appending, so text never grows past the limit; a file of exactly
    // kPwdIdxMaxFileBytes is still accepted.
    if (text->size() + n > kPwdIdxMaxFileBytes) {
      ok = false;
      break;
    }
    text->append(block, n);
  }
  OPENSSL_cleanse(block, sizeof block);
  std::fclose(f);
  return ok && !text->empty();
}

}  // namespace

// The whole text is parsed into a map before the lookup, which is how a later line replaces an
// earlier one. `out` is written only when the index is found.
bool FindPwdIdxPassword(std::string_view text, int64_t index, AVFILEPassword_S* out) {
  if (!out || index < 0 || index > kPwdIdxMaxIndex) return false;
  std::map<int64_t, AVFILEPassword_S> table;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // A carriage return is skipped; one as the text's last byte ends it.
    SecretText line;
    for (size_t i = start; i < end && line.text.size() < kPwdIdxLineBytes; ++i) {
      if (text[i] == '\r') {
        if (i + 1 == text.size()) break;
        continue;
      }
      line.text.push_back(text[i]);
    }
    start = end + 1;
    // l and password are views into line.text, so they are valid only until the end of this
    // iteration, when line is wiped.
    const std::string_view l = line.text;
    if (l.empty() || l[0] == '#' || l[0] == ';' || l.substr(0, 2) == "//") continue;
    const size_t eq = l.find('=');
    // The first "=" splits the line, so a password may contain more of them: "7=a=b" gives index 7
    // the password "a=b".
    if (eq == std::string_view::npos) continue;
    const std::string_view password = TrimBlanks(l.substr(eq + 1));
    int64_t lineIndex = 0;
    if (password.size() > kPwdIdxPasswordChars || !ParseIndex(TrimBlanks(l.substr(0, eq)), &lineIndex)) continue;
    AVFILEPassword_S& entry = table[lineIndex];
    // Zeroing the entry first keeps the tail of a longer, earlier password from surviving behind a
    // shorter one.
    OPENSSL_cleanse(&entry, sizeof entry);
    std::memcpy(entry.szPassword, password.data(), password.size());
  }
  bool found = false;
  auto it = table.find(index);
  if (it != table.end()) {
    std::memcpy(out, &it->second, sizeof *out);
    found = true;
  }
  for (auto& [key, entry] : table) OPENSSL_cleanse(&entry, sizeof entry);
  return found;
}

// The file is read again on each call, so an edited list counts from the next lookup. The name is
// appended directly, so ProgramDir() has to end in a separator.
bool LookupPwdIdx(int64_t index, AVFILEPassword_S* out) {
  if (!out || index < 0 || index > kPwdIdxMaxIndex) return false;
  const std::string folder = lunoq::ProgramDir();
  if (folder.empty()) return false;
  SecretText file;
  if (!ReadSmallFile(folder + kPwdIdxFileName, &file.text)) return false;
  return FindPwdIdxPassword(file.text, index, out);
}

// ---- recverify ------------------------------------------------------------------------------

CRecVerify& CRecVerify::Instance() {
  // The address of this very function identifies the module it is linked into, so the library is
  // sought beside the plug-in and not beside the host program.
  static CRecVerify verify(lunoq::ModuleFolderOf(reinterpret_cast<const void*>(&CRecVerify::Instance)));
  return verify;
}

CRecVerify::CRecVerify(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') {
    GetLogFile()->WriteLog(kLogError, "CRecVerify: the plug-in's folder is unknown; frames cannot be checked");
    return;
  }
  const std::string path = folder + (folder.back() == '/' ? "" : "/") + kRecVerifyLibrary;
  // This test has to precede dlopen, because loading a library already runs its initialisers.
  if (!lunoq::IsTrustedCodePath(path) || !lunoq::IsTrustedCodePath(folder)) {
    GetLogFile()->WriteLog(kLogError, "CRecVerify: %s is missing or not trusted; frames cannot be checked",
                           path.c_str());
    return;
  }
  m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_module) {
    GetLogFile()->WriteLog(kLogError, "CRecVerify: dlopen %s failed: %s", path.c_str(), dlerror());
    return;
  }
  m_check = reinterpret_cast<RecVerifyCheckFn>(dlsym(m_module, kRecVerifyFunction));
  if (!m_check) {
    GetLogFile()->WriteLog(kLogError, "CRecVerify: %s has no %s", path.c_str(), kRecVerifyFunction);
    dlclose(m_module);
    // Cleared so that the destructor does not close the same handle a second time.
    m_module = nullptr;
  }
}

CRecVerify::~CRecVerify() {
  if (m_module) dlclose(m_module);
}

bool CRecVerify::CheckVideoFrame(const uint8_t* data, size_t length) const {
  if (!m_check || !data || length == 0 || length > INT32_MAX) return false;
  return m_check(data, static_cast<int32_t>(length)) != 0;
}

// ---- The frame check ------------------------------------------------------------------------

bool KeyFrameUnlocks(const CRecVerify& verify, const uint8_t* frame, size_t length, const char* password) {
  if (!frame || length == 0 || length > INT32_MAX || !password) return false;
  // Looking one character past the maximum tells a password of exactly AVFILE_PASSWORD_MAX
  // characters from a longer one without scanning further.
  const size_t chars = strnlen(password, AVFILE_PASSWORD_MAX + 1);
  if (chars == 0 || chars > AVFILE_PASSWORD_MAX || !verify.Bound()) return false;
  // Deciphering works in place, and the stored frame must stay enciphered for the next password,
  // so each trial gets its own copy.
  std::vector<uint8_t> copy(frame, frame + length);
  if (DecryptWithPassword(copy.data(), static_cast<int>(copy.size()), password) != 0) return false;
  const bool accepted = verify.CheckVideoFrame(copy.data(), copy.size());
  OPENSSL_cleanse(copy.data(), copy.size() < 32 ? copy.size() : 32);
  return accepted;
}

bool MatchIndexedPassword(int64_t index, const AVFILEPassword_S* candidates, int count,
                          const std::vector<std::vector<uint8_t>>& keyFrames, char password[AVFILE_PASSWORD_MAX + 1],
                          const CRecVerify& verify) {
  if (!password) return false;
  auto take = [&](const char* text) {
    // Clearing all AVFILE_PASSWORD_MAX + 1 bytes first guarantees the terminator, even for a
    // password of full length.
    std::memset(password, 0, AVFILE_PASSWORD_MAX + 1);
    std::memcpy(password, text, strnlen(text, AVFILE_PASSWORD_MAX));
    return true;
  };
  AVFILEPassword_S indexed{};
  bool matched = false;
  if (LookupPwdIdx(index, &indexed)) {
    for (const std::vector<uint8_t>& frame : keyFrames) {
      if (KeyFrameUnlocks(verify, frame.data(), frame.size(), indexed.szPassword)) {
        matched = take(indexed.szPassword);
        break;
      }
    }
  }
  OPENSSL_cleanse(&indexed, sizeof indexed);
  if (matched) return true;
  if (!candidates || count < 1) return false;
  for (const std::vector<uint8_t>& frame : keyFrames) {
    for (int i = 0; i < count; ++i) {
      // The extra zero byte terminates a candidate that fills its whole field.
      char text[sizeof candidates[i].szPassword + 1] = {};
      std::memcpy(text, candidates[i].szPassword, sizeof candidates[i].szPassword);
      const bool ok = KeyFrameUnlocks(verify, frame.data(), frame.size(), text);
      if (ok) take(text);
      OPENSSL_cleanse(text, sizeof text);
      if (ok) return true;
    }
  }
  return false;
}
