// The export layer a format plug-in links in: the 34 AVFILE_ exports over
// the plug-in's search singleton, its file objects and the open-file cache.
// Every export catches what its work throws, logs it and answers its
// failure value: nothing is thrown across the interface.
#include "recplug_common/AVFileExport.h"

#include <cstring>
#include <exception>
#include <new>

#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"

namespace {

// Runs work on the spot and answers its result; an exception becomes a log line naming the export,
// then the caller's failure value. Result is a parameter because exports answer 32-bit codes, a
// 64-bit time or a writer handle. As work ends before Guarded returns, the lambdas may capture the
// export's arguments by reference.
template <typename Result, typename Work>
Result Guarded(const char* where, Result failure, Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    GetLogFile()->WriteLog(kLogError, "%s: exception %s", where, e.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no what(), so only the export's name can
    // be logged.
    GetLogFile()->WriteLog(kLogError, "%s: unknown exception", where);
  }
  return failure;
}

// The cast checks nothing. It is valid because AVFILE_FEOpenFile stores a CRecFile* in the handle;
// storing a pointer of another class there would break this round trip through void*.
CRecFile* File(AVFILEHANDLE handle) { return static_cast<CRecFile*>(handle); }
CRecFileWriter* Writer(AVFILEWRITERHANDLE writer) { return static_cast<CRecFileWriter*>(writer); }

// Plug-ins without a writer answer 0 from every writer export; plug-ins
// with one answer 1 for a null writer.
int32_t WriterCall(const char* where, AVFILEWRITERHANDLE writer, int (*work)(CRecFileWriter*, const void*),
                   const void* context) {
  // work is a plain function pointer, so the lambdas passed here cannot capture. Their arguments
  // travel through context, which has to live only until this call returns.
  return Guarded<int32_t>(where, AVFILE_FAIL, [&]() -> int32_t {
    CRecSearch* search = RecPluginSearch();
    // This test comes before the one for a null writer: AVFILE_InitWriteFile gives null in a
    // plug-in that cannot write, and the calls that follow with that null must still answer 0.
    if (!search || !search->CanWrite()) return AVFILE_OK;
    if (!writer) return AVFILE_FAIL;
    return work(Writer(writer), context);
  });
}

}  // namespace

// There is nothing to set up or tear down here: the exports fetch the singleton through
// RecPluginSearch() whenever they need it.
LUNOQ_EXPORT int32_t AVFILE_Initialize(void) { return AVFILE_OK; }

LUNOQ_EXPORT int32_t AVFILE_UnInitialize(void) { return AVFILE_OK; }

LUNOQ_EXPORT int32_t AVFILE_CheckFileName(const char* path) {
  return Guarded<int32_t>("AVFILE_CheckFileName", AVFILE_FAIL, [&]() -> int32_t {
    if (!path) return AVFILE_FAIL;
    // The search answers true for a match, while the interface says "mine" with 0, so the sense is
    // turned round here.
    return RecPluginSearch()->CheckFileName(path) ? AVFILE_OK : AVFILE_FAIL;
  });
}

// The search's code goes back unchanged, so the answer 2, for a recording that no given password
// opens, reaches the caller. The arguments are passed on as they came, without a null check here.
LUNOQ_EXPORT int32_t AVFILE_CheckFolder(const char* folder, const AVFILEPassword_S* passwords, int32_t count,
                                        int32_t checkFlag, AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  return Guarded<int32_t>("AVFILE_CheckFolder", AVFILE_FAIL, [&]() -> int32_t {
    return RecPluginSearch()->ExportCheckFolder(folder, passwords, count, checkFlag, terminal, ioName);
  });
}

LUNOQ_EXPORT int32_t AVFILE_CheckFile(const char* path, const AVFILEPassword_S* passwords, int32_t count,
                                      int32_t checkFlag, AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  return Guarded<int32_t>("AVFILE_CheckFile", AVFILE_FAIL, [&]() -> int32_t {
    return RecPluginSearch()->ExportCheckFile(path, passwords, count, checkFlag, terminal, ioName);
  });
}

// The failure value is AVFILE_OK here and in AVFILE_SearchFile: a search cut short by an exception
// is logged but still answers 0. Entries already handed to the callback stay delivered.
LUNOQ_EXPORT int32_t AVFILE_SearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback) {
  return Guarded<int32_t>("AVFILE_SearchDay", AVFILE_OK,
                          [&]() -> int32_t { return RecPluginSearch()->ExportSearchDay(root, user, callback); });
}

