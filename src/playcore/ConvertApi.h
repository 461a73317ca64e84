// The engine's conversion entries (libplaycore.so): conversion jobs over
// one or more segments of recordings into AVI (plain or still encrypted),
// MP4 or GPS track files. A converter handle is a job made by an open or
// new call and freed by its close call; a null handle gives 1 without
// effect (AVPLAY_CloseConvert, AVPLAY_CloseExportConvert and
// AVPLAY_SetConvertMultiCallBack give 0).
// Inputs whose extension is ".wav" are refused (1) before anything is made.
// widthsOut/heightsOut: caller arrays of at least count ints that receive
// each file's picture size. Passwords are never written to the log.
#pragma once

#include "platform/Export.h"
#include "recplug_common/AVFileDefine.h"

class CAVConvertMulti;

// What a conversion job reports through its ConvertCallback: the callback's
// type argument is one of these and says what its value is.
enum class ConvertReport : int {
  kPosition = 0,  // the position reached in the source, in ms
  kEnd = 1,       // once, when the job's thread ends; the value is a ConvertEnd
  kPercent = 2,   // percent done (0..100), whenever it grows
  kProgress = 3,  // progress in 1/10000 (0..10000), whenever it grows
};

// How a conversion job ended: the value of its ConvertReport::kEnd report.
enum class ConvertEnd : int {
  kFinished = 0,  // every segment converted, the output is complete
  kStopped = 1,   // stopped by the caller (a stop or close call)
  kFailed = 2,    // the conversion failed (a source or the output)
};

// A job's report: type is a ConvertReport, value as that report says, user
// the pointer given with the callback. Called on the job's own thread, never
// on the caller's; it must not call the job's stop or close.
typedef void (*ConvertCallback)(int type, int value, void* user);

// One recording that a job's open left out of its segment because it did
// not open (the segment converts the files that did).
struct ConvertLeftOutFile {
  int segment;     // the segment's index
  int index;       // the file's place among the files given to the open
  int channel;     // the channel given with it
  int result;      // what its open answered
  char path[260];  // NUL-terminated (a longer path is cut to 259 bytes)
};

