// The map library's exports: process-wide settings, one browser page per
// map, vehicles and tracks driven by script calls into the page, and the
// page's events handed back to the host's marker callback.
#include "geomap.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BrowserApi.h"
#include "GpsConvert.h"
#include "MapPage.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

LUNOQ_LOG_MODULE("geomap");

namespace {

// `set` tells a proxy that was given from none at all, since type 0 with empty texts is also a
// possible entry. While it is false, Open makes no proxy call.
struct ProxySetting {
  bool set = false;
  int type = 0;
  int port = 0;
  std::wstring address;
  std::wstring user;
  std::wstring password;
};

struct Settings {
  int browserType = 2;
  int ieCore = 0;
  bool useHttps = false;
  std::wstring serverAddress = L"127.0.0.1";
  int serverPort = 80;
  int loadPos = 0;
  std::wstring language = L"english";
  std::wstring skin;
  ProxySetting proxy;
};

// Held by the exports that touch the settings, the browser functions, the map set or a map's
// tracks. It is not recursive, so an export that holds it must not call another one that takes it.
std::mutex g_lock;
Settings g_settings;
BrowserApi g_api;
bool g_bReady = false;

std::wstring WideText(const wchar_t* text) { return text ? text : L""; }

// Asks the loader which file holds this function's own address, which gives this library's folder
// rather than the host program's. The closing slash is kept because callers append names directly:
// "/opt/app/geomap.so" gives "/opt/app/".
std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return lunoq::ProgramDir();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A [MAP] key of the main program's settings: the user's own copy when it
// holds the key (it always holds the secret ones), else the program folder's.
std::string MapSetting(const char* key) {
  const std::string user = lunoq::UserConfigDir() + "Player/Player.ini";
  if (IsFile(user)) {
    // Looks for the key's name, not for a value, so a blank entry in the user's copy still wins
    // over the program folder's value.
    for (const std::string& name : lunoq::profile::KeyNames("MAP", user))
      if (lunoq::EqualsNoCase(name, key)) return lunoq::profile::GetString("MAP", key, "", user);
  }
  return lunoq::profile::GetString("MAP", key, "", LibraryFolder() + "Player.ini");
}

// The proxy list of the settings: 0 HTTP, 1 SOCKS5; the browser's: 0 http, 1 https, 2 socks.
int BrowserProxyType(int type) { return type == 1 ? 2 : 0; }

class CTrack;

// One map: it owns a browser and gives its own address to the browser's callbacks as their user
// pointer. That address is also the host's handle, so the object must stay where it was allocated.
// The destructor does not free the tracks; whoever deletes a map deletes them first.
class CGeoMap {
 public:
  static constexpr int kCreateAttempts = 4;
  CGeoMap(HWND parent, std::wstring longitude, std::wstring latitude)
      : m_parent(parent), m_startLongitude(std::move(longitude)), m_startLatitude(std::move(latitude)) {}

  bool Open(const Settings& settings) {
    // The browser engine may still be starting (its first start takes a few
    // seconds on a slow machine): creation waits for it a few times; a failed
    // engine answers at once each time.
    bool created = false;
    for (int attempt = 0; attempt < kCreateAttempts && !created; ++attempt) {
      m_browser = nullptr;
      created = g_api.PLUGIN_BROWSER_CreateBrowser(m_parent, &m_browser) == 0;
    }
    // A failed attempt may have written to m_browser, and the destructor destroys a non-null
    // browser, so the pointer is cleared.
    if (!created) {
      m_browser = nullptr;
      return false;
    }
    // Callbacks and proxy are set before LoadURL below, so the load's events find their handler
    // and its requests use the proxy.
    g_api.PLUGIN_BROWSER_SetBrowserEventCB(m_browser, this, &CGeoMap::OnEvent);
    g_api.PLUGIN_BROWSER_SetJSNativeFuncInvokeCB(m_browser, this, &CGeoMap::OnNative);
    if (settings.proxy.set)
      g_api.PLUGIN_BROWSER_SetProxyServer(m_browser, BrowserProxyType(settings.proxy.type), settings.proxy.port,
                                          settings.proxy.address.c_str(), settings.proxy.user.c_str(),
                                          settings.proxy.password.c_str());
    std::string page = WritePage(settings);
    // From here on a failure leaves the browser in m_browser; the destructor destroys it when
    // MAP_InitMap drops the map.
    if (page.empty()) return false;
    std::wstring url = lunoq::Utf8ToWide(geomap::FileUrl(page));
    return g_api.PLUGIN_BROWSER_LoadURL(m_browser, url.c_str()) == 0;
  }

