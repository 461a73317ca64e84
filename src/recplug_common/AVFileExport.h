// The AVFILE_ plug-in interface: the 34 functions every format plug-in
// exports, declared once for the plug-ins that define them and for the
// engine that binds them by name.
//
// Results: 0 success, "found" or "mine"; 1 a null handle, a failure, or not
// this plug-in's; 2 this plug-in's, but no given password opens it. A handle
// is the address of the plug-in's open-file object, returned by
// AVFILE_FEOpenFile and freed only by AVFILE_FECloseFile. Frame data stays
// valid until the next read, seek or close on the same handle. Nothing is
// thrown across this interface.
//
// Calling order: AVFILE_Initialize once after binding, AVFILE_UnInitialize
// once before unloading; searches and checks at any time (each calls its
// callback on the caller's thread before it returns); AVFILE_FEOpenFile,
// then reads, seeks and queries on that handle from one thread at a time,
// then exactly one AVFILE_FECloseFile.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "recplug_common/AVFileDefine.h"

typedef void* AVFILEHANDLE;        // an open recording
typedef void* AVFILEWRITERHANDLE;  // a writer of the plug-ins that write

// The name of every export, in the order of the engine's binding table.
#define LUNOQ_AVFILE_EXPORTS(X)                                                                                  \
  X(AVFILE_Initialize, int32_t, (void))                                                                          \
  X(AVFILE_UnInitialize, int32_t, (void))                                                                        \
  X(AVFILE_CheckFileName, int32_t, (const char* path))                                                           \
  X(AVFILE_CheckFolder, int32_t,                                                                                 \
    (const char* folder, const AVFILEPassword_S* passwords, int32_t count, int32_t checkFlag,                    \
     AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName))                                                    \
  X(AVFILE_CheckFile, int32_t,                                                                                   \
    (const char* path, const AVFILEPassword_S* passwords, int32_t count, int32_t checkFlag,                      \
     AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName))                                                    \
  X(AVFILE_SearchDay, int32_t, (const char* root, intptr_t user, AVFILESearchDayCallBack callback))              \
  X(AVFILE_SearchFile, int32_t, (const char* folder, intptr_t user, AVFILESearchFileCallBack callback))          \
  X(AVFILE_SearchMatchFile, int32_t, (const char* path, intptr_t user, AVFILESearchFileCallBack callback))       \
  X(AVFILE_SearchEvent, int32_t, (const char* folder, intptr_t user, AVFILESearchEventCallBack callback))        \
  X(AVFILE_FEOpenFile, int32_t,                                                                                  \
    (const char* path, int32_t channel, const AVFILEPassword_S* passwords, int32_t count, int32_t checkPassword, \
     AVFILEHANDLE* handle))                                                                                      \
  X(AVFILE_FECloseFile, int32_t, (AVFILEHANDLE handle))                                                          \
  X(AVFILE_FEGetWaveFormat, int32_t,                                                                             \
    (AVFILEHANDLE handle, void* waveFormat, int32_t* frameSize, int32_t* audioType, int32_t* audioSubType))      \
  X(AVFILE_FEGetFileInfo, int32_t, (AVFILEHANDLE handle, AVFILEFileInfo_S * info))                               \
  X(AVFILE_FEGetIOName, int32_t, (AVFILEHANDLE handle, AVFILEIOName_S * ioName))                                 \
  X(AVFILE_FEGetTerminalInfo, int32_t, (AVFILEHANDLE handle, AVFILETerminalInfo_S * terminal))                   \
  X(AVFILE_FESeekBegin, int32_t, (AVFILEHANDLE handle))                                                          \
  X(AVFILE_FEReadFrame, int32_t, (AVFILEHANDLE handle, AVFILEFrame_S * frame, AVFILEFrame_S * second))           \
  X(AVFILE_FESeekIFrame, int32_t, (AVFILEHANDLE handle, int64_t time))                                           \
  X(AVFILE_FEBackwardIFrame, int32_t, (AVFILEHANDLE handle, AVFILEFrame_S * frame, AVFILEFrame_S * second))      \
  X(AVFILE_FEForwardIFrame, int32_t, (AVFILEHANDLE handle, AVFILEFrame_S * frame, AVFILEFrame_S * second))       \
  X(AVFILE_FESeekIFrameAndGetPts, int64_t, (AVFILEHANDLE handle, int64_t time))                                  \
  X(AVFILE_HasGPS, int32_t, (AVFILEHANDLE handle))                                                               \
  X(AVFILE_CheckWaterMark, int32_t, (const uint8_t* buffer, int32_t length))                                     \
  X(AVFILE_FEGetVideoParam, int32_t, (AVFILEHANDLE handle, AVFILEVideoParam_S * param))                          \
  X(AVFILE_FEGetAudioParam, int32_t, (AVFILEHANDLE handle, AVFILEAudioParam_S * param))                          \
  X(AVFILE_FEGetEncryptInfo, int32_t, (AVFILEHANDLE handle, AVFILEEncryptInfo_S * info))                         \
  X(AVFILE_HasWaterMark, int32_t, (AVFILEHANDLE handle))                                                         \
  X(AVFILE_GetWaterMarkKeyUser, int32_t, (AVFILEHANDLE handle, char* key, char* user))                           \
  X(AVFILE_InitWriteFile, AVFILEWRITERHANDLE, (const char* path))                                                \
  X(AVFILE_WriteFileVideoParam, int32_t, (AVFILEWRITERHANDLE writer, const void* param, int32_t size))           \
  X(AVFILE_WriteFileAudioParam, int32_t, (AVFILEWRITERHANDLE writer, const void* param, int32_t size))           \
  X(AVFILE_WriteFileHeadParam, int32_t, (AVFILEWRITERHANDLE writer, int32_t a, int32_t b))                       \
  X(AVFILE_WriteFileWriteFrame, int32_t,                                                                         \
    (AVFILEWRITERHANDLE writer, const uint8_t* data, int32_t length, int32_t frameType, int64_t time))           \
  X(AVFILE_WriteFileCloseFile, int32_t, (AVFILEWRITERHANDLE writer))

inline constexpr int AVFILE_EXPORT_COUNT = 34;

// Declarations of the exports, and a pointer type NAME_Fn for each.
#define LUNOQ_AVFILE_DECLARE(name, result, args) \
  LUNOQ_EXPORT result name args;                 \
  typedef result(*name##_Fn) args;
LUNOQ_AVFILE_EXPORTS(LUNOQ_AVFILE_DECLARE)
#undef LUNOQ_AVFILE_DECLARE

// The export names, in the binding order above.
inline constexpr const char* kAVFileExportNames[AVFILE_EXPORT_COUNT] = {
#define LUNOQ_AVFILE_NAME(name, result, args) #name,
    LUNOQ_AVFILE_EXPORTS(LUNOQ_AVFILE_NAME)
#undef LUNOQ_AVFILE_NAME
};

// The watermark trailer that AVFILE_CheckWaterMark looks for: the last four
// bytes of a frame are a little-endian count of the trailer's bytes, counted
// back from the end of the frame (these four bytes included); the trailer
// begins with the tag.
inline constexpr char kWaterMarkTag[3] = {'w', 'k', 'p'};
inline constexpr uint32_t kWaterMarkMinTrailer = 3 + 4;