// The exports, one entry X(name, result, (parameters)) each: the
// declarations below and the engine table of playcore/EngineApi.h come
// from this list.
#define LUNOQ_CONVERT_EXPORTS(X)                                                                                       \
  /* Multi-segment jobs: a job made by AVPLAY_NewMultiConvert gets one segment */                                      \
  /* (up to 16 recordings played side by side) per AVPLAY_OpenMultiConvert; */                                         \
  /* the segments are converted one after the other into one output. The calls */                                      \
  /* are made from one thread at a time (the caller's); only the callback runs */                                      \
  /* on the job's thread. */                                                                                           \
  /* Makes an empty job. Result: its handle, to be freed with */                                                       \
  /* AVPLAY_CloseMultiConvert; null when it cannot be made. */                                                         \
  X(AVPLAY_NewMultiConvert, CAVConvertMulti*, (void))                                                                  \
  /* Adds one segment: count recordings (files, each a NUL-terminated path in a */                                     \
  /* 260-byte row) opened through the plug-in pluginName (null: every plug-in */                                       \
  /* tries), channels[i] the channel of files[i]; encMp4 non-zero makes MP4 */                                         \
  /* output; audioFile the index of the file whose sound is kept; passwords */                                         \
  /* (passwordCount of them) for encrypted files. widthsOut/heightsOut, when */                                        \
  /* given, receive each file's picture size; maxFrame is the encoder's */                                             \
  /* largest key-frame interval; outSegment, when given, receives the new */                                           \
  /* segment's index (-1 when none was added). Logs the call, never the */                                             \
  /* passwords. Result: 0 when the segment was added; 1 for a null handle or a */                                      \
  /* ".wav" input; else the open's error. */                                                                           \
  X(AVPLAY_OpenMultiConvert, int,                                                                                      \
    (CAVConvertMulti * converter, const char* pluginName, const char(*files)[260], int* channels, int count,           \
     int encMp4, int audioFile, AVFILEPassword_S* passwords, int passwordCount, int* widthsOut, int* heightsOut,       \
     int maxFrame, int* outSegment))                                                                                   \
  /* Stops the job if it runs (waits for its thread), frees it and its */                                              \
  /* segments; the handle is invalid afterwards. Result: 0; 1 for null. */                                             \
  X(AVPLAY_CloseMultiConvert, int, (CAVConvertMulti * converter))                                                      \
  /* Prepares the output at outputPath and starts the job's thread over all */                                         \
  /* segments; reports come through the callback. Result: 0 started; 1 for a */                                        \
  /* null handle, a job without segments or already running, or an output */                                           \
  /* that cannot be prepared. */                                                                                       \
  X(AVPLAY_StartMultiConvert, int, (CAVConvertMulti * converter, const char* outputPath))                              \
  /* Asks the job to stop and waits for its thread; the output written so far */                                       \
  /* is closed (the callback gets ConvertEnd::kStopped). Result: 0; 1 for null. */                                     \
  X(AVPLAY_StopMultiConvert, int, (CAVConvertMulti * converter))                                                       \
  /* The range [beginMs, endMs] of every file of the segment, in ms from the */                                        \
  /* start of its recordings; an unknown segment is ignored. Before the start. */                                      \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_MultiConvertSetRange, int, (CAVConvertMulti * converter, int segment, int beginMs, int endMs))              \
  /* The ranges of the segment's files one by one: beginMs and endMs are */                                            \
  /* arrays of 16 (ms); an unknown segment or a null array is ignored. Before */                                       \
  /* the start. Result: 0; 1 for null. */                                                                              \
  X(AVPLAY_MultiConvertSetRanges, int, (CAVConvertMulti * converter, int segment, int* beginMs, int* endMs))           \
  /* Sets the segment's FZ value (kept with the segment); an unknown segment is */                                     \
  /* ignored. Result: 0; 1 for null. */                                                                                \
  X(AVPLAY_MultiConvertSetFZ, int, (CAVConvertMulti * converter, int segment, int value))                              \
  /* The output's bit rate; 0 keeps the job's own. Before the start. */                                                \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_MultiConvertSetBitRate, int, (CAVConvertMulti * converter, int bitRate))                                    \
  /* Non-zero: an encrypted source written to AVI stays encrypted. Before the */                                       \
  /* start. Result: 0; 1 for null. */                                                                                  \
  X(AVPLAY_MultiConvertSetKeepEncrypted, int, (CAVConvertMulti * converter, int keep))                                 \
  /* The output quality, 1 (best) to 8; other values are ignored. Before the */                                        \
  /* start. Result: 0; 1 for null. */                                                                                  \
  X(AVPLAY_MultiConvertSetOutputQuality, int, (CAVConvertMulti * converter, int quality))                              \
  /* A new output file starts whenever the measured frame rate changes by more */                                      \
  /* than fpsThreshold (the files then carry a running number, "#N.avi"). */                                           \
  /* Logs the call. Result: 0; 1 for null. */                                                                          \
  X(AVPLAY_SetMultiConvertAutoSplitByFps, int, (CAVConvertMulti * converter, double fpsThreshold))                     \
  /* The user's name (copied), written into the outputs. Logs the call. */                                             \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_SetMultiConvertUserName, int, (CAVConvertMulti * converter, const char* userName))                          \
  /* The job's callback and its user pointer (null fn: no reports); set before */                                      \
  /* the start. Logs the call. Result: always 0. */                                                                    \
  X(AVPLAY_SetConvertMultiCallBack, int, (CAVConvertMulti * converter, void* user, ConvertCallback fn))                \
  /* Single-segment jobs: made open with one segment, then started, stopped and */                                     \
  /* closed by the calls below; the export calls make GPS track files. */                                              \
  /* Makes a job and opens its one segment: the arguments as for */                                                    \
  /* AVPLAY_OpenMultiConvert; *out receives the handle (null on failure), to be */                                     \
  /* freed with AVPLAY_CloseConvert. Result: 0; 1 for a null out, a ".wav" */                                          \
  /* input, or a failed open (the job is then freed). */                                                               \
  X(AVPLAY_OpenConvert, int,                                                                                           \
    (const char* pluginName, const char(*files)[260], int* channels, int count, int encMp4, int audioFile,             \
     AVFILEPassword_S* passwords, int passwordCount, int* widthsOut, int* heightsOut, int maxFrame,                    \
     CAVConvertMulti** out))                                                                                           \
  /* As AVPLAY_OpenConvert, for a job that exports the recordings' GPS track */                                        \
  /* (the Export calls); freed with AVPLAY_CloseExportConvert. */                                                      \
  X(AVPLAY_OpenExportConvert, int,                                                                                     \
    (const char* pluginName, const char(*files)[260], int* channels, int count, int encMp4, int audioFile,             \
     AVFILEPassword_S* passwords, int passwordCount, int* widthsOut, int* heightsOut, int maxFrame,                    \
     CAVConvertMulti** out))                                                                                           \
  /* Sets the segment's range [beginMs, endMs] (ms), prepares the output at */                                         \
  /* outputPath and starts the job's thread; the two last ints are ignored. */                                         \
  /* Result: 0 started; 1 for null, nothing to convert or an output that */                                            \
  /* cannot be prepared. */                                                                                            \
  X(AVPLAY_StartConvert, int, (CAVConvertMulti * converter, int beginMs, int endMs, const char* outputPath, int, int)) \
  /* As AVPLAY_StartConvert for an export job: writes the GPS track of the */                                          \
  /* range to outputPath in the type of AVPLAY_SetExportConvertType. */                                                \
  X(AVPLAY_StartExportConvert, int, (CAVConvertMulti * converter, int beginMs, int endMs, const char* outputPath))     \
  /* Stops the job's thread (waits for it) and closes the output. */                                                   \
  /* Result: 0 (also when it was not running); 1 for null or a thread that */                                          \
  /* did not end in time. */                                                                                           \
  X(AVPLAY_StopConvert, int, (CAVConvertMulti * converter))                                                            \
  /* Waits for the export's thread and closes its file. Result: 0; 1 for null. */                                      \
  X(AVPLAY_StopExportConvert, int, (CAVConvertMulti * converter))                                                      \
  /* Stops the job if it runs, closes and frees it; the handle is invalid */                                           \
  /* afterwards. Result: always 0 (null: nothing happens). */                                                          \
  X(AVPLAY_CloseConvert, int, (CAVConvertMulti * converter))                                                           \
  /* As AVPLAY_CloseConvert for an export job. Result: always 0. */                                                    \
  X(AVPLAY_CloseExportConvert, int, (CAVConvertMulti * converter))                                                     \
  /* The job's callback and its user pointer, as AVPLAY_SetConvertMultiCallBack. */                                    \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_SetConvertCallBack, int, (CAVConvertMulti * converter, void* user, ConvertCallback fn))                     \
  /* As AVPLAY_SetMultiConvertAutoSplitByFps, without the log line. */                                                 \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_SetConvertAutoSplitByFps, int, (CAVConvertMulti * converter, double fpsThreshold))                          \
  /* As AVPLAY_SetMultiConvertUserName, without the log line. */                                                       \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_SetConvertUserName, int, (CAVConvertMulti * converter, const char* userName))                               \
  /* The export's file type: 0 text, 1 comma-separated. Before the start. */                                           \
  /* Result: 0; 1 for null. */                                                                                         \
  X(AVPLAY_SetExportConvertType, int, (CAVConvertMulti * converter, int type))                                         \
  /* The logo overlay on (non-zero) or off; the overlay pass runs while the */                                         \
  /* logo or the text is on. Logs the call. Result: 0; 1 for null. */                                                  \
  X(AVPLAY_EnAbleLogoFliter, int, (CAVConvertMulti * converter, int enable))                                           \
  /* The text overlay on (non-zero) or off, as AVPLAY_EnAbleLogoFliter. */                                             \
  /* Logs the call. Result: 0; 1 for null. */                                                                          \
  X(AVPLAY_EnAbleTextFliter, int, (CAVConvertMulti * converter, int enable))                                           \
  /* The logo overlay's picture: only a ".png" or ".jpg" file; the engine */                                           \
  /* places the logo itself. Logs the call. Result: 0; 1 for null or another */                                        \
  /* picture. */                                                                                                       \
  X(AVPLAY_SetLogoFliterInfo, int, (CAVConvertMulti * converter, const char* logoPicturePath))                         \
  /* The text overlay's text (copied; at most 259 bytes are kept); the engine */                                       \
  /* places it itself. Logs the call. Result: 0; 1 for null. */                                                        \
  X(AVPLAY_SetTextFliterInfo, int, (CAVConvertMulti * converter, const char* text))                                    \
  /* Why the job's last start or run failed, NUL-terminated within size bytes */                                       \
  /* ("" when none did); 0, or 1 for a null handle or buffer. */                                                       \
  X(AVPLAY_GetConvertFailure, int, (CAVConvertMulti * converter, char* text, int size))                                \
  /* How many threads each conversion of this process uses from its next start */                                      \
  /* on (decoding, tiling and encoding together); 0, the default, uses every */                                        \
  /* processor. A process that runs beside others of its kind gives each its */                                        \
  /* share of the machine. Result: always 0. */                                                                        \
  X(AVPLAY_SetConvertThreads, int, (int threads))                                                                      \
  /* The recordings the job's opens left out, in the order they were met: the */                                       \
  /* first size of them are copied into out (out may be null when size is 0). */                                       \
  /* Result: how many were left out in all, whatever size is; -1 for a null */                                         \
  /* handle, a negative size, or a null out with a size above 0. */                                                    \
  X(AVPLAY_GetConvertLeftOut, int, (CAVConvertMulti * converter, ConvertLeftOutFile * out, int size))                  \
  /* Kept for importers; without effect. */                                                                            \
  /* Result: always 1. */                                                                                              \
  X(AVPLAY_SetConvertToolTip, int, (int, int))                                                                         \
  /* Result: always 1. */                                                                                              \
  X(AVPLAY_SetConvertVideoParam, int, (int, int, int, int, int, int))                                                  \
  /* Keeps nothing. Result: 1 when first is 0, else 0. */                                                              \
  X(AVPLAY_SetExportFileDataCallBack, int, (int first, int, int))                                                      \
  /* Result: always 1. */                                                                                              \
  X(AVPLAY_WriteAllXml, int, (int, int, int, int))

LUNOQ_CONVERT_EXPORTS(LUNOQ_DECLARE_EXPORT)
