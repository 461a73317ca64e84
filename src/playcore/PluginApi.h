// The 34 entry points of a format plug-in, as the engine binds them by name
// from a loaded "recplug_*.so". Records are those of AVFileDefine.h; a
// recording or writer handle is an opaque pointer made by the plug-in.
#pragma once

#include <cstdint>

#include "recplug_common/AVFileDefine.h"

extern "C" {
// Each type is the entry point's exact name plus _Fn. AVFILE_API_FIELD builds the type name that
// way, so a differently named type would not compile.
typedef int (*AVFILE_Initialize_Fn)(void);
typedef int (*AVFILE_UnInitialize_Fn)(void);
typedef int (*AVFILE_CheckFileName_Fn)(const char* path);
typedef int (*AVFILE_CheckFolder_Fn)(const char* folder, AVFILEPassword_S* passwords, int count, int flag,
                                     AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
typedef int (*AVFILE_CheckFile_Fn)(const char* path, AVFILEPassword_S* passwords, int count, int flag,
                                   AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
// The user value is an intptr_t and so can carry a pointer to the caller's own object.
typedef int (*AVFILE_SearchDay_Fn)(const char* root, intptr_t user, AVFILESearchDayCallBack fn);
typedef int (*AVFILE_SearchFile_Fn)(const char* folder, intptr_t user, AVFILESearchFileCallBack fn);
typedef int (*AVFILE_SearchMatchFile_Fn)(const char* path, intptr_t user, AVFILESearchFileCallBack fn);
typedef int (*AVFILE_SearchEvent_Fn)(const char* folder, intptr_t user, AVFILESearchEventCallBack fn);
// The handle comes back through the last parameter, leaving the return value free for the result.
// The calls that take a handle expect this one, until AVFILE_FECloseFile gets it.
typedef int (*AVFILE_FEOpenFile_Fn)(const char* path, int channel, AVFILEPassword_S* passwords, int count,
                                    int flag, void** handle);
typedef int (*AVFILE_FECloseFile_Fn)(void* handle);
typedef int (*AVFILE_FEGetWaveFormat_Fn)(void* handle, AVFILEWaveFormat_S* format, int* frameBytes, int* audioType,
                                         int* audioSubType);
typedef int (*AVFILE_FEGetFileInfo_Fn)(void* handle, AVFILEFileInfo_S* info);
typedef int (*AVFILE_FEGetIOName_Fn)(void* handle, AVFILEIOName_S* ioName);
typedef int (*AVFILE_FEGetTerminalInfo_Fn)(void* handle, AVFILETerminalInfo_S* terminal);
typedef int (*AVFILE_FESeekBegin_Fn)(void* handle);
// One call has room for two records. CPlayer's read path carries the same pair and queues each one
// that holds data.
typedef int (*AVFILE_FEReadFrame_Fn)(void* handle, AVFILEFrame_S* frame, AVFILEFrame_S* second);
typedef int (*AVFILE_FESeekIFrame_Fn)(void* handle, int64_t time);
typedef int (*AVFILE_FEBackwardIFrame_Fn)(void* handle, AVFILEFrame_S* frame, AVFILEFrame_S* second);
typedef int (*AVFILE_FEForwardIFrame_Fn)(void* handle, AVFILEFrame_S* frame, AVFILEFrame_S* second);
// Returns a time instead of a result code, hence the 64 bits: in the player's microseconds, a
// signed 32-bit value would run out after about 35 minutes.
typedef int64_t (*AVFILE_FESeekIFrameAndGetPts_Fn)(void* handle, int64_t time);
typedef int (*AVFILE_HasGPS_Fn)(void* handle);
// Takes a block of data and no handle, so it can be called without an open recording, unlike
// AVFILE_HasWaterMark below.
typedef int (*AVFILE_CheckWaterMark_Fn)(const uint8_t* data, int length);
typedef int (*AVFILE_FEGetVideoParam_Fn)(void* handle, AVFILEVideoParam_S* param);
typedef int (*AVFILE_FEGetAudioParam_Fn)(void* handle, AVFILEAudioParam_S* param);
typedef int (*AVFILE_FEGetEncryptInfo_Fn)(void* handle, AVFILEEncryptInfo_S* info);
typedef int (*AVFILE_HasWaterMark_Fn)(void* handle);
typedef int (*AVFILE_GetWaterMarkKeyUser_Fn)(void* handle, char* key, char* user);
// Here the handle is the return value itself, not an output parameter as in AVFILE_FEOpenFile. The
// other writer calls take it first, and AVFILE_WriteFileCloseFile ends its use.
typedef void* (*AVFILE_InitWriteFile_Fn)(const char* path);
// The record is passed untyped with its size, so the compiler cannot check that caller and plug-in
// mean the same structure.
typedef int (*AVFILE_WriteFileVideoParam_Fn)(void* writer, void* param, int size);
typedef int (*AVFILE_WriteFileAudioParam_Fn)(void* writer, void* param, int size);
typedef int (*AVFILE_WriteFileHeadParam_Fn)(void* writer, int a, int b);
typedef int (*AVFILE_WriteFileWriteFrame_Fn)(void* writer, const uint8_t* data, int length, int type, int64_t time);
typedef int (*AVFILE_WriteFileCloseFile_Fn)(void* writer);
}

// X(name) for every entry point, reading ones first, in binding order.
#define AVFILE_READING_ENTRY_POINTS(X)                                                                     \
  X(AVFILE_Initialize) X(AVFILE_UnInitialize) X(AVFILE_CheckFileName) X(AVFILE_CheckFolder)                \
  X(AVFILE_CheckFile) X(AVFILE_SearchDay) X(AVFILE_SearchFile) X(AVFILE_SearchMatchFile)                   \
  X(AVFILE_SearchEvent) X(AVFILE_FEOpenFile) X(AVFILE_FECloseFile) X(AVFILE_FEGetWaveFormat)               \
  X(AVFILE_FEGetFileInfo) X(AVFILE_FEGetIOName) X(AVFILE_FEGetTerminalInfo) X(AVFILE_FESeekBegin)          \
  X(AVFILE_FEReadFrame) X(AVFILE_FESeekIFrame) X(AVFILE_FEBackwardIFrame) X(AVFILE_FEForwardIFrame)        \
  X(AVFILE_FESeekIFrameAndGetPts) X(AVFILE_HasGPS) X(AVFILE_CheckWaterMark) X(AVFILE_FEGetVideoParam)      \
  X(AVFILE_FEGetAudioParam) X(AVFILE_FEGetEncryptInfo) X(AVFILE_HasWaterMark) X(AVFILE_GetWaterMarkKeyUser)
// Kept apart from the reading list so that either can be expanded alone; a user of both has to
// name both, as AVFilePluginApi does.
#define AVFILE_WRITER_ENTRY_POINTS(X)                                                                      \
  X(AVFILE_InitWriteFile) X(AVFILE_WriteFileVideoParam) X(AVFILE_WriteFileAudioParam)                      \
  X(AVFILE_WriteFileHeadParam) X(AVFILE_WriteFileWriteFrame) X(AVFILE_WriteFileCloseFile)

// The 28 reading names plus the 6 writer names. It is written by hand, so a name added to either
// list needs this number raised as well.
inline constexpr int kPluginEntryPoints = 34;

// One plug-in's bound entry points; null where the library lacks a name.
struct AVFilePluginApi {
// For AVFILE_HasGPS this yields "AVFILE_HasGPS_Fn AVFILE_HasGPS = nullptr;". Every pointer
// therefore starts as null and has to be tested before a call through it.
#define AVFILE_API_FIELD(name) name##_Fn name = nullptr;
  // The members follow the order of the lists, reading entries before writer entries, so
  // reordering a list also changes the layout of this structure.
  AVFILE_READING_ENTRY_POINTS(AVFILE_API_FIELD)
  AVFILE_WRITER_ENTRY_POINTS(AVFILE_API_FIELD)
#undef AVFILE_API_FIELD
};