  ~CGeoMap() {
    if (m_browser) g_api.PLUGIN_BROWSER_DestroyBrowser(m_browser);
  }

  // Runs page function `func` with the arguments; numbers as ints, texts as texts.
  int Call(const wchar_t* func, std::vector<VARIANT> args) {
    int rc =
        g_api.PLUGIN_BROWSER_AsyncCallJScriptFunc(m_browser, func, int(args.size()), args.data(), nullptr, nullptr);
    // Cleared whether or not the call succeeded, so callers build the variants in place and have
    // nothing to free.
    for (auto& v : args) VariantClear(&v);
    return rc;
  }
  IPluginBrowser* Browser() { return m_browser; }
  void SetMarkerCallback(void* user, MapMarkerCB fn) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_markerUser = user;
    m_markerFn = fn;
  }
  // Starts at 1 and does not reuse a deleted track's number. Two maps may both have a track 1, as
  // ids go to their own map's page.
  int NextTrackId() { return ++m_nextTrackId; }
  std::set<CTrack*>& Tracks() { return m_tracks; }

 private:
  // Returns the written file's path, or an empty string on failure, which makes Open fail. Maps of
  // the same language share one file, rewritten for each new map while MAP_InitMap holds g_lock.
  std::string WritePage(const Settings& settings) {
    std::string folder = LibraryFolder();
    bool chinese = settings.language == L"chinese";
    std::string name = chinese ? "gmap_cn.html" : "gmap.html";
    geomap::MapPageOptions options;
    options.templatePath = folder + "Map/google/" + name + ".template";
    // The written page holds the key: it goes to the user's own folder, not the program's.
    options.pagePath = lunoq::UserConfigDir() + "Player/Map/google/" + name;
    options.mapFolderUrl = geomap::FileUrl(folder + "Map/");
    options.key = MapSetting("MAP_KEY");
    options.tileUrl = MapSetting("TILE_URL");
    options.useHttps = settings.useHttps;
    if (!geomap::BuildMapPage(options)) {
      GetLogFile()->WriteLog(kLogError, "CGeoMap: the map page could not be written from %s",
                             options.templatePath.c_str());
      return {};
    }
    return options.pagePath;
  }

  // Acts on a finished load whose second argument lies in 200 to 399, so a 404 sends no centre
  // call. argc is tested before argv[1] is read.
  static int OnEvent(const wchar_t* name, int argc, VARIANT* argv, VARIANT*, void* user) {
    auto* self = static_cast<CGeoMap*>(user);
    // The page is up: show the start position.
    if (std::wstring(name) == L"OnLoadEnd" && argc >= 2 && argv[1].intVal >= 200 && argv[1].intVal < 400)
      self->Call(L"setCenter", {MakeStringVariant(std::wstring_view(self->m_startLongitude)),
                                MakeStringVariant(std::wstring_view(self->m_startLatitude)), MakeIntVariant(16)});
    return 0;
  }

  static int OnNative(const wchar_t* name, int argc, VARIANT* argv, VARIANT*, void* user) {
    auto* self = static_cast<CGeoMap*>(user);
    if (std::wstring(name) != L"marker" || argc < 2 || argv[0].vt != VT_INT) return 0;
    MapMarkerCB fn;
    void* markerUser;
    {
      // Both are copied in one locked step, so a handler is not paired with the user pointer of
      // another MAP_SetMapMarkerCB call.
      std::lock_guard<std::mutex> guard(self->m_lock);
      fn = self->m_markerFn;
      markerUser = self->m_markerUser;
    }
    std::wstring data = VariantText(argv[1]);
    // Called after m_lock is released: the handler may itself set a new callback, which takes
    // m_lock and would otherwise deadlock.
    if (fn) fn(argv[0].intVal, data.c_str(), 0, 0, markerUser);
    return 0;
  }