LUNOQ_EXPORT int32_t AVFILE_SearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  return Guarded<int32_t>("AVFILE_SearchFile", AVFILE_OK,
                          [&]() -> int32_t { return RecPluginSearch()->ExportSearchFile(folder, user, callback); });
}

// Unlike the two searches above, an exception answers 1 here, since 0 would read as "found".
LUNOQ_EXPORT int32_t AVFILE_SearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  return Guarded<int32_t>("AVFILE_SearchMatchFile", AVFILE_FAIL,
                          [&]() -> int32_t { return RecPluginSearch()->ExportSearchMatchFile(path, user, callback); });
}

LUNOQ_EXPORT int32_t AVFILE_SearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  return Guarded<int32_t>("AVFILE_SearchEvent", AVFILE_FAIL,
                          [&]() -> int32_t { return RecPluginSearch()->ExportSearchEvent(folder, user, callback); });
}

// Opens a recording and hands out its object as the handle. CreateRecFile answers twice, by
// pointer and by result code, and only a file together with AVFILE_OK counts as open. On every
// other path *handle is not written, so the caller must go by the return value.
LUNOQ_EXPORT int32_t AVFILE_FEOpenFile(const char* path, int32_t channel, const AVFILEPassword_S* passwords,
                                       int32_t count, int32_t checkPassword, AVFILEHANDLE* handle) {
  return Guarded<int32_t>("AVFILE_FEOpenFile", AVFILE_FAIL, [&]() -> int32_t {
    if (!path || !handle) return AVFILE_FAIL;
    // Starts as a failure, so that a CreateRecFile that leaves the code untouched is not taken for
    // a success.
    int result = AVFILE_FAIL;
    CRecSearch* search = RecPluginSearch();
    CRecFile* file = search->CreateRecFile(path, channel, passwords, count, checkPassword, &result);
    if (!file) {
      // A plug-in whose rules name no caller gets no log line for a failed open; the code returned
      // is the same either way.
      if (const char* caller = search->Rules().openFailureCaller) {
        GetLogFile()->WriteLog(kLogError, "AVFILE_FEOpenFile, Failed to call %s->CreateRecFile, file name=%s , nChn=%d",
                               caller, path, channel);
      }
      // Without a file the answer must not be 0, or the caller would use a handle that was never
      // set. A result of 0 therefore becomes 1, while 2 passes through and still tells of a wrong
      // password.
      return result == AVFILE_OK ? AVFILE_FAIL : result;
    }
    // A file object came back with a failure code. The caller gets no handle and so cannot close
    // it; it has to be released here.
    if (result != AVFILE_OK) {
      GetRecFileCache()->Release(file);
      return result;
    }
    *handle = file;
    return AVFILE_OK;
  });
}

// Gives the file back through the cache, the same way a failed open does, rather than deleting it
// directly. The handle must not be used afterwards.
LUNOQ_EXPORT int32_t AVFILE_FECloseFile(AVFILEHANDLE handle) {
  if (!handle) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FECloseFile", AVFILE_FAIL, [&]() -> int32_t {
    GetRecFileCache()->Release(File(handle));
    return AVFILE_OK;
  });
}

// Answers 0 for every non-null handle: what the file wrote to the outputs is the only result. The
// log line depends on a rule of the plug-in.
LUNOQ_EXPORT int32_t AVFILE_FEGetWaveFormat(AVFILEHANDLE handle, void* waveFormat, int32_t* frameSize,
                                            int32_t* audioType, int32_t* audioSubType) {
  if (!handle) return AVFILE_FAIL;
  if (RecPluginSearch()->Rules().logWaveFormatCalls) GetLogFile()->WriteLog(kLogInfo, "AVFILE_FEGetWaveFormat");
  File(handle)->GetWaveFormat(waveFormat, frameSize, audioType, audioSubType);
  return AVFILE_OK;
}

LUNOQ_EXPORT int32_t AVFILE_FEGetFileInfo(AVFILEHANDLE handle, AVFILEFileInfo_S* info) {
  if (!handle) return AVFILE_FAIL;
  File(handle)->GetFileInfo(info);
  return AVFILE_OK;
}

// Here, as in AVFILE_FEGetTerminalInfo, the file's own code is passed on, so a non-null handle can
// still answer a failure.
LUNOQ_EXPORT int32_t AVFILE_FEGetIOName(AVFILEHANDLE handle, AVFILEIOName_S* ioName) {
  if (!handle) return AVFILE_FAIL;
  return File(handle)->GetIOName(ioName);
}

