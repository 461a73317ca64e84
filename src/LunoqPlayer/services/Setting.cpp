#include "Setting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <thread>

#include "Language.h"
#include "LunoqPlayer/accounts/ProxyPassword.h"
#include "UtilityEx.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "platform/SystemTime.h"
#include "utility/StringUtil.h"

namespace {

// A value read keeps at most 259 characters, 258 in [MAP] and [LANGUAGE].
constexpr size_t kValueChars = 260;
constexpr size_t kShortValueChars = 259;

constexpr const wchar_t* kMagicSection = L"CONFIG";
constexpr const wchar_t* kMagicKey = L"VERSION_MAGIC";
constexpr const wchar_t* kProbeSection = L"CheckIniFileWritable";

CSetting* g_setting = nullptr;
bool IsRoot() { return geteuid() == 0; }
CSetting::AdminProbe g_adminProbe = &IsRoot;
CSetting::EngineSwitch g_ddrawParam = nullptr;
CSetting::EngineSwitch g_videoParam = nullptr;

std::string Narrow(const std::wstring& text) { return lunoq::WideToUtf8(text); }
std::wstring Wide(const std::string& text) { return lunoq::Utf8ToWide(text); }

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(Narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(Narrow(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void CreateFolder(const std::wstring& path) { CreateDirectoryTree(Narrow(path).c_str()); }
// The user's own folders (settings, secrets, the operation log) are private.
void CreatePrivateFolder(const std::wstring& path) { CreateDirectoryTree(Narrow(path).c_str(), 0700); }

bool EqualsNoCaseW(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

}  // namespace

void NormalizeFolderPath(std::wstring& path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  if (path.empty() || path.back() != L'/') path += L'/';
}

std::wstring GetUserVideosDir() {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string dir;
  std::ifstream dirs(lunoq::UserConfigDir() + "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') dir = value;
  }
  if (dir.empty()) dir = (home.empty() ? std::string("/tmp") : home) + "/Videos";
  std::wstring out = Wide(dir);
  NormalizeFolderPath(out);
  return out;
}

std::wstring GetDefaultMosaicFolder(const std::wstring& name) {
  return GetUserVideosDir() + (name.empty() ? L"Player" : name) + L"/Mosaic/";
}


CSetting* CSetting::GetInstance() {
  if (!g_setting) g_setting = new CSetting();
  return g_setting;
}

void CSetting::ReleaseInstance() {
  delete g_setting;
  g_setting = nullptr;
}

void CSetting::SetAdministratorProbe(AdminProbe probe) { g_adminProbe = probe ? probe : &IsRoot; }

void CSetting::SetEngineSwitches(EngineSwitch ddrawParam, EngineSwitch videoParam) {
  g_ddrawParam = ddrawParam;
  g_videoParam = videoParam;
}

CSetting::CSetting() = default;
CSetting::~CSetting() = default;

// ---- raw key access -------------------------------------------------------

int CSetting::ReadInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  if (m_strIniFile.empty()) return defaultValue;
  return lunoq::profile::GetInt(section, key, defaultValue, m_strIniFile);
}

std::wstring CSetting::ReadText(const wchar_t* section, const wchar_t* key,
                                const wchar_t* defaultText) {
  if (m_strIniFile.empty()) return defaultText ? defaultText : L"";
  bool shortValue = EqualsNoCaseW(section, L"MAP") || EqualsNoCaseW(section, L"LANGUAGE");
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(section, key, defaultText ? defaultText : L"", buffer,
                                       shortValue ? kShortValueChars : kValueChars, m_strIniFile);
  return std::wstring(buffer, n);
}

void CSetting::WriteInt(const wchar_t* section, const wchar_t* key, int value) {
  WriteText(section, key, std::to_wstring(value));
}

void CSetting::WriteText(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  if (m_strIniFile.empty()) return;
  lunoq::profile::WriteString(section, key, value.c_str(), m_strIniFile, kIniFileMode);
}

// ---- folders --------------------------------------------------------------

const std::wstring& CSetting::CachedFolder(std::wstring& cache, const std::function<std::wstring()>& make,
                                           bool private_) {
  CAutoLock guard(&m_lock);
  if (cache.empty()) {
    std::wstring path = make();
    NormalizeFolderPath(path);
    if (private_) CreatePrivateFolder(path); else CreateFolder(path);
    cache = path;
  }
  return cache;
}

const std::wstring& CSetting::GetAppDir() {
  return CachedFolder(m_appDir, [] { return Wide(lunoq::ProgramDir()); });
}

const std::wstring& CSetting::GetUserDataDir() {
  return CachedFolder(m_userDataDir, [] {
    std::wstring base = Wide(lunoq::UserConfigDir());
    if (base.empty()) base = Wide(lunoq::ProgramDir());
    NormalizeFolderPath(base);
    return base + L"Player/";
  }, true);
}

const std::wstring& CSetting::GetConfigDir() {
  return CachedFolder(m_configDir, [this] {
    bool writable = g_adminProbe() && CheckIniFileWritable(GetAppDir() + kIniName);
    return writable ? GetAppDir() : GetUserDataDir();
  });
}

const std::wstring& CSetting::GetTempDir() {
  return CachedFolder(m_tempDir, [this] { return GetConfigDir() + L"Temp/"; }, true);
}

bool CSetting::IsConfigInAppDir() { return g_adminProbe() && GetConfigDir() == GetAppDir(); }

bool CSetting::CheckIniFileWritable(const std::wstring& path) {
  if (!IsFile(path) || path.size() < 4) return false;
  std::wstring ext = path.substr(path.size() - 4);
  for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  if (ext != L".ini") return false;
  std::wstring user;
  if (const char* name = std::getenv("USER"); name && *name) user = Wide(name);
  if (user.empty()) user = L"Unknown";
  std::wstring token = FormatStdWString(L"%p_%u", static_cast<const void*>(&g_setting),
                                        static_cast<unsigned>(lunoq::TickCount32()));
  if (!lunoq::profile::WriteString(kProbeSection, user.c_str(), token.c_str(), path)) return false;
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(kProbeSection, user.c_str(), L"", buffer, kValueChars, path);
  if (std::wstring(buffer, n) != token) return false;
  lunoq::profile::WriteString(kProbeSection, nullptr, nullptr, path);
  return true;
}

std::wstring CSetting::GetFileMD5Text(const std::wstring& path) {
  std::ifstream in(Narrow(path), std::ios::binary);
  if (!in) return {};
  CMD5 md5(in);
  std::wstring text = Wide(md5.ToString());
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

bool CSetting::IsIniCopyNeeded(const std::wstring& shipped, const std::wstring& user) {
  if (!IsFile(shipped)) return false;
  if (!IsFile(user)) return true;
  if (EqualsNoCaseW(shipped, user)) return false;
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(kMagicSection, kMagicKey, L"", buffer, kValueChars, user);
  return std::wstring(buffer, n) != GetFileMD5Text(shipped);
}

bool CSetting::MergeShippedIni(const std::wstring& shipped, const std::wstring& user) {
  std::string from = Narrow(shipped), to = Narrow(user);
  if (!IsFile(user)) {
    // The copy is the user's own settings file: created private, whatever the shipped file's bits.
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && lunoq::WriteFileAtomically(to, bytes, kIniFileMode, lunoq::FileModeRule::kAlways);
  }
  // The user's copy keeps every value it holds; keys new in the shipped file are added.
  bool ok = true;
  for (const std::string& section : lunoq::profile::SectionNames(from)) {
    if (lunoq::EqualsNoCase(section, Narrow(kProbeSection))) continue;
    std::vector<std::string> have = lunoq::profile::KeyNames(section, to);
    for (const std::string& key : lunoq::profile::KeyNames(section, from)) {
      if (lunoq::EqualsNoCase(section, "CONFIG") && lunoq::EqualsNoCase(key, "VERSION_MAGIC")) continue;
      bool present = false;
      for (const std::string& k : have) present = present || lunoq::EqualsNoCase(k, key);
      if (present) continue;
      std::string value = lunoq::profile::GetString(section, key, "", from);
      ok = lunoq::profile::WriteString(section.c_str(), key.c_str(), value.c_str(), to, kIniFileMode) && ok;
    }
  }
  return ok;
}

// ---- start-up -------------------------------------------------------------

void CSetting::Init(const std::wstring& commandLine) {
  m_szExePath = Wide(lunoq::ExecutablePath());
  std::wstring shipped = GetAppDir() + kIniName;
  m_strIniFile = GetConfigDir() + kIniName;
  if (IsIniCopyNeeded(shipped, m_strIniFile)) {
    if (MergeShippedIni(shipped, m_strIniFile)) {
      lunoq::profile::WriteString(kMagicSection, kMagicKey, GetFileMD5Text(shipped).c_str(),
                                  m_strIniFile, kIniFileMode);
    } else {
      GetLogFile()->WriteLog(kLogError, "CSetting::Init: refresh of %s from %s failed",
                             Narrow(m_strIniFile).c_str(), Narrow(shipped).c_str());
    }
  }
  m_fileAssociations = CFileAssociations(m_szExePath, this);
  Load(commandLine);
}

void CSetting::LoadLanguage() {
  CLanguage::GetInstance()->SetLanguageFile(GetLanguageFile(L""));
}

void CSetting::LoadOutputPath() {
  m_strOutputPath = ReadText(L"CONFIG", L"OUTPUT_PATH", L"");
  if (!m_strOutputPath.empty()) NormalizeFolderPath(m_strOutputPath);
  if (m_strOutputPath.empty() || !IsFolder(m_strOutputPath)) {
    m_strOutputPath = GetUserVideosDir() + L"Player_Output/";
    CreateFolder(m_strOutputPath);
  }
}

void CSetting::Load(const std::wstring& commandLine) {
  LoadLanguage();
  LoadRelateFileList();
  LoadOutputPath();
  ParseCommandLine(commandLine);

  m_nHk1980 = ReadInt(L"MAP", L"HK1980", 0);
  m_nMapType = ReadInt(L"MAP", L"TYPE", 0);
  m_nFixGps = ReadInt(L"MAP", L"FIXGPS", 0);
  m_nTrackGps = ReadInt(L"MAP", L"TRACKGPS", 0);
  m_nRgb16 = ReadInt(L"VIDEO", L"RGB16", 0);
  ApplyDDrawParam();
  m_nWatermark = ReadInt(L"VIDEO", L"WATERMARK", 0);
  ApplyVideoParam();
  m_nIoAlarm = ReadInt(L"VIDEO", L"IOALARM", 1);
  m_nOsdLeft = ReadInt(L"VIDEO", L"OSDLEFT", 60);
  m_nOsdTop = ReadInt(L"VIDEO", L"OSDTOP", 70);
  m_nOsdPos = ReadInt(L"VIDEO", L"OSDPOS", 0);
  m_nAcc = ReadInt(L"VIDEO", L"ACC", 0);
  m_nAccOsdLeft = ReadInt(L"VIDEO", L"ACCOSDLEFT", 60);
  m_nAccOsdTop = ReadInt(L"VIDEO", L"ACCOSDTOP", 70);
  m_nAccOsdPos = ReadInt(L"VIDEO", L"ACCOSDPOS", 0);
  m_nDriver = ReadInt(L"VIDEO", L"DRIVER", 0);
  m_nDriverOsdLeft = ReadInt(L"VIDEO", L"DRIVEROSDLEFT", 60);
  m_nDriverOsdTop = ReadInt(L"VIDEO", L"DRIVEROSDTOP", 70);
  m_nDriverOsdPos = ReadInt(L"VIDEO", L"DRIVEROSDPOS", 0);
  m_nGpsOsdLeft = ReadInt(L"VIDEO", L"GPSOSDLEFT", 70);
  m_nGpsOsdTop = ReadInt(L"VIDEO", L"GPSOSDTOP", 90);
  m_nGpsOsdPos = ReadInt(L"VIDEO", L"GPSOSDPOS", 1);
  m_nDiskDatUI = ReadInt(L"UI", L"IsDiskDatUI", 0);
  m_nJumpTimeControl = ReadInt(L"VIDEO", L"JUMPTIME_CONTROL", 1);
  m_nFullStreamControl = ReadInt(L"VIDEO", L"FULLSTREAM_CONTROL", 1);
  m_nPlayIFrameSeconds = ReadInt(L"VIDEO", L"PlayIFrameSeconds", 10);
  m_nFilmMode = GetProductVersion() == 3 ? 0 : ReadInt(L"VIDEO", L"FILMMODE", 1);
  m_nWndNum = ReadInt(L"VIDEO", L"WNDNUM", 2);
  GetAutoCheck();
  m_strLastFolder = ReadText(L"CONFIG", L"LAST_FOLDER", L"");
  {
    CAutoLock guard(&m_lock);
    m_strLastFile = ReadText(L"CONFIG", L"LAST_FILE", L"");
  }
  m_strMosaicOutputFolder = ReadText(L"MOSAIC", L"VideoOutputFolder", L"");
  if (m_strMosaicOutputFolder.empty()) {
    m_strMosaicOutputFolder = GetDefaultMosaicFolder(L"LunoqPlayer");
    CreateFolder(m_strMosaicOutputFolder);
  }
  m_nMosaicEnable = ReadInt(L"MOSAIC", L"Enable", 0);
  m_nMosaicOutputQuality = ReadInt(L"MOSAIC", L"VideoOutputQuality", 3);

  m_authPasswords.List().SetScrambleKey(GetAuthzScrambleKey());
  m_authPasswords.Load(GetUserDataDir() + Wide(kAuthFileName));

  m_nEnableLogoFliter = ReadInt(L"FLITER", L"EnableLogoFliter", 0);
  m_strLogoPath = ReadText(L"FLITER", L"LogoPath", L"");
  m_nLogoXPos = ReadInt(L"FLITER", L"LogoXPos", 0);
  m_nLogoYPos = ReadInt(L"FLITER", L"LogoYPos", 0);
  m_nEnableTextFliter = ReadInt(L"FLITER", L"EnableTextFliter", 0);
  m_strTextContext = ReadText(L"FLITER", L"TextContext", L"");
  m_nTextXPos = ReadInt(L"FLITER", L"TextXPos", 0);
  m_nTextYPos = ReadInt(L"FLITER", L"TextYPos", 0);

  m_nProcessorCount = static_cast<int>(std::thread::hardware_concurrency());
  if (m_nProcessorCount <= 0) m_nProcessorCount = 1;
}

void CSetting::SplitCommandLine(const std::wstring& text, std::vector<std::wstring>& out) {
  auto clean = [&out](std::wstring piece) {
    size_t b = piece.find_first_not_of(L"\" ");
    if (b == std::wstring::npos) return;
    size_t e = piece.find_last_not_of(L"\" ");
    out.push_back(piece.substr(b, e - b + 1));
  };
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'"' && text[i + 1] == L' ') {
      clean(text.substr(start, i + 1 - start));
      start = i + 2;
      ++i;
    }
  }
  if (start < text.size()) clean(text.substr(start));
}

void CSetting::ParseCommandLine(const std::wstring& text) {
  std::vector<std::wstring> args;
  SplitCommandLine(text, args);
  std::wstring taken;
  if (args.size() == 1) {
    if (!EqualsNoCaseW(args[0], m_szExePath)) taken = args[0];
  } else if (args.size() >= 2) {
    taken = args[1];
  }
  if (taken.empty()) return;
  if (IsFolder(taken)) {
    m_strCmdLineFolder = taken;
  } else {
    m_strCmdLineFile = taken;
  }
}

bool CSetting::CheckAssociations(const std::function<void()>& askUser) {
  if (!m_strCmdLineFolder.empty()) return false;
  if (!m_strCmdLineFile.empty() || m_nAutoCheck == 0) return false;
  for (const RecordingFileType& type : kRecordingTypes) {
    if (!IsFileTypeAssociated(Wide(type.extension))) {
      if (askUser) askUser();
      return true;
    }
  }
  return false;
}

int CSetting::ApplyDDrawParam() { return g_ddrawParam ? g_ddrawParam(m_nRgb16) : 0; }
int CSetting::ApplyVideoParam() { return g_videoParam ? g_videoParam(m_nWatermark) : 0; }

// ---- language -------------------------------------------------------------

int CSetting::GetProductVersion() { return ReadInt(L"PRODUCT", L"VERSION", 1); }
int CSetting::GetLanguage() { return ReadInt(L"LANGUAGE", L"LANG", 2); }

std::wstring CSetting::GetLanguageFile(const std::wstring& languageFile) {
  int language = GetLanguage();
  bool fromFile = !languageFile.empty() && IsFile(languageFile);
  if (fromFile) {
    wchar_t buffer[kValueChars] = {};
    size_t n = lunoq::profile::GetString(L"LANGUAGE", L"LANG", L"english", buffer, kValueChars,
                                         languageFile);
    language = EqualsNoCaseW(std::wstring(buffer, n), L"chinese") ? 1 : 2;
  }
  std::wstring path = GetLanguageFilePath(language);
  if (fromFile) SetLanguage(language);
  return path;
}

void CSetting::FillLanguageCombo(std::vector<std::wstring>& entries, int& selected) {
  entries.clear();
  selected = -1;
  int language = GetLanguage();
  if (language == 0) {
    language = 2;
    WriteInt(L"LANGUAGE", L"LANG", 2);
  }
  int count = ReadInt(L"LANGUAGE", L"COUNT", 1);
  for (int n = 1; n <= count; ++n) {
    std::wstring key = FormatStdWString(L"NAME%d%d", language, n);
    entries.push_back(ReadText(L"LANGUAGE", key.c_str(), L"english"));
    if (n == language) selected = n - 1;
  }
}

int CSetting::SetLanguage(int language) {
  if (language == GetLanguage()) return 0;
  WriteInt(L"LANGUAGE", L"LANG", language);
  // The GPS correction follows every language change; the field tells what the file holds.
  WriteInt(L"MAP", L"FIXGPS", language == 3 ? 0 : 1);
  m_nFixGps = ReadInt(L"MAP", L"FIXGPS", 0);
  return 1;
}

std::wstring CSetting::GetLanguageFilePath(int language) {
  std::wstring key = FormatStdWString(L"FILE%d", language);
  return GetAppDir() + L"Language/" + ReadText(L"LANGUAGE", key.c_str(), L"english");
}

std::wstring CSetting::GetLanguageFileName() {
  std::wstring key = FormatStdWString(L"FILE%d", GetLanguage());
  return ReadText(L"LANGUAGE", key.c_str(), L"english");
}

bool CSetting::IsEnglish() { return GetLanguageFileName() == L"english"; }

// ---- map ------------------------------------------------------------------

void CSetting::GetMapParam(int& kind, std::wstring& page, std::wstring& longitude,
                           std::wstring& latitude) {
  kind = m_nMapType;
  page = ReadText(L"MAP", L"ADDR", L"");
  if (page.empty() || !IsFile(page)) {
    page = GetAppDir();
    if (kind == 0) page += L"Map/google/gmap.html";
  }
  longitude = ReadText(L"MAP", L"LONGITUDE", L"138.5169759");
  latitude = ReadText(L"MAP", L"LATITUDE", L"-34.9245035");
}

void CSetting::SetMapPosition(const std::wstring& longitude, const std::wstring& latitude) {
  if (IsValidLongitudeText(longitude)) WriteText(L"MAP", L"LONGITUDE", longitude);
  if (IsValidLatitudeText(latitude)) WriteText(L"MAP", L"LATITUDE", latitude);
}

void CSetting::SetMapType(int kind, int track, int fix) {
  WriteInt(L"MAP", L"TYPE", kind);
  WriteInt(L"MAP", L"FIXGPS", fix);
  WriteInt(L"MAP", L"TRACKGPS", track);
  m_nMapType = kind;
  m_nFixGps = fix;
  m_nTrackGps = track;
}

int CSetting::GetMapLoadPos() { return ReadInt(L"MAP", L"MAP_LOAD_POS", 0); }
void CSetting::SetMapLoadPos(int v) { WriteInt(L"MAP", L"MAP_LOAD_POS", v); }
std::wstring CSetting::GetMapIP() { return ReadText(L"MAP", L"MAP_IP", L"127.0.0.1"); }
void CSetting::SetMapIP(const std::wstring& v) { WriteText(L"MAP", L"MAP_IP", v); }
int CSetting::GetMapPort() { return ReadInt(L"MAP", L"MAP_PORT", 80); }
void CSetting::SetMapPort(int v) { WriteInt(L"MAP", L"MAP_PORT", v); }
std::wstring CSetting::GetMapKey() { return ReadText(L"MAP", L"MAP_KEY", L""); }
void CSetting::SetMapKey(const std::wstring& v) {
  // The key of the user's map account: the file is made private before it holds it.
  const std::string narrow = Narrow(m_strIniFile);
  if (!m_strIniFile.empty() && IsFile(m_strIniFile) && chmod(narrow.c_str(), kIniFileMode) != 0) {
    GetLogFile()->WriteLog(kLogError, "CSetting::SetMapKey: %s cannot be made private", narrow.c_str());
    return;
  }
  WriteText(L"MAP", L"MAP_KEY", v);
}
int CSetting::GetVehicleIconIndex() { return ReadInt(L"MAP", L"VehicleIconIndex", 1); }
int CSetting::GetLoadMapTimeoutSeconds() { return ReadInt(L"MAP", L"LoadMapTimeoutSeconds", 5); }
bool CSetting::IsUseHttps() { return ReadInt(L"MAP", L"IsUseHttps", 1) != 0; }
int CSetting::GetBrowserType() { return ReadInt(L"MAP", L"BrowserType", 2); }
bool CSetting::IsShowProxySettings() { return ReadInt(L"MAP", L"IsShowProxySettings", 1) != 0; }
int CSetting::GetProxyEnable() { return ReadInt(L"MAP", L"ProxyEnable", 0); }
void CSetting::SetProxyEnable(int v) { WriteInt(L"MAP", L"ProxyEnable", v); }
int CSetting::GetProxyType() { return ReadInt(L"MAP", L"ProxyType", 0); }
void CSetting::SetProxyType(int v) { WriteInt(L"MAP", L"ProxyType", v); }
int CSetting::GetProxyPort() { return ReadInt(L"MAP", L"ProxyPort", 8080); }
void CSetting::SetProxyPort(int v) { WriteInt(L"MAP", L"ProxyPort", v); }
std::wstring CSetting::GetProxyAddr() { return ReadText(L"MAP", L"ProxyAddr", L""); }
void CSetting::SetProxyAddr(const std::wstring& v) { WriteText(L"MAP", L"ProxyAddr", v); }
std::wstring CSetting::GetProxyUserName() { return ReadText(L"MAP", L"ProxyUserName", L""); }
void CSetting::SetProxyUserName(const std::wstring& v) { WriteText(L"MAP", L"ProxyUserName", v); }
std::string CSetting::GetProxyPasswordKey() {
  return Narrow(ReadText(L"MAP", L"ProxyPasswordKey", Wide(kDefaultProxyPasswordKey).c_str()));
}
std::wstring CSetting::SecretIniFile() {
  if (m_strIniFile.empty()) return {};
  // The program folder's copy is the shipped file every user reads: a
  // secret goes to the user's own copy instead.
  return IsConfigInAppDir() ? GetUserDataDir() + kIniName : m_strIniFile;
}

std::wstring CSetting::GetProxyPasswordValue() {
  const std::wstring file = SecretIniFile();
  if (file.empty()) return L"";
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(L"MAP", L"ProxyPassword", L"", buffer, kShortValueChars, file);
  return std::wstring(buffer, n);
}

bool CSetting::SetProxyPasswordValue(const std::wstring& value) {
  const std::wstring file = SecretIniFile();
  if (file.empty()) return false;
  // Private before the secret is in it: the replacement keeps the bits.
  const std::string narrow = Narrow(file);
  if (IsFile(file) && chmod(narrow.c_str(), kIniFileMode) != 0) {
    GetLogFile()->WriteLog(kLogError, "CSetting::SetProxyPasswordValue: %s cannot be made private",
                           narrow.c_str());
    return false;
  }
  if (!lunoq::profile::WriteString(L"MAP", L"ProxyPassword", value.c_str(), file, kIniFileMode)) return false;
  // One left in the shared copy by an earlier version goes.
  if (file != m_strIniFile && !lunoq::profile::GetString("MAP", "ProxyPassword", "", Narrow(m_strIniFile)).empty())
    lunoq::profile::WriteString(L"MAP", L"ProxyPassword", nullptr, m_strIniFile, kIniFileMode);
  return true;
}
bool CSetting::SetProxyPassword(const std::wstring& password) { return ::SetProxyPassword(*this, password); }
std::wstring CSetting::GetProxyPassword() { return ::GetProxyPassword(*this); }

bool CSetting::IsShowMapAddParam() { return ReadInt(L"UI", L"IsShowMapAddParam", 1) != 0; }
int CSetting::GetAudioPlayMode() { return ReadInt(L"AUDIO", L"AudioPlayMode", 1); }
void CSetting::SetAudioPlayMode(int v) { WriteInt(L"AUDIO", L"AudioPlayMode", v); }
int CSetting::GetAudioMaxDelayTime() {
  return ReadInt(L"AUDIO", L"AudioMaxDelayTimeMilliseconds", 0);
}

// ---- video ----------------------------------------------------------------

void CSetting::SetRGB16(int v) {
  WriteInt(L"VIDEO", L"RGB16", v);
  m_nRgb16 = v;
  ApplyDDrawParam();
}

void CSetting::SetWatermark(int v) {
  WriteInt(L"VIDEO", L"WATERMARK", v);
  m_nWatermark = v;
  ApplyVideoParam();
}

void CSetting::SetIOAlarm(int v) {
  m_nIoAlarm = v;
  WriteInt(L"VIDEO", L"IOALARM", v);
}

void CSetting::SetOSDPos(int left, int top, int pos) {
  m_nOsdLeft = left, m_nOsdTop = top, m_nOsdPos = pos;
  WriteInt(L"VIDEO", L"OSDLEFT", left);
  WriteInt(L"VIDEO", L"OSDTOP", top);
  WriteInt(L"VIDEO", L"OSDPOS", pos);
}

void CSetting::SetACC(int v) {
  m_nAcc = v;
  WriteInt(L"VIDEO", L"ACC", v);
}

void CSetting::SetACCOSDPos(int left, int top, int pos) {
  m_nAccOsdLeft = left, m_nAccOsdTop = top, m_nAccOsdPos = pos;
  WriteInt(L"VIDEO", L"ACCOSDLEFT", left);
  WriteInt(L"VIDEO", L"ACCOSDTOP", top);
  WriteInt(L"VIDEO", L"ACCOSDPOS", pos);
}

void CSetting::SetDriver(int v) {
  m_nDriver = v;
  WriteInt(L"VIDEO", L"DRIVER", v);
}

void CSetting::SetDriverOSDPos(int left, int top, int pos) {
  m_nDriverOsdLeft = left, m_nDriverOsdTop = top, m_nDriverOsdPos = pos;
  WriteInt(L"VIDEO", L"DRIVEROSDLEFT", left);
  WriteInt(L"VIDEO", L"DRIVEROSDTOP", top);
  WriteInt(L"VIDEO", L"DRIVEROSDPOS", pos);
}

int CSetting::GetShowGPS() { return ReadInt(L"VIDEO", L"ShowGPS", 1); }
void CSetting::SetShowGPS(int v) { WriteInt(L"VIDEO", L"ShowGPS", v); }

void CSetting::SetGPSOSDPos(int left, int top, int pos) {
  m_nGpsOsdLeft = left, m_nGpsOsdTop = top, m_nGpsOsdPos = pos;
  WriteInt(L"VIDEO", L"GPSOSDLEFT", left);
  WriteInt(L"VIDEO", L"GPSOSDTOP", top);
  WriteInt(L"VIDEO", L"GPSOSDPOS", pos);
}

bool CSetting::IsShowOverlaySettings() { return ReadInt(L"VIDEO", L"IsShowOverlaySettings", 1) != 0; }

void CSetting::SetFilmMode(int v) {
  if (GetProductVersion() == 3) return;
  m_nFilmMode = v;
  WriteInt(L"VIDEO", L"FILMMODE", v);
}

void CSetting::SetWndNum(int v) {
  m_nWndNum = v;
  WriteInt(L"VIDEO", L"WNDNUM", v);
}

void CSetting::SetJumpTimeControl(int v) {
  m_nJumpTimeControl = v;
  WriteInt(L"VIDEO", L"JUMPTIME_CONTROL", v);
}

void CSetting::SetFullStreamControl(int v) {
  m_nFullStreamControl = v;
  WriteInt(L"VIDEO", L"FULLSTREAM_CONTROL", v);
}

int CSetting::GetVideoConvert() { return ReadInt(L"VIDEO", L"VIDEOCONVERT", 0); }
void CSetting::SetVideoConvert(int v) { WriteInt(L"VIDEO", L"VIDEOCONVERT", v); }

void CSetting::GetVideoParam(int params[16], int& saturation, int& hue, int& brightness,
                             int& contrast) {
  for (int i = 0; i < 16; ++i) {
    std::wstring key = FormatStdWString(L"%s%d", L"VIDEOPARAM", i);
    params[i] = ReadInt(L"VIDEO", key.c_str(), 0);
  }
  saturation = ReadInt(L"VIDEO", L"SATURATION", 0);
  hue = ReadInt(L"VIDEO", L"HUE", 0);
  brightness = ReadInt(L"VIDEO", L"BRIGHTNESS", 0);
  contrast = ReadInt(L"VIDEO", L"CONTRAST", 0);
}

void CSetting::SetVideoParam(const int params[16], int saturation, int hue, int brightness,
                             int contrast) {
  for (int i = 0; i < 16; ++i) {
    std::wstring key = FormatStdWString(L"%s%d", L"VIDEOPARAM", i);
    WriteInt(L"VIDEO", key.c_str(), params[i]);
  }
  WriteInt(L"VIDEO", L"SATURATION", saturation);
  WriteInt(L"VIDEO", L"HUE", hue);
  WriteInt(L"VIDEO", L"BRIGHTNESS", brightness);
  WriteInt(L"VIDEO", L"CONTRAST", contrast);
}

int CSetting::GetMaxIFrame() { return ReadInt(L"VIDEO", L"MAXIFRAME", 250); }
void CSetting::SetMaxIFrame(int v) { WriteInt(L"VIDEO", L"MAXIFRAME", v); }
int CSetting::GetShowMap() { return ReadInt(L"VIDEO", L"ShowMap", 1); }
void CSetting::SetShowMap(int v) { WriteInt(L"VIDEO", L"ShowMap", v); }
int CSetting::GetShowCurve() { return ReadInt(L"VIDEO", L"ShowCurve", 1); }
void CSetting::SetShowCurve(int v) { WriteInt(L"VIDEO", L"ShowCurve", v); }
int CSetting::GetVideoGroupPlayMode() { return ReadInt(L"VIDEO", L"VideoGroupPlayMode", 1); }
void CSetting::SetVideoGroupPlayMode(int v) { WriteInt(L"VIDEO", L"VideoGroupPlayMode", v); }
bool CSetting::IsUseSDL() { return ReadInt(L"VIDEO", L"IsUseSDL", 0) != 0; }
void CSetting::SetUseSDL(int v) { WriteInt(L"VIDEO", L"IsUseSDL", v); }
bool CSetting::IsSearchSameGroupVideos() { return ReadInt(L"VIDEO", L"IsSearchSameGroupVideos", 1) != 0; }
void CSetting::SetSearchSameGroupVideos(int v) { WriteInt(L"VIDEO", L"IsSearchSameGroupVideos", v); }
bool CSetting::IsPlaySameGroupVideos() { return ReadInt(L"VIDEO", L"IsPlaySameGroupVideos", 0) != 0; }
void CSetting::SetPlaySameGroupVideos(int v) { WriteInt(L"VIDEO", L"IsPlaySameGroupVideos", v); }
bool CSetting::IsAutoPlayNextGroup() { return ReadInt(L"VIDEO", L"IsAutoPlayNextGroup", 1) != 0; }
void CSetting::SetAutoPlayNextGroup(int v) { WriteInt(L"VIDEO", L"IsAutoPlayNextGroup", v); }
bool CSetting::IsAutoPlayNextDatFile() { return ReadInt(L"VIDEO", L"IsAutoPlayNextDatFile", 0) != 0; }
void CSetting::SetAutoPlayNextDatFile(int v) { WriteInt(L"VIDEO", L"IsAutoPlayNextDatFile", v); }
bool CSetting::IsSortByChannel() { return ReadInt(L"VIDEO", L"SortByChannel", 1) != 0; }
int CSetting::GetPlayFileByTimeDeviationSeconds() {
  return ReadInt(L"VIDEO", L"PlayFileByTimeDeviationSeconds", 300);
}
int CSetting::GetIFrameForwardType() { return ReadInt(L"VIDEO", L"IFrameForwardType", 0); }
void CSetting::SetIFrameForwardType(int v) { WriteInt(L"VIDEO", L"IFrameForwardType", v); }
int CSetting::GetPlayRateMode() { return ReadInt(L"VIDEO", L"PlayRateMode", 0); }
int CSetting::GetMaxPlayRate() { return ReadInt(L"VIDEO", L"MaxPlayRate", 6); }
int CSetting::GetMinPlayRate() { return ReadInt(L"VIDEO", L"MinPlayRate", -3); }
bool CSetting::IsArrangePlayWndByChannel() {
  return ReadInt(L"VIDEO", L"IsArrangePlayWndByChannel", 1) != 0;
}
bool CSetting::IsReadGroupEachRecordDuration() {
  return ReadInt(L"VIDEO", L"IsReadGroupEachRecordDuration", 0) != 0;
}
void CSetting::SetReadGroupEachRecordDuration(int v) {
  WriteInt(L"VIDEO", L"IsReadGroupEachRecordDuration", v);
}

// ---- config ---------------------------------------------------------------

void CSetting::SetOutputPath(const std::wstring& v) {
  m_strOutputPath = v;
  WriteText(L"CONFIG", L"OUTPUT_PATH", v);
}

void CSetting::SetLastFolder(const std::wstring& v) {
  m_strLastFolder = v;
  WriteText(L"CONFIG", L"LAST_FOLDER", v);
}

void CSetting::SetLastFile(const std::wstring& v) {
  CAutoLock guard(&m_lock);
  m_strLastFile = v;
  WriteText(L"CONFIG", L"LAST_FILE", v);
}

std::wstring CSetting::GetLastFile() {
  CAutoLock guard(&m_lock);
  return m_strLastFile;
}

int CSetting::GetMoniParam() { return ReadInt(L"CONFIG", L"MONIPARAM", 0); }

int CSetting::SetMoniParam(int v) {
  if (GetMoniParam() == v) return 0;
  WriteInt(L"CONFIG", L"MONIPARAM", v);
  return 1;
}

bool CSetting::IsShowDiskInsert() { return ReadInt(L"CONFIG", L"IsShowDiskInsert", 1) != 0; }
bool CSetting::IsRunOnlyOnePlayer() { return ReadInt(L"CONFIG", L"IsRunOnlyOnePlayer", 0) != 0; }
int CSetting::GetPickerPageCountPerLoad() { return ReadInt(L"CONFIG", L"PickerPageCountPerLoad", 1); }
std::wstring CSetting::GetAdminDefaultPassword() {
  return ReadText(L"CONFIG", L"AdminDefaultPassword", kDefaultAdminPassword);
}

// ---- colours --------------------------------------------------------------

uint32_t CSetting::GetNormalRecordColor() {
  if (!m_bColorsRead[0]) {
    m_colors[0] = static_cast<uint32_t>(ReadInt(L"COLOR", L"NormalRecord", 5026082));
    m_bColorsRead[0] = true;
  }
  return m_colors[0];
}

uint32_t CSetting::GetAlarmRecordColor() {
  if (!m_bColorsRead[1]) {
    m_colors[1] = static_cast<uint32_t>(ReadInt(L"COLOR", L"AlarmRecord", 255));
    m_bColorsRead[1] = true;
  }
  return m_colors[1];
}

uint32_t CSetting::GetEncryptRecordColor() {
  if (!m_bColorsRead[2]) {
    m_colors[2] = static_cast<uint32_t>(ReadInt(L"COLOR", L"EncryptRecord", 16752233));
    m_bColorsRead[2] = true;
  }
  return m_colors[2];
}

// ---- system, convert, filters, time zone, misc -----------------------------

int CSetting::GetAutoCheck() {
  m_nAutoCheck = ReadInt(L"SYSTEM", L"AUTOCHK", 1);
  return m_nAutoCheck;
}

void CSetting::SetAutoCheck(int v) {
  m_nAutoCheck = v;
  WriteInt(L"SYSTEM", L"AUTOCHK", v);
}

std::wstring CSetting::GetRelateFileList() { return ReadText(L"SYSTEM", L"RELATE_FILE_LIST", L""); }

void CSetting::DeleteRelateFileList() {
  if (!m_strIniFile.empty())
    lunoq::profile::WriteString(L"SYSTEM", L"RELATE_FILE_LIST", nullptr, m_strIniFile, kIniFileMode);
}

int CSetting::GetTwoFrameDiffTime() { return ReadInt(L"CONVERT", L"TOWFRAMEDIFTIME", 300000); }
bool CSetting::IsShowSelectAudio() { return ReadInt(L"CONVERT", L"IsShowSelectAudio", 1) != 0; }
bool CSetting::IsShowMute() { return ReadInt(L"CONVERT", L"IsShowMute", 1) != 0; }
bool CSetting::IsForceMute() { return ReadInt(L"CONVERT", L"IsForceMute", 0) != 0; }
bool CSetting::IsKeepEncrypted() { return ReadInt(L"CONVERT", L"IsKeepEncrypted", 0) != 0; }
void CSetting::SetKeepEncrypted(int v) { WriteInt(L"CONVERT", L"IsKeepEncrypted", v); }
bool CSetting::IsAutoSplitByFps() { return ReadInt(L"CONVERT", L"IsAutoSplitByFps", 0) != 0; }
double CSetting::GetAutoSplitByFpsThreshold() {
  return std::wcstod(ReadText(L"CONVERT", L"AutoSplitByFpsThreshold", L"10.0").c_str(), nullptr);
}

void CSetting::SetEnableLogoFliter(int v) {
  m_nEnableLogoFliter = v;
  WriteInt(L"FLITER", L"EnableLogoFliter", v);
}
void CSetting::SetLogoPath(const std::wstring& v) {
  m_strLogoPath = v;
  WriteText(L"FLITER", L"LogoPath", v);
}
void CSetting::SetLogoXPos(int v) {
  if (v < 0) return;
  m_nLogoXPos = v;
  WriteInt(L"FLITER", L"LogoXPos", v);
}
void CSetting::SetLogoYPos(int v) {
  if (v < 0) return;
  m_nLogoYPos = v;
  WriteInt(L"FLITER", L"LogoYPos", v);
}
void CSetting::SetEnableTextFliter(int v) {
  m_nEnableTextFliter = v;
  WriteInt(L"FLITER", L"EnableTextFliter", v);
}
void CSetting::SetTextContext(const std::wstring& v) {
  m_strTextContext = v;
  WriteText(L"FLITER", L"TextContext", v);
}
void CSetting::SetTextXPos(int v) {
  if (v < 0) return;
  m_nTextXPos = v;
  WriteInt(L"FLITER", L"TextXPos", v);
}
void CSetting::SetTextYPos(int v) {
  if (v < 0) return;
  m_nTextYPos = v;
  WriteInt(L"FLITER", L"TextYPos", v);
}

int CSetting::GetEnableTimeZone() { return ReadInt(L"TIMEZONE", L"EnableTimeZone", 0); }
void CSetting::SetEnableTimeZone(int v) { WriteInt(L"TIMEZONE", L"EnableTimeZone", v); }
int CSetting::GetTimeZoneValue() { return ReadInt(L"TIMEZONE", L"TimeZoneValue", 25); }
void CSetting::SetTimeZoneValue(int v) {
  if (v < 0 || v > 25) return;
  WriteInt(L"TIMEZONE", L"TimeZoneValue", v);
}

int CSetting::GetCheckState(int n) {
  return ReadInt(L"CHEAKSTAT", FormatStdWString(L"N%d", n).c_str(), 1);
}
void CSetting::SetCheckState(int n, int state) {
  WriteInt(L"CHEAKSTAT", FormatStdWString(L"N%d", n).c_str(), state);
}

int CSetting::GetSavePassword() { return ReadInt(L"PASSWORD", L"SAVE", 1); }
void CSetting::SetSavePassword(int v) { WriteInt(L"PASSWORD", L"SAVE", v); }
std::string CSetting::GetAuthzScrambleKey() {
  return Narrow(ReadText(L"PASSWORD", L"ScrambleKey", Wide(kDefaultAuthzScrambleKey).c_str()));
}

// ---- remembered passwords --------------------------------------------------

const ST_AuthPasswordEntry* CSetting::GetAuthPasswords() const { return m_authPasswords.GetAuthPasswords(); }
int CSetting::GetAuthPasswordCount() const { return m_authPasswords.GetAuthPasswordCount(); }
std::vector<ST_AuthPasswordEntry> CSetting::CopyAuthPasswords() const {
  return m_authPasswords.CopyAuthPasswords();
}
bool CSetting::AddAuthPassword(ST_AuthPasswordEntry& entry) { return m_authPasswords.AddAuthPassword(entry); }
bool CSetting::AddAuthPasswordText(const std::wstring& password) {
  return m_authPasswords.AddAuthPasswordText(password);
}
bool CSetting::RemoveAuthPassword(const std::wstring& password) {
  return m_authPasswords.RemoveAuthPassword(password);
}
bool CSetting::ClearAuthPasswords() { return m_authPasswords.ClearAuthPasswords(); }
int CSetting::GetShowPicker() { return ReadInt(L"Picker", L"ShowPicker", 1); }
void CSetting::SetShowPicker(int v) { WriteInt(L"Picker", L"ShowPicker", v); }
int CSetting::GetHidePicker() { return ReadInt(L"Picker", L"HidePicker", 0); }

int CSetting::GetLogColor(int kind) {
  switch (kind) {
    case 1: return ReadInt(L"LOG", L"OperateLogColor", 0);
    case 2: return ReadInt(L"LOG", L"AlarmLogColor", 255);
    case 3: return ReadInt(L"LOG", L"SystemLogColor", 2263842);
    default: return 0;
  }
}

void CSetting::SetLogColor(int kind, int colour) {
  switch (kind) {
    case 1: WriteInt(L"LOG", L"OperateLogColor", colour); break;
    case 2: WriteInt(L"LOG", L"AlarmLogColor", colour); break;
    case 3: WriteInt(L"LOG", L"SystemLogColor", colour); break;
    default: break;
  }
}

std::wstring CSetting::GetLogLastFolder() { return ReadText(L"LOG", L"LAST_FOLDER", L""); }
void CSetting::SetLogLastFolder(const std::wstring& v) { WriteText(L"LOG", L"LAST_FOLDER", v); }
std::wstring CSetting::GetAppTitle() { return ReadText(L"APP", L"title", L"Player"); }

void CSetting::SetMosaicEnable(int v) {
  m_nMosaicEnable = v;
  WriteInt(L"MOSAIC", L"Enable", v);
}
void CSetting::SetMosaicOutputFolder(const std::wstring& v) {
  m_strMosaicOutputFolder = v;
  WriteText(L"MOSAIC", L"VideoOutputFolder", v);
}
void CSetting::SetMosaicOutputQuality(int v) {
  m_nMosaicOutputQuality = v;
  WriteInt(L"MOSAIC", L"VideoOutputQuality", v);
}

// ---- associations ---------------------------------------------------------

bool CSetting::SetFileAssociation(const std::wstring& ext, const std::wstring& progId,
                                  const std::wstring& olderProgId, int flag) {
  return m_fileAssociations.SetFileAssociation(ext, progId, olderProgId, flag);
}

bool CSetting::RegisterFileType(const std::wstring& ext, int flag) {
  return m_fileAssociations.RegisterFileType(ext, flag);
}

bool CSetting::IsFileTypeAssociated(const std::wstring& ext) {
  return m_fileAssociations.IsFileTypeAssociated(ext);
}

void CSetting::LoadRelateFileList() { m_fileAssociations.LoadRelateFileList(); }
