// geomap.so, the map library of the main program's map page: one browser
// page per map (webview.so), drawing vehicles, tracks and markers with
// Leaflet over tiles from the tile address in Player.ini [MAP] TILE_URL, or
// over a plain grid with a scale when there is none.
#pragma once

#include "platform/Export.h"
#include "platform/WindowHandle.h"

// Every call returns 0 for success and 1 for failure (a null or unknown map
// or track handle, a bad coordinate, a browser that refuses the call). The
// calls may come from any thread: each holds the library's lock. The page
// calls (toolbar, centre, vehicles, tracks) are handed to the page without
// waiting for it: 0 says the call was queued, not that the page drew it.
// Coordinates are decimal degrees as text ("113.95"), longitude within
// +-180 and latitude within +-90.

// Page events: 8 the toolbar chose a map type (data: the type as wide text),
// 102 a vehicle was clicked (data: the vehicle id as wide text). The data is
// valid during the call only; the two ints are 0. Called on the browser's
// callback thread, not on the host's UI thread.
using MapMarkerCB = void (*)(int event, const void* data, int, int, void* user);

inline constexpr int kMapEventMapType = 8;
inline constexpr int kMapEventVehicleClicked = 102;

// Loads webview.so beside this library and starts its engine; again while
// ready: nothing. 1 when webview.so or one of its exports is missing
// (logged).
LUNOQ_EXPORT int MAP_Initialize();
// Frees every map and track (their handles become invalid) and stops the
// browser engine; 0.
LUNOQ_EXPORT int MAP_UnInitialize();
// Settings for the maps made afterwards (MAP_InitMap); each returns 0.
// skin: the name of the host's skin (kept; null: none).
LUNOQ_EXPORT int MAP_LoadSkin(const wchar_t* skin);
// The browser engine asked for; this system has one, the value is kept only.
LUNOQ_EXPORT int MAP_SetBrowserType(int type);
// Kept only, as MAP_SetBrowserType.
LUNOQ_EXPORT int MAP_SetUseIECore(int value);
// The page's language: "chinese" picks the Chinese page, anything else the
// English one; null keeps the current one.
LUNOQ_EXPORT int MAP_InitLangague(const wchar_t* language);
// The proxy of the map pages' requests (type 1 a proxy at address and
// port, any other type none); the
// password is kept for the browser and never written to the log.
LUNOQ_EXPORT int MAP_SetProxyServer(int type, int port, const wchar_t* address, const wchar_t* user,
                                    const wchar_t* password);
// Non-zero: the page fetches its tiles and scripts over https.
LUNOQ_EXPORT int MAP_SetUseHttps(int on);
// The map server's address and port (kept; null address: none).
LUNOQ_EXPORT int MAP_SetMapIPPort(const wchar_t* address, int port);
// Where the map page loads from (kept only).
LUNOQ_EXPORT int MAP_SetMapLoadPos(int value);
// Makes a map: a browser page filling the host window parent, loaded from
// the map page written for the settings above, centred on longitude and
// latitude once it is up. type, flags, pageParam and typeList are logged;
// the reserved ints are ignored. *map receives the handle, to be freed with
// MAP_FreeMap. 1 for a null map, before MAP_Initialize, for a window that
// does not exist, or when the browser or the page cannot be made.
LUNOQ_EXPORT int MAP_InitMap(int type, HWND parent, int flags, const wchar_t* longitude, const wchar_t* latitude,
                             int reserved1, const wchar_t* pageParam, int reserved2, const wchar_t* typeList,
                             void** map, int reserved3);
// Frees the map and its tracks; their handles become invalid.
LUNOQ_EXPORT int MAP_FreeMap(void* map);
// 0 once the map page has loaded, 1 while it loads (or for a bad handle).
LUNOQ_EXPORT int MAP_IsLoadComplete(void* map);
// Fits the page to its host window again, after the host moved or resized.
LUNOQ_EXPORT int MAP_MoveWnd(void* map);
// Shows (show non-zero) or hides the page's toolbar; flags go to the page,
// which shows or hides the toolbar as a whole.
LUNOQ_EXPORT int MAP_ShowToolbar(void* map, int flags, int show);
// Centres the map on longitude, latitude at zoom level zoom; the last int
// is ignored.
LUNOQ_EXPORT int MAP_SetCenter(void* map, const wchar_t* longitude, const wchar_t* latitude, int zoom, int reserved);
// The host's handler of page events (null: none) and its user pointer.
LUNOQ_EXPORT int MAP_SetMapMarkerCB(void* map, void* user, MapMarkerCB callback);
// Vehicles on the map, by the host's id: adds one (no position yet).
LUNOQ_EXPORT int MAP_InsertVehicle(void* map, int id);
// The vehicle's name shown beside it (null: none).
LUNOQ_EXPORT int MAP_SetVehicleName(void* map, int id, const wchar_t* name);
// The vehicle's icon: the index of one of the page's marker colours (an
// unknown index: the first colour).
LUNOQ_EXPORT int MAP_SetVehiIcon(void* map, int id, int icon);
// Moves the vehicle to longitude, latitude heading compass (degrees from
// north) and shows speed, text and info in its label (null: empty); the
// reserved int is ignored.
LUNOQ_EXPORT int MAP_UpdateVehicle(void* map, int id, const wchar_t* longitude, const wchar_t* latitude, int compass,
                                   int reserved, const wchar_t* speed, const wchar_t* text, const wchar_t* info);
// Marks the vehicle as the selected one.
LUNOQ_EXPORT int MAP_SelectVehicle(void* map, int id);
// Centres the map on the vehicle.
LUNOQ_EXPORT int MAP_CenterVehicle(void* map, int id);
// Takes the vehicle off the map.
LUNOQ_EXPORT int MAP_DeleteVehicle(void* map, int id);
// Tracks: a line of positions on the map. Adds an empty track; *track
// receives its handle, freed with MAP_TKDeleteTrack or with its map.
LUNOQ_EXPORT int MAP_TKInsertTrack(void* map, void** track);
// Adds a position to the track; it is drawn by the next MAP_TKDrawPoint.
LUNOQ_EXPORT int MAP_TKPushPoint(void* track, const wchar_t* longitude, const wchar_t* latitude);
// Draws the positions pushed since the last draw (none: 0 at once); on
// failure they stay for the next draw.
LUNOQ_EXPORT int MAP_TKDrawPoint(void* track);
// Takes the track off the map and frees it; the handle becomes invalid.
LUNOQ_EXPORT int MAP_TKDeleteTrack(void* track);
// Coordinates: 0 WGS-84 (GPS), 1 GCJ-02 (maps of mainland China), 2 BD-09.
// FixGps moves a GPS position onto the GCJ-02 maps inside China and leaves it elsewhere.
// The result goes to *outLongitude, *outLatitude (degrees); 1 for a null
// output. Pure computation: any thread, no map needed.
LUNOQ_EXPORT int MAP_FixGps(double longitude, double latitude, double* outLongitude, double* outLatitude);
// Converts a position from the system source to the system target (the
// numbers above) into *outLongitude, *outLatitude; 1 for an unknown system
// or a null output. Pure computation, as MAP_FixGps.
LUNOQ_EXPORT int MAP_ConvertGps(int source, double longitude, double latitude, int target, double* outLongitude,
                                double* outLatitude);
