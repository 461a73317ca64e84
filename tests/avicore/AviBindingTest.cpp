// avicore.so as its callers load it: by file name from the program folder,
// with its 24 functions bound by name and nothing else exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "AviTestSupport.h"

namespace {

// The test loads the library with dlopen, looks up every expected name, and then writes and reads
// a small file through the pointers it found, so the exported functions are also shown to work
// together. The header supplies only the types for the casts.
const char* const kExports[] = {
    "AR_OpenFile",       "AR_CloseFile",     "AR_ReadHeader",       "AR_ReadFrame",    "AR_GetLastPos",
    "AR_WKZhead",        "AR_Seek_Begin",    "AR_Seek_FirstIFrame", "AR_Seek_End",     "AR_ReadFirstIFrame",
    "AR_BackwardIFrame", "AR_ForwardIFrame", "AR_Seek_IFrame",      "AR_GetTotalTime", "AR_Get_Total_Time",
    "AW_OpenFile",       "AW_Set_Video",     "AW_Set_Audio",        "AW_WriteFrame",   "AW_CloseFile",
    "AW_set_index",      "AW_WriteHeader",   "AW_SetTotalTime",     "AW_SetBit",
};

TEST(AviBinding, LoadsByNameAndBindsAllTwentyFourFunctions) {
  std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/avicore.so";
  // RTLD_NOW resolves all symbols while loading, so a missing dependency fails here with a message
  // and not at the first call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // This is the mangled name of avicore::FlushCache(AVIHandle_S*); finding it would mean that
  // internal functions are exported.
  EXPECT_EQ(dlsym(lib, "_ZN7avicore10FlushCacheEP11AVIHandle_S"), nullptr);  // internals stay hidden

  auto open = reinterpret_cast<decltype(&AW_OpenFile)>(dlsym(lib, "AW_OpenFile"));
  auto video = reinterpret_cast<decltype(&AW_Set_Video)>(dlsym(lib, "AW_Set_Video"));
  auto write = reinterpret_cast<decltype(&AW_WriteFrame)>(dlsym(lib, "AW_WriteFrame"));
  auto close = reinterpret_cast<decltype(&AW_CloseFile)>(dlsym(lib, "AW_CloseFile"));
  auto ropen = reinterpret_cast<decltype(&AR_OpenFile)>(dlsym(lib, "AR_OpenFile"));
  auto read = reinterpret_cast<decltype(&AR_ReadFrame)>(dlsym(lib, "AR_ReadFrame"));
  auto total = reinterpret_cast<decltype(&AR_Get_Total_Time)>(dlsym(lib, "AR_Get_Total_Time"));
  lunoq::test::TempDir dir;
  std::string file = dir / "bound.avi";
  AVIHandle_S* w = open(file.c_str());
  ASSERT_NE(w, nullptr);
  video(w, 64, 48, 25.0, "H264");
  // Times advance by 40000 microseconds, one frame at 25 per second. Frames 0 and 25 are key
  // frames, and 50 frames make the 2 s checked below.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(write(w, "frame", 5, 0, i % 25 == 0, i * 40000, i * 40000), 0);
  EXPECT_EQ(close(w), 0);
  AVIHandle_S* r = ropen(file.c_str());
  ASSERT_NE(r, nullptr);
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int type = 0, key = 0, frames = 0;
  int64_t t = 0, s = 0;
  while (read(r, buffer.data(), &type, &key, &t, &s) > 0) ++frames;
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(total(r), 2);
  EXPECT_EQ(close(r), 0);
  // Unloading comes last, because it can make every pointer taken from the library invalid.
  dlclose(lib);
}

}  // namespace
