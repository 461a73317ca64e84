// The map page: the program's only road to the map library (geomap.so). A
// few process-wide calls made at start-up and exit, the two coordinate
// corrections of the GPS texts, and one CGMap per window that shows a map
// (the main window's map panel with one vehicle and one track; the snapshot
// sheet's map of one position). User-interface thread only.
//
// The library is reached through one table of its MAP_ entry points
// (MapLibrary): LoadGeomapLibrary binds the real geomap.so of the program
// folder, tests install a table of their own with SetMapLibrary.
//
// The library's entry points take wide texts; CGMap and MapSettings hold
// UTF-8 and convert at those calls.
#pragma once

#include <string>

#include "LunoqPlayer/services/RecordLayouts.h"
#include "geomap/geomap.h"
#include "platform/SystemTime.h"

#define LUNOQ_MAP_EXPORTS(X)                                                                                 \
  X(MAP_Initialize, int, ())                                                                                 \
  X(MAP_UnInitialize, int, ())                                                                               \
  X(MAP_LoadSkin, int, (const wchar_t*))                                                                     \
  X(MAP_SetBrowserType, int, (int))                                                                          \
  X(MAP_SetUseIECore, int, (int))                                                                            \
  X(MAP_InitLangague, int, (const wchar_t*))                                                                 \
  X(MAP_SetProxyServer, int, (int, int, const wchar_t*, const wchar_t*, const wchar_t*))                     \
  X(MAP_SetUseHttps, int, (int))                                                                             \
  X(MAP_SetMapIPPort, int, (const wchar_t*, int))                                                            \
  X(MAP_SetMapLoadPos, int, (int))                                                                           \
  X(MAP_InitMap, int,                                                                                        \
    (int, HWND, int, const wchar_t*, const wchar_t*, int, const wchar_t*, int, const wchar_t*, void**, int)) \
  X(MAP_FreeMap, int, (void*))                                                                               \
  X(MAP_IsLoadComplete, int, (void*))                                                                        \
  X(MAP_MoveWnd, int, (void*))                                                                               \
  X(MAP_ShowToolbar, int, (void*, int, int))                                                                 \
  X(MAP_SetCenter, int, (void*, const wchar_t*, const wchar_t*, int, int))                                   \
  X(MAP_SetMapMarkerCB, int, (void*, void*, MapMarkerCB))                                                    \
  X(MAP_InsertVehicle, int, (void*, int))                                                                    \
  X(MAP_SetVehicleName, int, (void*, int, const wchar_t*))                                                   \
  X(MAP_SetVehiIcon, int, (void*, int, int))                                                                 \
  X(MAP_UpdateVehicle, int,                                                                                  \
    (void*, int, const wchar_t*, const wchar_t*, int, int, const wchar_t*, const wchar_t*, const wchar_t*))  \
  X(MAP_SelectVehicle, int, (void*, int))                                                                    \
  X(MAP_CenterVehicle, int, (void*, int))                                                                    \
  X(MAP_DeleteVehicle, int, (void*, int))                                                                    \
  X(MAP_TKInsertTrack, int, (void*, void**))                                                                 \
  X(MAP_TKPushPoint, int, (void*, const wchar_t*, const wchar_t*))                                           \
  X(MAP_TKDrawPoint, int, (void*))                                                                           \
  X(MAP_TKDeleteTrack, int, (void*))                                                                         \
  X(MAP_FixGps, int, (double, double, double*, double*))                                                     \
  X(MAP_ConvertGps, int, (int, double, double, int, double*, double*))

struct MapLibrary {
#define LUNOQ_MAP_MEMBER(name, result, params) result(*name) params = nullptr;
  LUNOQ_MAP_EXPORTS(LUNOQ_MAP_MEMBER)
#undef LUNOQ_MAP_MEMBER
};

// The table in use; every entry null until one is installed (calls are then skipped).
const MapLibrary& GetMapLibrary();
// Installs a table (copied); null removes it.
void SetMapLibrary(const MapLibrary* library);
// Binds geomap.so (default: the program folder's) and installs it. False,
// with the missing names logged, when it cannot be loaded or lacks an entry.
bool LoadGeomapLibrary(const std::string& path = {});

// ---- Process-wide calls -------------------------------------------------------------------
int InitializeMapLibrary();
// The skin file name; nothing for null, an empty text for one of 260 or more characters.
void InitMapSkin(const char* name);
void SetMapBrowserType(int type);
void SetMapLanguage(const wchar_t* language);
// The map library's language of a program language id (1 to 5), or null.
const wchar_t* MapLanguageName(int languageId);
void UninitializeMapLibrary();
// geomap's result (0: the outputs hold the corrected position).
int FixGpsPosition(double longitude, double latitude, double* outLongitude, double* outLatitude);
int ConvertGpsPosition(int source, double longitude, double latitude, int target, double* outLongitude,
                       double* outLatitude);