  HWND m_parent;
  std::wstring m_startLongitude;
  std::wstring m_startLatitude;
  IPluginBrowser* m_browser = nullptr;
  std::mutex m_lock;
  void* m_markerUser = nullptr;
  MapMarkerCB m_markerFn = nullptr;
  int m_nextTrackId = 0;
  std::set<CTrack*> m_tracks;
};

// Sits in the track set of the map it points to. `map` stays valid for the track's life because
// both places that delete a map delete its tracks first.
class CTrack {
 public:
  CTrack(CGeoMap* map, int id) : map(map), id(id) {}
  CGeoMap* map;
  int id;
  std::wstring pending;  // "lon,lat;lon,lat;..." not drawn yet
};

std::set<CGeoMap*> g_maps;

// Compares the address with the open maps before anything is read through it, so a null pointer or
// one that is not in g_maps yields null.
CGeoMap* FindMap(void* handle) {
  auto* map = static_cast<CGeoMap*>(handle);
  return map && g_maps.count(map) ? map : nullptr;
}

// The same test for tracks, asked of the open maps in turn; freeing a map thus ends its track
// handles too.
CTrack* FindTrack(void* handle) {
  auto* track = static_cast<CTrack*>(handle);
  if (!track) return nullptr;
  for (CGeoMap* map : g_maps)
    if (map->Tracks().count(track)) return track;
  return nullptr;
}

VARIANT Text(const wchar_t* text) { return MakeStringVariant(std::wstring_view(text ? text : L"")); }

// A coordinate text the page can read: a finite decimal number.
bool IsCoordinate(const wchar_t* text, double limit) {
  // The empty text needs its own test: wcstod reads it as 0 and stops at its end, which would pass
  // below.
  if (!text || !*text) return false;
  wchar_t* end = nullptr;
  double value = std::wcstod(text, &end);
  // The whole text must be consumed: "113.95" passes, "113.95x" stops at the x and is refused.
  // With limit 180, 180 passes and 180.5 does not; "inf" parses but is not finite.
  return end && *end == 0 && std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace

// The engine is started through a pointer that Load fills in, hence the order. A failed load
// leaves g_bReady false, so a later call tries again.
LUNOQ_EXPORT int MAP_Initialize() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_bReady) return 0;
  std::string path = LibraryFolder() + "webview.so";
  if (!g_api.Load(path)) {
    GetLogFile()->WriteLog(kLogError, "MAP_Initialize: %s: %s", path.c_str(), g_api.missing.c_str());
    return 1;
  }
  g_api.PLUGIN_BROWSER_Initialize();
  g_bReady = true;
  return 0;
}

// Tracks go first, then maps, then the engine, because a map's destructor still calls the browser
// library. Without a prior MAP_Initialize there are no maps and the engine call is skipped.
LUNOQ_EXPORT int MAP_UnInitialize() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (CGeoMap* map : g_maps) {
    for (CTrack* track : map->Tracks()) delete track;
    delete map;
  }
  g_maps.clear();
  if (g_bReady) g_api.PLUGIN_BROWSER_UnInitialize();
  g_bReady = false;
  return 0;
}

LUNOQ_EXPORT int MAP_LoadSkin(const wchar_t* skin) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.skin = WideText(skin);
  return 0;
}

LUNOQ_EXPORT int MAP_SetBrowserType(int type) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.browserType = type;  // one engine on this system: kept for the record
  return 0;
}

LUNOQ_EXPORT int MAP_SetUseIECore(int value) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.ieCore = value;
  return 0;
}

LUNOQ_EXPORT int MAP_InitLangague(const wchar_t* language) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (language) g_settings.language = language;
  return 0;
}

