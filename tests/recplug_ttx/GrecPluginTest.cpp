// recplug_ttx.so as the engine loads it: exactly the 34 exports, searches
// and groups of GREC names, encrypted recordings in the password-index mode
// (PwdIdx.dat beside the program, candidates, recverify.so beside the
// plug-in) and in the normal mode, and the H.264 it reads back judged by
// ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "recplug_ttx/GrecFixtures.h"
#include "support/CommandOutput.h"
#include "support/LibrarySymbols.h"
#include "support/PluginHost.h"

using namespace lunoq::test;
namespace datgen = lunoq::datgen;

namespace {

// Loads the plug-in library with one temporary folder as its program folder and writes recordings
// into a second one, so that PwdIdx.dat does not lie among the files a search runs over. Each test
// gets fresh folders and its own host.
class GrecPlugin : public ::testing::Test {
 protected:
  // The skip also guards the fixtures: WriteGrec and OriginalKeys take a remainder by the number
  // of encoded frames, which would divide by zero if the list were empty.
  void SetUp() override {
    ASSERT_TRUE(m_host.Loaded()) << m_host.Error() << m_host.Missing();
    if (GrecFrames().empty()) GTEST_SKIP() << "libx264 is not available";
  }
  const PluginApi& Api() { return m_host.Api(); }
  std::string Write(const std::string& name, const GrecFileSpec& spec) {
    const std::string path = m_dir / name;
    WriteGrec(path, spec);
    return path;
  }
  // The key frames a walk read, and the originals they must equal.
  static std::vector<std::vector<uint8_t>> KeyFrames(const PluginWalk& walk) {
    std::vector<std::vector<uint8_t>> keys;
    for (const WalkedFrame& f : walk.frames) {
      if (f.kind == AVFILE_FRAME_VIDEO_KEY) keys.push_back(f.data);
    }
    return keys;
  }
  // Repeats the encoded frames with the same remainder that WriteGrec uses, so both sides agree
  // beyond 75 frames too. For 60 frames it yields the keys at 0, 25 and 50.
  static std::vector<std::vector<uint8_t>> OriginalKeys(int frames) {
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < frames; ++i) {
      const auto& f = GrecFrames()[i % GrecFrames().size()];
      if (f.key) keys.push_back(f.data);
    }
    return keys;
  }

  // Must stay declared before m_host: members are built in order of declaration and the host takes
  // this folder's path. The reverse order of destruction also ends the host before its folder.
  TempDir m_program;
  PluginHost m_host{"recplug_ttx.so", m_program.Path()};
  TempDir m_dir;
};

// Comparing whole sets makes a surplus export fail as well as a missing one.
TEST_F(GrecPlugin, ExportsExactlyTheInterface) {
  ASSERT_TRUE(HaveCommand("nm"));
  const std::set<std::string> names = DefinedFunctions(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_ttx.so");
  EXPECT_EQ(names, std::set<std::string>(std::begin(kAVFileExportNames), std::end(kAVFileExportNames)));
}

// The user value is the address of the caller's vector, carried through the search as an integer.
// The item is copied, so the list stays usable after the callback has returned.
int32_t CollectGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user)->push_back(*group);
  return 0;
}