// Makes the GPS texts (services/GPSTool.h) correct positions through the map library.
void RegisterMapCorrection();

// The map types the program knows (the settings panel's and the page's).
bool IsKnownMapType(int type);
// The map type a page event chose: event 8 with a decimal text naming a
// known map type; -1 for anything else (another event, no text, a text that
// is no number or an unknown type).
int MapTypeFromMarkerEvent(int event, const void* data);

// "The text before its last blank" as a number ("12.50 km/h" gives 12.5); 0
// without a blank or when that part is no number of at most 12 characters.
double ParseLeadingNumber(const std::string& text);

// Replaces every `find` of the source file (scanning on after each
// replacement) and writes the target (mode 0600). False without writing
// when the source is no file or holds no `find`, or the target cannot be written.
bool ReplaceInFile(const std::string& find, const std::string& replacement, const std::string& source,
                   const std::string& target);

// What InitMap and the vehicle updates read of the settings.
struct MapSettings {
  std::string serverAddress = "127.0.0.1";  // [MAP] MAP_IP
  int serverPort = 80;                      // [MAP] MAP_PORT
  int loadPos = 0;                          // [MAP] MAP_LOAD_POS
  bool useHttps = true;                     // [MAP] IsUseHttps
  bool proxyEnable = false;
  int proxyType = 0;
  int proxyPort = 8080;
  std::string proxyAddress, proxyUser, proxyPassword;
  std::string mapKey;             // [MAP] MAP_KEY
  std::string languageFileName;   // "chinese" chooses the Chinese page
  int vehicleIconIndex = 1;       // [MAP] VehicleIconIndex
  std::string templateFolder;     // ".../Map/google/" of the program folder
  std::string pageFolder;         // the user's data folder + "Map/google/"
  static MapSettings FromSettings();
};

class CGMap {
 public:
  static constexpr int kCenterZoom = 16;
  static constexpr int kUpdatesBeforeTrack = 3;
  static constexpr double kTrackPointMetres = 10.0;

  CGMap();
  virtual ~CGMap() = default;
  CGMap(const CGMap&) = delete;
  CGMap& operator=(const CGMap&) = delete;

  // Settings are read through this when InitMap or UpdateVehicle need them
  // (tests give their own).
  void SetSettingsSource(MapSettings (*source)()) { m_settingsSource = source; }

  // parent: the window the map fills; it must be a native window (the
  // browser is made inside it).
  bool InitMap(int type, HWND parent, const std::string& longitude, const std::string& latitude);
  void BuildGooglePage();
  void FreeMap();
  bool HasMap() const { return m_pMap != nullptr; }
  bool IsLoadComplete() const;
  bool ShowToolbar();
  int SetMarkerCallBack(int ignored, MapMarkerCB callback);
  void SetCenter(const std::string& longitude, const std::string& latitude);
  void MoveWnd();
  // Redraws the parent window with its children; the window layer sets how.
  void Redraw();
  void SetRedrawFunction(void (*redraw)(HWND)) { m_redraw = redraw; }
  void UpdateVehicle(int id, const std::string& name, const std::string& longitude, const std::string& latitude,
                     const std::string& speedText, int compass, const ST_BFrameGps& gps, const ST_BFrameStatus& status,
                     const lunoq::SystemTime& time, const std::string& textA, const std::string& textB);
  bool IsTrackPointWanted(const std::string& latitude, const std::string& longitude, const std::string& speedText,
                          const ST_BFrameGps& gps);
  void DeleteVehicle();
  bool InsertTrack(int ignored = 0);
  void DeleteTrack();
  bool HasTrack() const { return m_pTrack != nullptr; }
  int GetMapType() const { return m_nMapType; }
  int GetVehicleId() const { return m_nVehicleId; }
  HWND GetParentWindow() const { return m_hParent; }

  // The last wanted track point, shared by every map; tests reset it.
  static void ResetLastTrackPoint();

 private:
  static void OwnMarkerCallBack(int event, const void* data, int, int, void* user);

  void* m_pMap = nullptr;
  void* m_pTrack = nullptr;
  int m_nVehicleId = -1;
  int m_nMapType = -1;
  int m_nUpdateCount = 0;
  HWND m_hParent = nullptr;
  MapSettings (*m_settingsSource)() = &MapSettings::FromSettings;
  void (*m_redraw)(HWND) = nullptr;
};
