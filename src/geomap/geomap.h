// geomap.so, the map library of the main program's map page: one browser
// page per map (webview.so), drawing vehicles, tracks and markers with
// Leaflet over tiles from the tile address in Player.ini [MAP] TILE_URL, or
// over a plain grid with a scale when there is none.
#pragma once

#include "platform/Export.h"
#include "platform/WindowHandle.h"

// Page events: 8 the toolbar chose a map type (data: the type as wide text),
// 102 a vehicle was clicked (data: the vehicle id as wide text).
using MapMarkerCB = void (*)(int event, const void* data, int, int, void* user);

inline constexpr int kMapEventMapType = 8;
inline constexpr int kMapEventVehicleClicked = 102;

LUNOQ_EXPORT int MAP_Initialize();
LUNOQ_EXPORT int MAP_UnInitialize();
LUNOQ_EXPORT int MAP_LoadSkin(const wchar_t* skin);
LUNOQ_EXPORT int MAP_SetBrowserType(int type);
LUNOQ_EXPORT int MAP_SetUseIECore(int value);
LUNOQ_EXPORT int MAP_InitLangague(const wchar_t* language);
LUNOQ_EXPORT int MAP_SetProxyServer(int type, int port, const wchar_t* address, const wchar_t* user,
                                    const wchar_t* password);
LUNOQ_EXPORT int MAP_SetUseHttps(int on);
LUNOQ_EXPORT int MAP_SetMapIPPort(const wchar_t* address, int port);
LUNOQ_EXPORT int MAP_SetMapLoadPos(int value);
LUNOQ_EXPORT int MAP_InitMap(int type, HWND parent, int flags, const wchar_t* longitude, const wchar_t* latitude,
                             int reserved1, const wchar_t* pageParam, int reserved2, const wchar_t* typeList,
                             void** map, int reserved3);
LUNOQ_EXPORT int MAP_FreeMap(void* map);
LUNOQ_EXPORT int MAP_IsLoadComplete(void* map);
LUNOQ_EXPORT int MAP_MoveWnd(void* map);
LUNOQ_EXPORT int MAP_ShowToolbar(void* map, int flags, int show);
LUNOQ_EXPORT int MAP_SetCenter(void* map, const wchar_t* longitude, const wchar_t* latitude, int zoom, int reserved);
LUNOQ_EXPORT int MAP_SetMapMarkerCB(void* map, void* user, MapMarkerCB callback);
LUNOQ_EXPORT int MAP_InsertVehicle(void* map, int id);
LUNOQ_EXPORT int MAP_SetVehicleName(void* map, int id, const wchar_t* name);
LUNOQ_EXPORT int MAP_SetVehiIcon(void* map, int id, int icon);
LUNOQ_EXPORT int MAP_UpdateVehicle(void* map, int id, const wchar_t* longitude, const wchar_t* latitude, int compass,
                                   int reserved, const wchar_t* speed, const wchar_t* text, const wchar_t* info);
LUNOQ_EXPORT int MAP_SelectVehicle(void* map, int id);
LUNOQ_EXPORT int MAP_CenterVehicle(void* map, int id);
LUNOQ_EXPORT int MAP_DeleteVehicle(void* map, int id);
LUNOQ_EXPORT int MAP_TKInsertTrack(void* map, void** track);
LUNOQ_EXPORT int MAP_TKPushPoint(void* track, const wchar_t* longitude, const wchar_t* latitude);
LUNOQ_EXPORT int MAP_TKDrawPoint(void* track);
LUNOQ_EXPORT int MAP_TKDeleteTrack(void* track);
// Coordinates: 0 WGS-84 (GPS), 1 GCJ-02 (maps of mainland China), 2 BD-09.
// FixGps moves a GPS position onto the GCJ-02 maps inside China and leaves it elsewhere.
LUNOQ_EXPORT int MAP_FixGps(double longitude, double latitude, double* outLongitude, double* outLatitude);
LUNOQ_EXPORT int MAP_ConvertGps(int source, double longitude, double latitude, int target, double* outLongitude,
                                double* outLatitude);
