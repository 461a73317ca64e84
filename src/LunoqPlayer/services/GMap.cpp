/*
 * Drives the map library through a table of function pointers, and each call is skipped or given a
 * fallback result when its entry is null. A CGMap starts with InitMap, which passes the settings
 * on and obtains the map handle; InsertTrack may then add a track. UpdateVehicle does nothing
 * until the page has loaded, then inserts the vehicle once, moves it and extends the track.
 * DeleteTrack and DeleteVehicle belong before FreeMap, because they need the map handle. The last
 * wanted track point is shared by every CGMap.
 */
#include "LunoqPlayer/services/GMap.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>

#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "geomap/MapPage.h"
#include "helper/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/ProgramDir.h"

namespace {

MapLibrary g_library;

// The last wanted track point (latitude, longitude), shared by every map.
double g_lastLatitude = 0;
double g_lastLongitude = 0;

constexpr int kKnownMapTypes[] = {0, 1, 3, 8, 9, 11, 12, 13, 14, 21, 22, 23};
constexpr int kMapTypeEvent = 8;

bool IsFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as a file.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Types 0, 1, 3 and 14 share one list, so a map opened with any of them names all four. Known
// types without a case, such as 21, give an empty list.
std::wstring TypeList(int type) {
  switch (type) {
    case 0:
    case 1:
    case 3:
    case 14:
      return L"0,1,3,14";
    case 8:
      return L"8";
    case 9:
      return L"9";
    case 11:
      return L"11";
    case 12:
      return L"12";
    case 13:
      return L"13";
    default:
      return L"";
  }
}

}  // namespace

const MapLibrary& GetMapLibrary() { return g_library; }

void SetMapLibrary(const MapLibrary* library) { g_library = library ? *library : MapLibrary{}; }

bool LoadGeomapLibrary(const std::string& path) {
  const std::string file = path.empty() ? lunoq::ProgramDir() + "geomap.so" : path;
  // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails here and not at a
  // later map call. RTLD_LOCAL keeps its names out of other libraries' lookups.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    GetLogFile()->WriteLog(kLogError, "LoadGeomapLibrary: %s cannot be loaded: %s", file.c_str(), dlerror());
    return false;
  }
  MapLibrary bound;
  std::string missing;
