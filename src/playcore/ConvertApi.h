// The engine's conversion entries (libplaycore.so): conversion jobs over
// one or more segments of recordings into AVI (plain or still encrypted),
// MP4 or GPS track files. A converter handle is a job made by an open or
// new call and freed by its close call; a null handle gives 1 without
// effect (the close calls and AVPLAY_SetConvertMultiCallBack give 0).
// Inputs whose extension is ".wav" are refused (1) before anything is made.
// widthsOut/heightsOut: caller arrays of at least count ints that receive
// each file's picture size. Passwords are never written to the log.
#pragma once

#include "platform/Export.h"
#include "recplug_common/AVFileDefine.h"

class CAVConvertMulti;
// (type, value, user): 0 position ms, 1 end (0 finished, 1 stopped, 2
// failed), 2 percent, 3 progress in 1/10000; on the job's thread.
typedef void (*ConvertCallback)(int type, int value, void* user);

LUNOQ_EXPORT CAVConvertMulti* AVPLAY_NewMultiConvert(void);
LUNOQ_EXPORT int AVPLAY_OpenMultiConvert(CAVConvertMulti* converter, const char* pluginName,
                                         const char (*files)[260], int* channels, int count, int encMp4,
                                         int audioFile, AVFILEPassword_S* passwords, int passwordCount,
                                         int* widthsOut, int* heightsOut, int maxFrame, int* outSegment);
LUNOQ_EXPORT int AVPLAY_CloseMultiConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_StartMultiConvert(CAVConvertMulti* converter, const char* outputPath);
LUNOQ_EXPORT int AVPLAY_StopMultiConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetRange(CAVConvertMulti* converter, int segment, int beginMs, int endMs);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetRanges(CAVConvertMulti* converter, int segment, int* beginMs, int* endMs);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetFZ(CAVConvertMulti* converter, int segment, int value);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetBitRate(CAVConvertMulti* converter, int bitRate);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetKeepEncrypted(CAVConvertMulti* converter, int keep);
LUNOQ_EXPORT int AVPLAY_MultiConvertSetOutputQuality(CAVConvertMulti* converter, int quality);
LUNOQ_EXPORT int AVPLAY_SetMultiConvertAutoSplitByFps(CAVConvertMulti* converter, double fpsThreshold);
LUNOQ_EXPORT int AVPLAY_SetMultiConvertUserName(CAVConvertMulti* converter, const char* userName);
LUNOQ_EXPORT int AVPLAY_SetConvertMultiCallBack(CAVConvertMulti* converter, void* user, ConvertCallback fn);

LUNOQ_EXPORT int AVPLAY_OpenConvert(const char* pluginName, const char (*files)[260], int* channels, int count,
                                    int encMp4, int audioFile, AVFILEPassword_S* passwords, int passwordCount,
                                    int* widthsOut, int* heightsOut, int maxFrame, CAVConvertMulti** out);
LUNOQ_EXPORT int AVPLAY_OpenExportConvert(const char* pluginName, const char (*files)[260], int* channels,
                                          int count, int encMp4, int audioFile, AVFILEPassword_S* passwords,
                                          int passwordCount, int* widthsOut, int* heightsOut, int maxFrame,
                                          CAVConvertMulti** out);
LUNOQ_EXPORT int AVPLAY_StartConvert(CAVConvertMulti* converter, int beginMs, int endMs, const char* outputPath,
                                     int, int);
LUNOQ_EXPORT int AVPLAY_StartExportConvert(CAVConvertMulti* converter, int beginMs, int endMs,
                                           const char* outputPath);
LUNOQ_EXPORT int AVPLAY_StopConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_StopExportConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_CloseConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_CloseExportConvert(CAVConvertMulti* converter);
LUNOQ_EXPORT int AVPLAY_SetConvertCallBack(CAVConvertMulti* converter, void* user, ConvertCallback fn);
LUNOQ_EXPORT int AVPLAY_SetConvertAutoSplitByFps(CAVConvertMulti* converter, double fpsThreshold);
LUNOQ_EXPORT int AVPLAY_SetConvertUserName(CAVConvertMulti* converter, const char* userName);
LUNOQ_EXPORT int AVPLAY_SetExportConvertType(CAVConvertMulti* converter, int type);
LUNOQ_EXPORT int AVPLAY_EnAbleLogoFliter(CAVConvertMulti* converter, int enable);
LUNOQ_EXPORT int AVPLAY_EnAbleTextFliter(CAVConvertMulti* converter, int enable);
// Only a ".png" or ".jpg" picture (else 1).
LUNOQ_EXPORT int AVPLAY_SetLogoFliterInfo(CAVConvertMulti* converter, const char* logoPicturePath);
// At most 259 bytes of text are kept.
LUNOQ_EXPORT int AVPLAY_SetTextFliterInfo(CAVConvertMulti* converter, const char* text);
// Why the job's last start or run failed, NUL-terminated within size bytes
// ("" when none did); 0, or 1 for a null handle or buffer.
LUNOQ_EXPORT int AVPLAY_GetConvertFailure(CAVConvertMulti* converter, char* text, int size);

// Kept for importers; without effect.
LUNOQ_EXPORT int AVPLAY_SetConvertToolTip(int, int);
LUNOQ_EXPORT int AVPLAY_SetConvertVideoParam(int, int, int, int, int, int);
LUNOQ_EXPORT int AVPLAY_SetExportFileDataCallBack(int first, int, int);
LUNOQ_EXPORT int AVPLAY_WriteAllXml(int, int, int, int);