LUNOQ_EXPORT int MAP_SetProxyServer(int type, int port, const wchar_t* address, const wchar_t* user,
                                    const wchar_t* password) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.proxy = {true, type, port, WideText(address), WideText(user), WideText(password)};
  GetLogFile()->WriteLog(kLogError, "MAP_SetProxyServer: type=%d, port=%d, address=%s, user=%s", type, port,
                         lunoq::WideToUtf8(address).c_str(), lunoq::WideToUtf8(user).c_str());
  return 0;
}

LUNOQ_EXPORT int MAP_SetUseHttps(int on) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.useHttps = on != 0;
  return 0;
}

LUNOQ_EXPORT int MAP_SetMapIPPort(const wchar_t* address, int port) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.serverAddress = WideText(address);
  g_settings.serverPort = port;
  return 0;
}

LUNOQ_EXPORT int MAP_SetMapLoadPos(int value) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings.loadPos = value;
  return 0;
}

LUNOQ_EXPORT int MAP_InitMap(int type, HWND parent, int flags, const wchar_t* longitude, const wchar_t* latitude, int,
                             const wchar_t* pageParam, int, const wchar_t* typeList, void** out, int) {
  if (!out) return 1;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_bReady || !IsWindow(parent)) return 1;
  GetLogFile()->WriteLog(kLogError, "MAP_InitMap: type=%d, flags=%d, param=%s, types=%s", type, flags,
                         lunoq::WideToUtf8(pageParam).c_str(), lunoq::WideToUtf8(typeList).c_str());
  // Held by unique_ptr until it is registered: if Open fails, the return destroys the half-made
  // map and its browser with it.
  auto map = std::make_unique<CGeoMap>(parent, WideText(longitude), WideText(latitude));
  if (!map->Open(g_settings)) return 1;
  *out = map.get();
  // Ownership passes to g_maps; from here MAP_FreeMap or MAP_UnInitialize deletes the map.
  g_maps.insert(map.release());
  return 0;
}

LUNOQ_EXPORT int MAP_FreeMap(void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  if (!map) return 1;
  for (CTrack* track : map->Tracks()) delete track;
  g_maps.erase(map);
  delete map;
  return 0;
}

LUNOQ_EXPORT int MAP_IsLoadComplete(void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  // The browser's 0 means complete; a bad handle ends the test before Browser() is called.
  return map && g_api.PLUGIN_BROWSER_IsLoadComplete(map->Browser()) == 0 ? 0 : 1;
}

LUNOQ_EXPORT int MAP_MoveWnd(void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? g_api.PLUGIN_BROWSER_MoveWnd(map->Browser()) : 1;
}

// The pattern of the page calls below: find the map, send one script call, return its code.
LUNOQ_EXPORT int MAP_ShowToolbar(void* handle, int flags, int show) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"showToolbar", {MakeIntVariant(flags), MakeIntVariant(show)}) : 1;
}

LUNOQ_EXPORT int MAP_SetCenter(void* handle, const wchar_t* longitude, const wchar_t* latitude, int zoom, int) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  // Both texts must pass before the page sees either; they are sent as the host wrote them, not
  // reformatted.
  if (!map || !IsCoordinate(longitude, 180) || !IsCoordinate(latitude, 90)) return 1;
  return map->Call(L"setCenter", {Text(longitude), Text(latitude), MakeIntVariant(zoom)});
}

LUNOQ_EXPORT int MAP_SetMapMarkerCB(void* handle, void* user, MapMarkerCB callback) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  if (!map) return 1;
  // Takes m_lock while g_lock is held. OnNative holds m_lock just for its copy and takes no other
  // lock inside, so the two cannot block each other.
  map->SetMarkerCallback(user, callback);
  return 0;
}

LUNOQ_EXPORT int MAP_InsertVehicle(void* handle, int id) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  // The id is neither checked nor recorded here, as in the other vehicle calls.
  return map ? map->Call(L"insertVehicle", {MakeIntVariant(id)}) : 1;
}

LUNOQ_EXPORT int MAP_SetVehicleName(void* handle, int id, const wchar_t* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"setVehicleName", {MakeIntVariant(id), Text(name)}) : 1;
}