LUNOQ_EXPORT int32_t AVFILE_FEGetTerminalInfo(AVFILEHANDLE handle, AVFILETerminalInfo_S* terminal) {
  if (!handle) return AVFILE_FAIL;
  return File(handle)->GetTerminalInfo(terminal);
}

LUNOQ_EXPORT int32_t AVFILE_FEGetEncryptInfo(AVFILEHANDLE handle, AVFILEEncryptInfo_S* info) {
  if (!handle) return AVFILE_FAIL;
  File(handle)->GetEncryptInfo(info);
  return AVFILE_OK;
}

LUNOQ_EXPORT int32_t AVFILE_FESeekBegin(AVFILEHANDLE handle) {
  if (!handle) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FESeekBegin", AVFILE_FAIL, [&]() -> int32_t { return File(handle)->SeekBegin(); });
}

// Only frame is required. second goes to the file as given, null included, and the same holds for
// the two I-frame steps below.
LUNOQ_EXPORT int32_t AVFILE_FEReadFrame(AVFILEHANDLE handle, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!handle || !frame) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FEReadFrame", AVFILE_FAIL,
                          [&]() -> int32_t { return File(handle)->ReadFrame(frame, second); });
}

// The second argument of SeekIFrame is fixed at 0; callers of the interface cannot choose it.
LUNOQ_EXPORT int32_t AVFILE_FESeekIFrame(AVFILEHANDLE handle, int64_t time) {
  if (!handle) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FESeekIFrame", AVFILE_FAIL,
                          [&]() -> int32_t { return File(handle)->SeekIFrame(time, 0); });
}

// The result is 64 bits wide because the return value itself carries the time. A null handle or an
// exception answers 1 in the same place.
LUNOQ_EXPORT int64_t AVFILE_FESeekIFrameAndGetPts(AVFILEHANDLE handle, int64_t time) {
  if (!handle) return AVFILE_FAIL;
  return Guarded<int64_t>("AVFILE_FESeekIFrameAndGetPts", AVFILE_FAIL,
                          [&]() -> int64_t { return File(handle)->SeekIFrameAndGetPts(time); });
}

LUNOQ_EXPORT int32_t AVFILE_FEBackwardIFrame(AVFILEHANDLE handle, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!handle || !frame) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FEBackwardIFrame", AVFILE_FAIL,
                          [&]() -> int32_t { return File(handle)->BackwardIFrame(frame, second); });
}

LUNOQ_EXPORT int32_t AVFILE_FEForwardIFrame(AVFILEHANDLE handle, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!handle || !frame) return AVFILE_FAIL;
  return Guarded<int32_t>("AVFILE_FEForwardIFrame", AVFILE_FAIL,
                          [&]() -> int32_t { return File(handle)->ForwardIFrame(frame, second); });
}

LUNOQ_EXPORT int32_t AVFILE_HasGPS(AVFILEHANDLE handle) {
  if (!handle) return AVFILE_FAIL;
  return File(handle)->HasGPS();
}

LUNOQ_EXPORT int32_t AVFILE_HasWaterMark(AVFILEHANDLE handle) {
  if (!handle) return AVFILE_FAIL;
  return File(handle)->HasWaterMark();
}

LUNOQ_EXPORT int32_t AVFILE_GetWaterMarkKeyUser(AVFILEHANDLE handle, char* key, char* user) {
  if (handle) File(handle)->GetWaterMarkKeyUser(key, user);
  return AVFILE_FAIL;
}

// Finds the trailer from the end of the buffer. With length 100 and a last count of 20, the tag is
// compared at offset 80; a count of 5 or of 101 answers 1 before the tag is read.
LUNOQ_EXPORT int32_t AVFILE_CheckWaterMark(const uint8_t* buffer, int32_t length) {
  // Seven bytes are the tag and the count together, so the read at length - 4 stays inside the
  // buffer. The cast keeps the comparison signed; an unsigned one would let a negative length
  // through.
  if (!buffer || length < static_cast<int32_t>(kWaterMarkMinTrailer)) return AVFILE_FAIL;
  uint32_t trailer = 0;
  // The count may lie at any address, so it is copied out rather than read through a uint32_t
  // pointer.
  std::memcpy(&trailer, buffer + length - 4, sizeof trailer);
  // A larger count than length would place the tag before the buffer, and one below 7 would leave
  // no room for the tag ahead of the count. length is positive by now, so the cast keeps its
  // value.
  if (trailer < kWaterMarkMinTrailer || trailer > static_cast<uint32_t>(length)) return AVFILE_FAIL;
  return std::memcmp(buffer + (length - trailer), kWaterMarkTag, sizeof kWaterMarkTag) == 0 ? AVFILE_OK : AVFILE_FAIL;
}