// Three files within 3 seconds form one group although they mix short and long names. They are
// written as channels 2, 0, 1 and expected as 0, 1, 2. The file 7 seconds after the first, again
// channel 0, gets a group of its own.
TEST_F(GrecPlugin, GroupsOfShortAndLongNames) {
  GrecFileSpec spec;
  // 75 audio chunks of 1000 bytes give 75000 bytes, above 65536 before any video is counted. The
  // default of 320 would bring only 24000.
  spec.audioBytes = 1000;  // files over 64 KiB: without a duration smaller ones are left out
  const int64_t at = kGrecStart;
  Write(GrecNameAt(at, 2, false), spec);
  Write(GrecNameAt(at, 0, false, 'x'), spec);
  const std::string match = Write(GrecNameAt(at + 3000000, 1, true), spec);
  Write(GrecNameAt(at + 7000000, 0, false), spec);
  std::ofstream(m_dir / "notes.txt") << "not a recording";
  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Api().AVFILE_SearchFile(m_dir.Path().c_str(), reinterpret_cast<intptr_t>(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].nCount, 3);
  EXPECT_EQ(std::vector<int>(groups[0].nChannels, groups[0].nChannels + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(groups[0].nFlags[0] & AVFILE_GROUP_FLAG_ALARM, AVFILE_GROUP_FLAG_ALARM) << "channel 0 is the alarm file";
  EXPECT_EQ(groups[0].stStart.wHour, 10);
  EXPECT_EQ(groups[1].nCount, 1);
  // The callback appends, so the groups of the first search have to go before the second one is
  // counted.
  groups.clear();
  // Starting from one member, here the long-named channel 1, must bring back its whole group of
  // three and leave out the later file.
  EXPECT_EQ(Api().AVFILE_SearchMatchFile(match.c_str(), reinterpret_cast<intptr_t>(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 3);
  EXPECT_EQ(Api().AVFILE_CheckFileName(match.c_str()), 0);
  EXPECT_EQ(Api().AVFILE_CheckFile((m_dir / "notes.txt").c_str(), nullptr, 0, 1, nullptr, nullptr), 1)
      << "not a name of the plug-in's";
  // 70000 bytes put the file above 64 KiB, so it is the content and not a small size that the
  // check has to refuse.
  std::ofstream(m_dir / "fake.grec") << std::string(70000, 'x');
  EXPECT_EQ(Api().AVFILE_CheckFile((m_dir / "fake.grec").c_str(), nullptr, 0, 0, nullptr, nullptr), 1)
      << "the name is the plug-in's, but the file is not a recording";
}

TEST_F(GrecPlugin, PasswordIndexModeWithPwdIdxDatAndCandidates) {
  // The host is already loaded when this list is written, so the listed cases pass only if the
  // list is read after loading. The blanks around "7" and "secret" must not become part of the
  // index or the password.
  std::ofstream(m_program.Path() + "PwdIdx.dat") << "# recorder passwords\n 7 = secret \n8=other\n";
  GrecFileSpec spec;
  spec.frames = 60;
  spec.header.encryptionFlags = AVFILE_ENCRYPT_FLAG_ENCRYPTED | AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX;
  spec.header.password = "secret";
  spec.header.passwordIndex = 7;
  const std::string listed = Write(GrecNameAt(kGrecStart, 0, false), spec);
  // The password stays "secret" and only the index changes to one the list lacks, so the two files
  // differ in where the password can come from.
  spec.header.passwordIndex = 9;
  const std::string unlisted = Write(GrecNameAt(kGrecStart, 1, false), spec);
  // The listed file opens with no candidate or a wrong one, because the list supplies its
  // password. The unlisted one needs the right candidate, at whatever place in the row, and
  // answers 2 otherwise. The last candidate begins with the right password and must still be
  // refused.
  const struct {
    std::string path;
    std::vector<std::string> passwords;
    int result;
  } cases[] = {
      {listed, {}, 0},          {listed, {"wrong"}, 0}, {unlisted, {"wrong", "secret"}, 0},
      {unlisted, {"wrong"}, 2}, {unlisted, {}, 2},      {unlisted, {"secret-but-longer-than-16"}, 2},
  };
  for (const auto& c : cases) {
    WalkOptions options;
    options.passwords = c.passwords;
    options.keepPayloads = true;
    const PluginWalk walk = WalkPluginFile(Api(), c.path, options);
    EXPECT_EQ(walk.checkResult, c.result) << c.path << " " << c.passwords.size();
    EXPECT_EQ(walk.openResult, c.result) << c.path << " " << c.passwords.size();
    // A refused file has no header facts or frames to compare.
    if (c.result != 0) continue;
    EXPECT_EQ(walk.encrypt.byFlags, 0xC0);
    uint32_t index = 0;
    // The index is taken from the first four bytes of the block; memcpy avoids reading a byte
    // array through an integer pointer.
    std::memcpy(&index, walk.encrypt.byPasswordBlock, sizeof index);
    EXPECT_EQ(index, c.path == listed ? 7u : 9u);
    EXPECT_EQ(KeyFrames(walk), OriginalKeys(60)) << "key frames deciphered byte for byte";
  }
  // A recognisable non-null value that is not dereferenced: if a failed open stored anything in
  // the handle, even null, the comparisons below would notice.
  AVFILEHANDLE h = reinterpret_cast<AVFILEHANDLE>(1);
  AVFILEPassword_S wrong{};
  std::strcpy(wrong.szPassword, "wrong");
  EXPECT_EQ(Api().AVFILE_FEOpenFile(unlisted.c_str(), 0, &wrong, 1, 1, &h), 2);
  EXPECT_EQ(h, reinterpret_cast<AVFILEHANDLE>(1)) << "no handle for a wrong password";

  // An open file is shared only with callers whose passwords open it too.
  AVFILEPassword_S secret{};
  std::strcpy(secret.szPassword, "secret");
  AVFILEHANDLE first = nullptr, again = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(unlisted.c_str(), 0, &secret, 1, 1, &first), 0);
  EXPECT_EQ(Api().AVFILE_FEOpenFile(unlisted.c_str(), 0, &wrong, 1, 1, &h), 2);
  EXPECT_EQ(h, reinterpret_cast<AVFILEHANDLE>(1)) << "the open object is not handed to a wrong password";
  // The second successful open must return the very same handle, and each of the two opens is
  // matched by its own close below.
  ASSERT_EQ(Api().AVFILE_FEOpenFile(unlisted.c_str(), 0, &secret, 1, 1, &again), 0);
  EXPECT_EQ(again, first);
  Api().AVFILE_FECloseFile(again);
  Api().AVFILE_FECloseFile(first);
}

// With the encrypted flag but no password-index flag even the right password answers 2, both from
// opening and from checking.
TEST_F(GrecPlugin, NormalModeEncryptionAnswersTwo) {
  GrecFileSpec spec;
  spec.frames = 30;
  spec.header.encryptionFlags = AVFILE_ENCRYPT_FLAG_ENCRYPTED;
  spec.header.password = "secret";
  const std::string path = Write(GrecNameAt(kGrecStart, 0, false), spec);
  AVFILEPassword_S secret{};
  std::strcpy(secret.szPassword, "secret");
  AVFILEHANDLE h = nullptr;
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &secret, 1, 1, &h), 2);
  EXPECT_EQ(Api().AVFILE_CheckFile(path.c_str(), &secret, 1, 1, nullptr, nullptr), 2);
  // Without the password check the file opens, its key frames as stored.
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &h), 0);
  Api().AVFILE_FECloseFile(h);
  spec.header.encryptionFlags = 0;
  const std::string plain = Write(GrecNameAt(kGrecStart, 1, false), spec);
  // Once the flag is cleared, a password that is not needed does no harm: the check answers 0 with
  // it and without it.
  EXPECT_EQ(Api().AVFILE_CheckFile(plain.c_str(), &secret, 1, 1, nullptr, nullptr), 0);
  EXPECT_EQ(Api().AVFILE_CheckFile(plain.c_str(), nullptr, 0, 1, nullptr, nullptr), 0);
}