LUNOQ_EXPORT int MAP_SetVehiIcon(void* handle, int id, int icon) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"setVehicleIcon", {MakeIntVariant(id), MakeIntVariant(icon)}) : 1;
}

LUNOQ_EXPORT int MAP_UpdateVehicle(void* handle, int id, const wchar_t* longitude, const wchar_t* latitude, int compass,
                                   int, const wchar_t* speed, const wchar_t*, const wchar_t* info) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  // One bad coordinate refuses the whole update, speed and info included.
  if (!map || !IsCoordinate(longitude, 180) || !IsCoordinate(latitude, 90)) return 1;
  return map->Call(L"updateVehicle", {MakeIntVariant(id), Text(longitude), Text(latitude), MakeIntVariant(compass),
                                      Text(speed), Text(info)});
}

LUNOQ_EXPORT int MAP_SelectVehicle(void* handle, int id) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"selectVehicle", {MakeIntVariant(id)}) : 1;
}

LUNOQ_EXPORT int MAP_CenterVehicle(void* handle, int id) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"centerVehicle", {MakeIntVariant(id)}) : 1;
}

LUNOQ_EXPORT int MAP_DeleteVehicle(void* handle, int id) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  return map ? map->Call(L"deleteVehicle", {MakeIntVariant(id)}) : 1;
}

LUNOQ_EXPORT int MAP_TKInsertTrack(void* handle, void** out) {
  std::lock_guard<std::mutex> guard(g_lock);
  CGeoMap* map = FindMap(handle);
  if (!map || !out) return 1;
  auto* track = new CTrack(map, map->NextTrackId());
  // Registered after the page call was accepted, so on refusal the track can be deleted here
  // without touching the set.
  if (map->Call(L"insertTrack", {MakeIntVariant(track->id)}) != 0) {
    delete track;
    return 1;
  }
  map->Tracks().insert(track);
  *out = track;
  return 0;
}

LUNOQ_EXPORT int MAP_TKPushPoint(void* handle, const wchar_t* longitude, const wchar_t* latitude) {
  std::lock_guard<std::mutex> guard(g_lock);
  CTrack* track = FindTrack(handle);
  if (!track || !IsCoordinate(longitude, 180) || !IsCoordinate(latitude, 90)) return 1;
  // The separator goes between points, not after the last: 113.95, 22.54 and then 113.96, 22.55
  // give "113.95,22.54;113.96,22.55". IsCoordinate has already refused a text that contains a
  // semicolon.
  if (!track->pending.empty()) track->pending += L';';
  track->pending += std::wstring(longitude) + L',' + latitude;
  return 0;
}

LUNOQ_EXPORT int MAP_TKDrawPoint(void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  CTrack* track = FindTrack(handle);
  if (!track) return 1;
  if (track->pending.empty()) return 0;
  int rc = track->map->Call(L"drawTrack", {MakeIntVariant(track->id), Text(track->pending.c_str())});
  // g_lock is held from the send to the clear, so no point can be pushed in between and be lost.
  if (rc == 0) track->pending.clear();
  return rc;
}

LUNOQ_EXPORT int MAP_TKDeleteTrack(void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  CTrack* track = FindTrack(handle);
  if (!track) return 1;
  // The result is not looked at: the handle is freed even if the call is refused.
  track->map->Call(L"deleteTrack", {MakeIntVariant(track->id)});
  track->map->Tracks().erase(track);
  delete track;
  return 0;
}

LUNOQ_EXPORT int MAP_FixGps(double longitude, double latitude, double* outLongitude, double* outLatitude) {
  if (!outLongitude || !outLatitude) return 1;
  // Takes no lock, as it works on its arguments and constants alone.
  geomap::Wgs84ToGcj02(longitude, latitude, outLongitude, outLatitude);
  return 0;
}

LUNOQ_EXPORT int MAP_ConvertGps(int source, double longitude, double latitude, int target, double* outLongitude,
                                double* outLatitude) {
  return geomap::ConvertCoordinates(source, longitude, latitude, target, outLongitude, outLatitude) ? 0 : 1;
}