// A null param is not an error: nothing is written and the answer is 0. AVFILE_FEGetAudioParam
// does the same.
LUNOQ_EXPORT int32_t AVFILE_FEGetVideoParam(AVFILEHANDLE handle, AVFILEVideoParam_S* param) {
  if (!handle) return AVFILE_FAIL;
  if (param) File(handle)->GetVideoParam(param);
  return AVFILE_OK;
}

LUNOQ_EXPORT int32_t AVFILE_FEGetAudioParam(AVFILEHANDLE handle, AVFILEAudioParam_S* param) {
  if (!handle) return AVFILE_FAIL;
  if (param) File(handle)->GetAudioParam(param);
  return AVFILE_OK;
}

// Null stands for a null path, a plug-in that cannot write and an exception alike. A writer that
// is returned belongs to the caller until AVFILE_WriteFileCloseFile deletes it.
LUNOQ_EXPORT AVFILEWRITERHANDLE AVFILE_InitWriteFile(const char* path) {
  return Guarded<AVFILEWRITERHANDLE>("AVFILE_InitWriteFile", nullptr, [&]() -> AVFILEWRITERHANDLE {
    CRecSearch* search = RecPluginSearch();
    if (!path || !search->CanWrite()) return nullptr;
    return search->CreateWriter(path);
  });
}

LUNOQ_EXPORT int32_t AVFILE_WriteFileVideoParam(AVFILEWRITERHANDLE writer, const void* param, int32_t size) {
  // Bundles the arguments for WriterCall's single context pointer. The lambda must cast back to
  // this same struct, so both change together.
  struct Args {
    const void* param;
    int32_t size;
  } args{param, size};
  return WriterCall(
      "AVFILE_WriteFileVideoParam", writer,
      [](CRecFileWriter* w, const void* c) {
        const Args* a = static_cast<const Args*>(c);
        return w->SetVideoParam(a->param, a->size);
      },
      &args);
}

LUNOQ_EXPORT int32_t AVFILE_WriteFileAudioParam(AVFILEWRITERHANDLE writer, const void* param, int32_t size) {
  struct Args {
    const void* param;
    int32_t size;
  } args{param, size};
  return WriterCall(
      "AVFILE_WriteFileAudioParam", writer,
      [](CRecFileWriter* w, const void* c) {
        const Args* a = static_cast<const Args*>(c);
        return w->SetAudioParam(a->param, a->size);
      },
      &args);
}

LUNOQ_EXPORT int32_t AVFILE_WriteFileHeadParam(AVFILEWRITERHANDLE writer, int32_t a, int32_t b) {
  // Two values of one type need no struct: a travels as v[0] and b as v[1].
  const int32_t args[2] = {a, b};
  return WriterCall(
      "AVFILE_WriteFileHeadParam", writer,
      [](CRecFileWriter* w, const void* c) {
        const int32_t* v = static_cast<const int32_t*>(c);
        return w->WriteHead(v[0], v[1]);
      },
      args);
}

LUNOQ_EXPORT int32_t AVFILE_WriteFileWriteFrame(AVFILEWRITERHANDLE writer, const uint8_t* data, int32_t length,
                                                int32_t frameType, int64_t time) {
  // Lives on this stack frame, which outlasts the call. Only the data pointer is bundled, not the
  // frame's bytes.
  struct Args {
    const uint8_t* data;
    int32_t length;
    int32_t type;
    int64_t time;
  } args{data, length, frameType, time};
  return WriterCall(
      "AVFILE_WriteFileWriteFrame", writer,
      [](CRecFileWriter* w, const void* c) {
        const Args* a = static_cast<const Args*>(c);
        return w->WriteFrame(a->data, a->length, a->type, a->time);
      },
      &args);
}

// Ends the writer's life. The handle is dead afterwards, even if Close() reported a failure, so a
// second call with it is not allowed.
LUNOQ_EXPORT int32_t AVFILE_WriteFileCloseFile(AVFILEWRITERHANDLE writer) {
  return WriterCall(
      "AVFILE_WriteFileCloseFile", writer,
      [](CRecFileWriter* w, const void*) {
        // The code is kept in r because the writer is gone by the time it is returned.
        const int r = w->Close();
        delete w;
        return r;
      },
      nullptr);
}