// The walk gets no candidates, so the encrypted file opens only through index 3 in PwdIdx.dat.
// Both files must then give a stream that outside decoders accept.
TEST_F(GrecPlugin, ReadBackH264DecodesWithOutsideTools) {
  if (!HaveCommand("ffprobe") || !HaveCommand("ffmpeg")) GTEST_SKIP() << "ffprobe or ffmpeg missing";
  std::ofstream(m_program.Path() + "PwdIdx.dat") << "3=secret\n";
  GrecFileSpec plain;
  GrecFileSpec encrypted;
  encrypted.header.encryptionFlags = AVFILE_ENCRYPT_FLAG_ENCRYPTED | AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX;
  encrypted.header.password = "secret";
  encrypted.header.passwordIndex = 3;
  encrypted.header.shortTags = true;
  for (const GrecFileSpec* spec : {&plain, &encrypted}) {
    const std::string path = Write(GrecNameAt(kGrecStart, spec == &plain ? 0 : 1, false), *spec);
    WalkOptions options;
    options.keepPayloads = true;
    const PluginWalk walk = WalkPluginFile(Api(), path, options);
    ASSERT_TRUE(walk.Opened());
    std::string stream;
    for (const WalkedFrame& f : walk.frames) {
      // Audio and side data are left out because a raw H.264 stream has no place for them; the
      // video payloads are joined in reading order.
      if (f.kind == AVFILE_FRAME_VIDEO_KEY || f.kind == AVFILE_FRAME_VIDEO) stream.append(f.data.begin(), f.data.end());
    }
    const std::string file = m_dir / "stream.h264";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before ffprobe opens it. Truncating clears the previous turn's stream.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << stream;
    // -count_frames makes ffprobe decode the stream, so 75 means that the default number of frames
    // was decoded, not merely found.
    EXPECT_EQ(CommandOutput("ffprobe -v error -f h264 -count_frames -select_streams v:0 "
                            "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
                            file + "'"),
              "176,144,75\n");
    // -xerror turns a decoding error into a failing exit status, and the null output discards the
    // pictures.
    EXPECT_EQ(std::system(("ffmpeg -v error -xerror -f h264 -i '" + file + "' -f null - 2>/dev/null").c_str()), 0);
  }
}

}  // namespace
