// The playback engine's flat interface (libplaycore.so): library set-up and
// the plug-in queries that need no player.
//
// Results: 0 success; 1 failure, "not found" or a null argument; 2 passed up
// from a plug-in when a file is the plug-in's but no password matched.
// A plug-in name is the file name of a loaded format plug-in, such as
// "recplug_diskdat.so"; callers pass buffers of at least 48 bytes for it.
// Search callbacks are called by the plug-in, on the caller's thread, before
// the search returns, with the user value given here.
//
// Order: AVPLAY_Initialize(Ex) once per process before anything else; then
// queries and searches; AVPLAY_UnInitialize once at the end.
//
// Settings: "Player.ini" in the program folder, [CONFIG] IsDrawAlgInfo
// (default 1) and DrawAlgLineWidth (default 1), read when the library loads.
// The library also exports the voice codec kit's HI_VOICE_ functions
// (playcore/HiVoice.h).
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "recplug_common/AVFileDefine.h"

// Initialises the output library, then loads the plug-ins of the program
// folder and its plug-in sub-folders. 0.
LUNOQ_EXPORT int AVPLAY_Initialize(void);
LUNOQ_EXPORT int AVPLAY_InitializeEx(int useSDL);
// Unloads every plug-in (the output library stays initialised). 0.
LUNOQ_EXPORT int AVPLAY_UnInitialize(void);
// The process-wide watermark-check switch. 0.
LUNOQ_EXPORT int AVPLAY_SetVideoParam(int enable);
// Ignored. 0.
LUNOQ_EXPORT int AVPLAY_SetDDrawParam(int value);

// The first plug-in whose name check accepts path: its name, 0; none: 1.
LUNOQ_EXPORT int AVPLAY_CheckFileName(const char* path, char* outPluginName);
// The first plug-in that answers 0 or 2: that answer and its name; 1 when none.
LUNOQ_EXPORT int AVPLAY_CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag,
                                  char* outPluginName, AVFILETerminalInfo_S* terminalOut, AVFILEIOName_S* ioNameOut);
// The same for a folder; a drive root (a mount point) goes to the disk plug-in first.
LUNOQ_EXPORT int AVPLAY_CheckFolder(const char* folder, AVFILEPassword_S* passwords, int count, int flag,
                                    char* outPluginName, AVFILETerminalInfo_S* terminalOut,
                                    AVFILEIOName_S* ioNameOut);
// The named plug-in's search; 1 when no plug-in of that name is loaded.
LUNOQ_EXPORT int AVPLAY_SearchDay(const char* root, const char* pluginName, intptr_t user, AVFILESearchDayCallBack fn);
LUNOQ_EXPORT int AVPLAY_SearchFile(const char* folder, const char* pluginName, intptr_t user,
                                   AVFILESearchFileCallBack fn);
LUNOQ_EXPORT int AVPLAY_SearchMatchFile(const char* path, const char* pluginName, intptr_t user,
                                        AVFILESearchFileCallBack fn);
LUNOQ_EXPORT int AVPLAY_SearchEvent(const char* folder, const char* pluginName, intptr_t user,
                                    AVFILESearchEventCallBack fn);
// The file information of a recording, through the plug-in that accepts it.
LUNOQ_EXPORT int AVPLAY_ReadFileInfo(const char* path, AVFILEPassword_S* passwords, int count, AVFILEFileInfo_S* out);
// Writes "type=%d, pts=%lld, size=%d" for every frame of the recording into
// textPath; 0 when at least one line was written, else 1.
LUNOQ_EXPORT int AVPLAY_ExportPTS(const char* path, const char* textPath, AVFILEPassword_S* passwords, int count);

// The process-wide watermark-check switch, for the players.
int PlayCoreWaterMarkCheck();
