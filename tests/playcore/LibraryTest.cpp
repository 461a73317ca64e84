// The engine library as a host loads it, and its AVI bindings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "playcore/EngineApi.h"
#include "playcore/output/LibAvi.h"
#include "support/TempDir.h"

namespace {

const std::string kProgramFolder = LUNOQ_PROGRAM_FOLDER;

TEST(PlayCoreLibrary, ExportsTheInterfaceAndTheVoiceKit) {
  // RTLD_NOW resolves the library's function symbols at load, so an unresolved one fails here and
  // not at its first call. RTLD_LOCAL keeps its names out of the global scope, which is why each
  // entry is looked up through the handle.
  void* library = dlopen((kProgramFolder + "/libplaycore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // Every entry of the engine's export lists, and the voice kit.
  std::vector<const char*> names(std::begin(kEngineCallNames), std::end(kEngineCallNames));
  for (const char* name : {"HI_VOICE_GetVersion", "HI_VOICE_EncReset", "HI_VOICE_DecReset", "HI_VOICE_EncodeFrame",
                           "HI_VOICE_DecodeFrame", "HI_VOICE_TransCodeReset", "HI_VOICE_TransCodeFrame"})
    names.push_back(name);
  for (const char* name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // Internals stay hidden.
  EXPECT_EQ(dlsym(library, "_ZN10CAVFileMgr11GetInstanceEv"), nullptr);
  // Without any plug-in loaded nothing is accepted.
  auto checkFileName = reinterpret_cast<int (*)(const char*, char*)>(dlsym(library, "AVPLAY_CheckFileName"));
  char name[48] = {};
  EXPECT_EQ(checkFileName("x.dat", name), 1);
  // A host ends with UnInitialize, which frees the plug-in manager the check created.
  reinterpret_cast<int (*)()>(dlsym(library, "AVPLAY_UnInitialize"))();
  // Function pointers taken from the library, such as checkFileName, must not be called after
  // this.
  dlclose(library);
}

TEST(PlayCoreLibrary, AviBindingWritesAndReadsThroughAvicore) {
  CLibAviPlugin binding(kProgramFolder, "avicore.so");
  ASSERT_TRUE(binding.Loaded());
  // The number of entry points bound from the library; it changes when the binding gains or loses
  // one.
  EXPECT_EQ(binding.BoundCount(), 24);
  lunoq::test::TempDir dir;
  const std::string path = dir / "out.avi";
  AVIHandle_S* writer = binding.OpenWrite(path.c_str());
  ASSERT_NE(writer, nullptr);
  binding.SetVideo(writer, 320, 240, 25.0, "H264");
  const std::vector<uint8_t> frame(1000, 0x42);
  // Frames 40000 microseconds apart match the 25.0 frames per second set above. The first one
  // alone is marked as a key frame.
  for (int i = 0; i < 5; ++i)
    binding.WriteFrame(writer, frame.data(), static_cast<int>(frame.size()), kAviWriteVideo, i == 0, i * 40000, 0);
  // The writer is closed before the same path is opened for reading, so the reader sees the
  // finished file.
  binding.CloseWrite(writer);

  AVIHandle_S* reader = binding.OpenRead(path.c_str());
  ASSERT_NE(reader, nullptr);
  AVIReadInfo_S info{};
  binding.ReadHeader(reader, &info, nullptr);
  EXPECT_EQ(info.width, 320);
  // ReadFrame is given no buffer size, so the buffer must hold the largest chunk the binding can
  // return.
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int frames = 0, type = 0, key = 0;
  int64_t time = 0, second = 0;
  while (binding.ReadFrame(reader, buffer.data(), &type, &key, &time, &second) > 0) ++frames;
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(binding.CloseRead(reader), 0);
}

TEST(PlayCoreLibrary, MissingAviLibraryGivesTheDefaults) {
  lunoq::test::TempDir dir;
  CLibAviPlugin binding(dir.Path(), "avicore_special.so");
  EXPECT_FALSE(binding.Loaded());
  EXPECT_EQ(binding.OpenRead("x.avi"), nullptr);
  EXPECT_EQ(binding.OpenWrite("x.avi"), nullptr);
  // An unbound ReadFrame answers 1, which the reading loop of the test above would count as a
  // frame without end. That loop is therefore reached only after the checks that the binding is
  // loaded and the reader is not null.
  EXPECT_EQ(binding.ReadFrame(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(binding.SeekIFrame(nullptr, 0, nullptr), 1);
  EXPECT_EQ(binding.GetLastPos(nullptr), 0);
  binding.SetVideo(nullptr, 1, 1, 1.0, "x");  // nothing happens
  // A file that is no library is not bound either.
  dir.Write("avicore.so", "text");
  CLibAviPlugin text(dir.Path(), "avicore.so");
  EXPECT_FALSE(text.Loaded());
}

}  // namespace

TEST(PlayCoreLibrary, PlayerExportsRefuseWhatTheyCannotPlay) {
  void* library = dlopen((kProgramFolder + "/libplaycore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"AVPLAY_OpenFile",
                           "AVPLAY_OpenNextFile",
                           "AVPLAY_CloseFile",
                           "AVPLAY_StopFile",
                           "AVPLAY_GetCount",
                           "AVPLAY_Play",
                           "AVPLAY_Stop",
                           "AVPLAY_Pause",
                           "AVPLAY_PlayBack",
                           "AVPLAY_PlayIFore",
                           "AVPLAY_PausePlayFrames",
                           "AVPLAY_SetPlayRate",
                           "AVPLAY_SetPlayRateEx",
                           "AVPLAY_GetPlayRate",
                           "AVPLAY_PlayOneByOne",
                           "AVPLAY_SetPlayTime",
                           "AVPLAY_SetPlayTimeEx",
                           "AVPLAY_GetPlayTime",
                           "AVPLAY_GetCurPlayPts",
                           "AVPLAY_SetPlayMsgCallback",
                           "AVPLAY_SetEndCallBack",
                           "AVPLAY_SetBFrameCallBack",
                           "AVPLAY_GetFileInfo",
                           "AVPLAY_GetFileInfoEx"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  using OpenFn = int (*)(const char*, const char(*)[260], int*, void**, int, void*, int, int, void**);
  // The compiler cannot check these casts against the library. A change to an exported signature
  // must be repeated here by hand, otherwise the call passes its arguments wrongly.
  auto open = reinterpret_cast<OpenFn>(dlsym(library, "AVPLAY_OpenFile"));
  auto play = reinterpret_cast<int (*)(void*)>(dlsym(library, "AVPLAY_Play"));
  auto oneByOne = reinterpret_cast<int (*)(int)>(dlsym(library, "AVPLAY_PlayOneByOne"));
  // Names are passed as rows of 260 characters, the array type that OpenFn declares for its second
  // parameter.
  char files[1][260] = {"/nonexistent/ch1.dat"};
  void* player = nullptr;
  // No plug-in is loaded here: the file does not open and no handle is made.
  EXPECT_EQ(open(nullptr, files, nullptr, nullptr, 1, nullptr, 0, 0, &player), 1);
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(open(nullptr, files, nullptr, nullptr, 0, nullptr, 0, 0, &player), 1);
  EXPECT_EQ(play(nullptr), 1);
  // This entry takes no player handle, so it can succeed while no file is open: 5 is accepted with
  // 0, while 0 is refused with 1.
  EXPECT_EQ(oneByOne(0), 1);
  EXPECT_EQ(oneByOne(5), 0);
  reinterpret_cast<int (*)()>(dlsym(library, "AVPLAY_UnInitialize"))();
  dlclose(library);
}