#define LUNOQ_MAP_BIND(name, result, params)                             \
  bound.name = reinterpret_cast<result(*) params>(dlsym(module, #name)); \
  if (!bound.name) missing += std::string(missing.empty() ? "" : " ") + #name;
  // Looks up each listed name and collects the ones not found, so a single log line reports them
  // all. The pointers go into a local table, so a failed load leaves the installed one as it was.
  LUNOQ_MAP_EXPORTS(LUNOQ_MAP_BIND)
#undef LUNOQ_MAP_BIND
  if (!missing.empty()) {
    GetLogFile()->WriteLog(kLogError, "LoadGeomapLibrary: %s lacks %s", file.c_str(), missing.c_str());
    dlclose(module);
    return false;
  }
  SetMapLibrary(&bound);  // the library stays loaded for the process
  return true;
}

int InitializeMapLibrary() { return g_library.MAP_Initialize ? g_library.MAP_Initialize() : 1; }

void InitMapSkin(const char* name) {
  if (!name || !g_library.MAP_LoadSkin) return;
  wchar_t buffer[260] = {};
  const std::wstring wide = lunoq::Utf8ToWide(name);
  // There is room for 259 characters and the terminator; a longer name leaves the buffer empty
  // instead of being cut short.
  if (wide.size() < 260) std::wcsncpy(buffer, wide.c_str(), 259);
  g_library.MAP_LoadSkin(buffer);
}

void SetMapBrowserType(int type) {
  if (g_library.MAP_SetBrowserType) g_library.MAP_SetBrowserType(type);
}

void SetMapLanguage(const wchar_t* language) {
  if (language && g_library.MAP_InitLangague) g_library.MAP_InitLangague(language);
}

// The texts are literals, so callers keep no copy and free nothing. Null marks an unknown id and
// lets the caller choose a default.
const wchar_t* MapLanguageName(int languageId) {
  switch (languageId) {
    case 1:
      return L"chinese";
    case 2:
      return L"english";
    case 3:
      return L"chinese traditional";
    case 4:
      return L"turkey";
    case 5:
      return L"Portugal";
    default:
      return nullptr;
  }
}

void UninitializeMapLibrary() {
  if (g_library.MAP_UnInitialize) g_library.MAP_UnInitialize();
}

int FixGpsPosition(double longitude, double latitude, double* outLongitude, double* outLatitude) {
  // 1 stands for failure, since 0 means corrected; the outputs are then left unwritten.
  if (!g_library.MAP_FixGps) return 1;
  return g_library.MAP_FixGps(longitude, latitude, outLongitude, outLatitude);
}

int ConvertGpsPosition(int source, double longitude, double latitude, int target, double* outLongitude,
                       double* outLatitude) {
  if (!g_library.MAP_ConvertGps) return 1;
  return g_library.MAP_ConvertGps(source, longitude, latitude, target, outLongitude, outLatitude);
}

void RegisterMapCorrection() { SetMapCorrection(&ConvertGpsPosition, &FixGpsPosition); }

bool IsKnownMapType(int type) {
  for (int known : kKnownMapTypes)
    if (known == type) return true;
  return false;
}

int MapTypeFromMarkerEvent(int event, const void* data) {
  if (event != kMapTypeEvent || !data) return -1;
  // Looks at no more than 16 characters, so a text without a terminator is not read beyond that.
  std::wstring text(static_cast<const wchar_t*>(data), wcsnlen(static_cast<const wchar_t*>(data), 16));
  // Three digits at most also keep the conversion from overflowing. "008" gives 8, a known type;
  // "010" gives 10, which is not known and so returns -1.
  if (text.empty() || text.size() > 3) return -1;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return -1;
  const int type = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
  return IsKnownMapType(type) ? type : -1;
}

double ParseLeadingNumber(const std::string& text) {
  // The last blank counts: "12.50 km/h" is cut to "12.50", while "45" has no blank and gives 0.
  const size_t blank = text.rfind(' ');
  if (blank == std::string::npos) return 0;
  const std::string number = text.substr(0, blank);
  if (!IsNumberText(lunoq::Utf8ToWide(number), 12)) return 0;
  return std::strtod(number.c_str(), nullptr);
}

bool ReplaceInFile(const std::string& find, const std::string& replacement, const std::string& source,
                   const std::string& target) {
  if (find.empty() || !IsFile(source)) return false;
  std::ifstream in(source, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The whole source is in memory before anything is written, so source and target may be the same
  // file, as in BuildGooglePage's second pass.
  const std::string text = buffer.str();
  if (text.find(find) == std::string::npos) return false;
  lunoq::CreateParentFolders(target, 0700);
  return lunoq::WriteFileAtomically(target, geomap::ReplaceAll(text, find, replacement), 0600);
}

MapSettings MapSettings::FromSettings() {
  CSetting* s = CSetting::GetInstance();
  MapSettings m;
  m.serverAddress = s->GetMapIP();
  m.serverPort = s->GetMapPort();
  m.loadPos = s->GetMapLoadPos();
  m.useHttps = s->IsUseHttps();
  m.proxyEnable = s->GetProxyEnable() != 0;
  m.proxyType = s->GetProxyType();
  m.proxyPort = s->GetProxyPort();
  m.proxyAddress = s->GetProxyAddr();
  m.proxyUser = s->GetProxyUserName();
  m.proxyPassword = s->GetProxyPassword();
  m.mapKey = s->GetMapKey();
  m.languageFileName = s->GetLanguageFileName();
  m.vehicleIconIndex = s->GetVehicleIconIndex();
  m.templateFolder = lunoq::ProgramDir() + "Map/google/";
  m.pageFolder = s->GetUserDataDir() + "Map/google/";
  return m;
}

CGMap::CGMap() = default;

void CGMap::ResetLastTrackPoint() {
  g_lastLatitude = 0;
  g_lastLongitude = 0;
}

bool CGMap::InitMap(int type, HWND parent, const std::string& longitude, const std::string& latitude) {
  // The map's browser is made inside the parent's native window: without
  // one the library refuses the map, and the log says why.
  if (!IsWindow(parent) || parent->NativeWindowId() == 0)
    GetLogFile()->WriteLog(kLogError, "CGMap::InitMap: type %d: the map's window is %s", type,
                           IsWindow(parent) ? "no native window" : "missing");
  const std::wstring typeList = TypeList(type);
  // Built anew at each InitMap, so a changed map key reaches the page. A failure is logged there
  // and does not stop the map.
  if (type == 0) BuildGooglePage();
  std::wstring pageParam = L"default";
  if (type == 3) pageParam += L"&searchbox=1";
  const MapSettings settings = m_settingsSource();
  const MapLibrary& lib = g_library;
  // These setters take no map handle, and they all run before MAP_InitMap creates the map.
  if (lib.MAP_SetMapIPPort)
    lib.MAP_SetMapIPPort(lunoq::Utf8ToWide(settings.serverAddress).c_str(), settings.serverPort);
  if (lib.MAP_SetMapLoadPos) lib.MAP_SetMapLoadPos(settings.loadPos == 1 ? 1 : 0);
  if (lib.MAP_SetUseHttps) lib.MAP_SetUseHttps(settings.useHttps ? 1 : 0);
  if (type == 8 && lib.MAP_SetUseIECore) lib.MAP_SetUseIECore(10001);
  if (settings.proxyEnable && lib.MAP_SetProxyServer)
    lib.MAP_SetProxyServer(settings.proxyType, settings.proxyPort, lunoq::Utf8ToWide(settings.proxyAddress).c_str(),
                           lunoq::Utf8ToWide(settings.proxyUser).c_str(),
                           lunoq::Utf8ToWide(settings.proxyPassword).c_str());
  if (!lib.MAP_InitMap) return false;
  const int flags = type == 8 ? 8 : 16;
  // The library puts the new map's handle in m_pMap, over any earlier one, so FreeMap must come
  // before a second InitMap. The converted texts are temporaries that live only until this call
  // returns.
  const int rc =
      lib.MAP_InitMap(type, parent, flags, lunoq::Utf8ToWide(longitude).c_str(), lunoq::Utf8ToWide(latitude).c_str(), 0,
                      pageParam.c_str(), 1, typeList.c_str(), &m_pMap, 1);
  if (rc != 0) {
    GetLogFile()->WriteLog(kLogError, "CGMap::InitMap: type %d refused (%d)", type, rc);
    return false;
  }
  // Set only on success: a refused map leaves the former type and parent in place.
  m_nMapType = type;
  m_hParent = parent;
  // The library receives this object's address with the callback, so the object must stay at hand
  // while the map exists.
  if (lib.MAP_SetMapMarkerCB) lib.MAP_SetMapMarkerCB(m_pMap, this, &CGMap::OwnMarkerCallBack);
  return true;
}

// An empty handler that InitMap installs, in place until SetMarkerCallBack sets another.
void CGMap::OwnMarkerCallBack(int, const void*, int, int, void*) {}

void CGMap::BuildGooglePage() {
  const MapSettings settings = m_settingsSource();
  // Only the exact name "chinese" chooses the Chinese page; "chinese traditional" gets gmap.html.
  const bool chinese = settings.languageFileName == "chinese";
  const std::string name = chinese ? "gmap_cn.html" : "gmap.html";
  const std::string source = settings.templateFolder + name + ".template";
  const std::string page = settings.pageFolder + name;
  // The key goes into a script string of the page: escaped for one.
  const std::string key = geomap::EscapeForScriptString(settings.mapKey);
  if (!ReplaceInFile("[GOOGLE_KEY]", key, source, page)) {
    GetLogFile()->WriteLog(kLogError, "CGMap::BuildGooglePage: %s not written from %s", page.c_str(), source.c_str());
    return;
  }
  if (settings.useHttps) ReplaceInFile("http://", "https://", page, page);
}

// The destructor does not call this, so the owner must. It leaves m_pTrack and m_nVehicleId alone,
// and DeleteTrack and DeleteVehicle return at once when there is no map; call them first, or
// InsertTrack on a new map would take the old handle for a live track.
void CGMap::FreeMap() {
  if (!m_pMap) return;
  if (g_library.MAP_FreeMap) g_library.MAP_FreeMap(m_pMap);
  m_pMap = nullptr;
}

// The library answers 0 for a loaded page. Without the entry the page counts as not loaded, so
// UpdateVehicle does nothing.
bool CGMap::IsLoadComplete() const { return g_library.MAP_IsLoadComplete && g_library.MAP_IsLoadComplete(m_pMap) == 0; }

bool CGMap::ShowToolbar() {
  if (g_library.MAP_ShowToolbar) g_library.MAP_ShowToolbar(m_pMap, 8, 1);
  return true;
}

int CGMap::SetMarkerCallBack(int, MapMarkerCB callback) {
  // The callback receives this CGMap as its user pointer, not an object of the caller's. The first
  // argument is unused.
  return g_library.MAP_SetMapMarkerCB ? g_library.MAP_SetMapMarkerCB(m_pMap, this, callback) : 1;
}

void CGMap::SetCenter(const std::string& longitude, const std::string& latitude) {
  if (m_pMap && g_library.MAP_SetCenter)
    g_library.MAP_SetCenter(m_pMap, lunoq::Utf8ToWide(longitude).c_str(), lunoq::Utf8ToWide(latitude).c_str(),
                            kCenterZoom, 0);
}

void CGMap::MoveWnd() {
  if (m_pMap && g_library.MAP_MoveWnd) g_library.MAP_MoveWnd(m_pMap);
}

void CGMap::Redraw() {
  // Does nothing until SetRedrawFunction has supplied the way to redraw and InitMap has stored a
  // parent.
  if (m_hParent && m_hParent->IsAlive() && m_redraw) m_redraw(m_hParent);
}

void CGMap::UpdateVehicle(int id, const std::string& name, const std::string& longitude, const std::string& latitude,
                          const std::string& speedText, int compass, const ST_BFrameGps& gps,
                          const ST_BFrameStatus& status, const lunoq::SystemTime& time, const std::string& textA,
                          const std::string& textB) {
  if (!IsLoadComplete() || !m_pMap) return;
  // The map library's texts are wide: converted once here.
  const std::wstring lng = lunoq::Utf8ToWide(longitude), lat = lunoq::Utf8ToWide(latitude);
  // A bad coordinate drops the whole update, so a first vehicle is not inserted before a valid
  // position arrives.
  if (!IsValidLongitudeText(lng) || !IsValidLatitudeText(lat)) return;
  const MapLibrary& lib = g_library;
  const std::wstring info = lunoq::Utf8ToWide(BuildMapInfoHtml(gps, status, time, textA, textB));
  // An id of -1 means no vehicle yet. Later updates pass the caller's id on without comparing it
  // with m_nVehicleId, so callers keep to one id until DeleteVehicle.
  const bool first = m_nVehicleId == -1;
  if (first) {
    std::wstring label =
        name.empty() ? lunoq::Utf8ToWide(CLanguage::GetInstance()->GetString(64063)) : lunoq::Utf8ToWide(name);
    m_nVehicleId = id;
    if (lib.MAP_InsertVehicle) lib.MAP_InsertVehicle(m_pMap, id);
    if (lib.MAP_SetVehicleName) lib.MAP_SetVehicleName(m_pMap, id, label.c_str());
    // The icon is read from the settings only at insertion; a changed icon shows after
    // DeleteVehicle and the next update.
    if (lib.MAP_SetVehiIcon) lib.MAP_SetVehiIcon(m_pMap, id, m_settingsSource().vehicleIconIndex);
  } else if (!name.empty() && lib.MAP_SetVehicleName) {
    // An empty name on a later update keeps the label already shown.
    lib.MAP_SetVehicleName(m_pMap, id, lunoq::Utf8ToWide(name).c_str());
  }
  if (m_pTrack) {
    // The first three updates after InsertTrack, with counts 0, 1 and 2, add no point, and the
    // first of them selects the vehicle. The fourth is the earliest that can extend the track.
    if (m_nUpdateCount < kUpdatesBeforeTrack) {
      if (m_nUpdateCount == 0 && lib.MAP_SelectVehicle) lib.MAP_SelectVehicle(m_pMap, m_nVehicleId);
      ++m_nUpdateCount;
    } else if (IsTrackPointWanted(latitude, longitude, speedText, gps)) {
      if (lib.MAP_TKPushPoint) lib.MAP_TKPushPoint(m_pTrack, lng.c_str(), lat.c_str());
      if (lib.MAP_TKDrawPoint) lib.MAP_TKDrawPoint(m_pTrack);
    }
  }
  if (lib.MAP_UpdateVehicle)
    lib.MAP_UpdateVehicle(m_pMap, id, lng.c_str(), lat.c_str(), compass, 0, lunoq::Utf8ToWide(speedText).c_str(), L"",
                          info.c_str());
  // Selecting and centring wait until MAP_UpdateVehicle has given the new vehicle its position.
  // Later updates leave the view alone.
  if (first) {
    if (lib.MAP_SelectVehicle) lib.MAP_SelectVehicle(m_pMap, m_nVehicleId);
    if (lib.MAP_CenterVehicle) lib.MAP_CenterVehicle(m_pMap, m_nVehicleId);
  }
}

// Tries the speed text, then the frame's own speed, then the distance from the last wanted point.
// It is more than a test, because a yes moves that shared point, so call it once per position.
// Latitude comes before longitude here, the reverse of UpdateVehicle.
bool CGMap::IsTrackPointWanted(const std::string& latitude, const std::string& longitude, const std::string& speedText,
                               const ST_BFrameGps& gps) {
  bool wanted = ParseLeadingNumber(speedText) > 0.01;
  // Also catches a speed text without a blank, such as "45", which parses as 0.
  if (!wanted && gps.usSpeed > 0) wanted = ParseLeadingNumber(FormatSpeedText(gps.usSpeed, gps.cSpeedUnit, 100)) > 0.01;
  if (IsNumberText(lunoq::Utf8ToWide(latitude), 12) && IsNumberText(lunoq::Utf8ToWide(longitude), 12)) {
    const double lat = std::strtod(latitude.c_str(), nullptr);
    const double lng = std::strtod(longitude.c_str(), nullptr);
    // Measured from the last wanted point, not the last position, so slow movement adds up: at
    // standstill speed, 6 metres away is not wanted, but 12 metres away is.
    if (!wanted) wanted = GetGpsDistanceMeters(g_lastLatitude, g_lastLongitude, lat, lng) > kTrackPointMetres;
    if (wanted) {
      // Moves on too when speed alone decided. Coordinates that are no numbers leave the point
      // unchanged, though speed can still make the result true.
      g_lastLatitude = lat;
      g_lastLongitude = lng;
    }
  }
  return wanted;
}

void CGMap::DeleteVehicle() {
  if (!m_pMap || m_nVehicleId == -1) return;
  if (g_library.MAP_DeleteVehicle) g_library.MAP_DeleteVehicle(m_pMap, m_nVehicleId);
  // Makes the next UpdateVehicle insert, name and centre a vehicle again.
  m_nVehicleId = -1;
}

bool CGMap::InsertTrack(int) {
  if (!m_pMap) return false;
  // An existing track is kept, and its update count is not restarted.
  if (m_pTrack) return true;
  m_nUpdateCount = 0;
  // Success needs both a 0 result and a handle, since UpdateVehicle and HasTrack go by m_pTrack.
  return g_library.MAP_TKInsertTrack && g_library.MAP_TKInsertTrack(m_pMap, &m_pTrack) == 0 && m_pTrack;
}

void CGMap::DeleteTrack() {
  if (!m_pMap || !m_pTrack) return;
  if (g_library.MAP_TKDeleteTrack) g_library.MAP_TKDeleteTrack(m_pTrack);
  // Cleared even when the library lacks the delete entry, so UpdateVehicle stops adding points and
  // InsertTrack can start afresh.
  m_pTrack = nullptr;
}
