/*
 * Checks how recording extensions are tied to the player through desktop entries, MIME packages
 * and the user's mimeapps.list. The fixture points the XDG data and config folders into a
 * temporary folder, so the tests read back real files without touching the user's own. Most tests
 * register an extension, then change or inspect those files and ask IsFileTypeAssociated again. An
 * association counts as ours only when the default names our entry and the Exec line of that entry
 * holds exactly our quoted program path.
 */
#include "LunoqPlayer/accounts/FileAssociation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "FakeSettings.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::ScopedEnv;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The error code overload turns a folder that cannot be opened into the end iterator, so a missing
// folder counts as 0 files instead of throwing.
size_t FileCount(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) ++n;
  return n;
}

// Members are built in the order of their declaration, not of the initializer list. m_dir must
// come first because both environment variables are made from it, and m_settings and m_program
// must stand before m_assoc, which is given them.
class FileAssociationTest : public ::testing::Test {
 protected:
  FileAssociationTest()
      : m_data("XDG_DATA_HOME", m_dir / "data"),
        m_config("XDG_CONFIG_HOME", m_dir / "config"),
        m_program("/opt/lunoq player/LunoqPlayer"),
        m_assoc(m_program, &m_settings) {}

  std::string Data(const std::string& rest) const { return m_dir / ("data/" + rest); }
  std::string MimeApps() const { return m_dir / "config/mimeapps.list"; }
  // The empty fallback makes a type without a default read as "", which is how the removal test
  // sees that the entry is gone.
  std::string Default(const char* mime) const {
    return lunoq::profile::GetString("Default Applications", mime, "", MimeApps());
  }

  lunoq::test::TempDir m_dir;
  ScopedEnv m_data;
  ScopedEnv m_config;
  std::string m_program;
  FakeSettings m_settings;
  CFileAssociations m_assoc;
};

TEST_F(FileAssociationTest, ProgIds) {
  EXPECT_EQ(CFileAssociations::MakeProgId(".dat"), "Lunoq.dat");
  EXPECT_EQ(CFileAssociations::MakeLegacyProgId(".dat"), "LunoqPlayer.dat");
}

TEST_F(FileAssociationTest, AssociateDetectRemove) {
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".dat"));
  ASSERT_TRUE(m_assoc.RegisterFileType(".dat", 1));
  EXPECT_TRUE(m_assoc.IsFileTypeAssociated(".dat"));
  EXPECT_TRUE(m_assoc.IsFileTypeAssociated(".DAT"));  // extensions match without case
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".avi"));

  std::string desktop = Data("applications/Lunoq.dat.desktop");
  // The quotes keep the space in the program path from splitting it into two arguments; %f stands
  // outside them, as the desktop replaces it with the file.
  EXPECT_EQ(lunoq::profile::GetString("Desktop Entry", "Exec", "", desktop), "\"/opt/lunoq player/LunoqPlayer\" %f");
  EXPECT_EQ(lunoq::profile::GetString("Desktop Entry", "MimeType", "", desktop), "application/x-lunoq-dat;");
  EXPECT_EQ(Default("application/x-lunoq-dat"), "Lunoq.dat.desktop");
  std::string package = lunoq::test::ReadFileBytes(Data("mime/packages/Lunoq.dat.xml"));
  EXPECT_NE(package.find("<glob pattern=\"*.dat\"/>"), std::string::npos);
  // The tool is optional on a test machine, so its result is checked only where it is installed.
  if (Exists("/usr/bin/update-mime-database")) {
    // The desktop's own tool took our type in.
    std::string globs = lunoq::test::ReadFileBytes(Data("mime/globs2"));
    EXPECT_NE(globs.find("application/x-lunoq-dat:*.dat"), std::string::npos) << globs;
  }

  // Another program path is not this association.
  CFileAssociations other("/usr/bin/other", &m_settings);
  // Same extension, same settings, different program: the Exec line does not match, so the other
  // program may neither claim nor remove the entry.
  EXPECT_FALSE(other.IsFileTypeAssociated(".dat"));
  EXPECT_FALSE(other.RegisterFileType(".dat", 0));
  EXPECT_TRUE(m_assoc.IsFileTypeAssociated(".dat"));

  // Removal has to take back all three traces: the desktop entry, the MIME package and the
  // default.
  ASSERT_TRUE(m_assoc.RegisterFileType(".dat", 0));
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".dat"));
  EXPECT_FALSE(Exists(desktop));
  EXPECT_FALSE(Exists(Data("mime/packages/Lunoq.dat.xml")));
  EXPECT_EQ(Default("application/x-lunoq-dat"), "");
}

TEST_F(FileAssociationTest, AnotherProgramsAssociationIsLeftAlone) {
  m_dir.Write("config/mimeapps.list", "[Default Applications]\nvideo/mp4=vlc.desktop\n");
  m_dir.Write("data/applications/vlc.desktop", "[Desktop Entry]\nExec=/usr/bin/vlc %U\n");
  // The whole file is compared byte by byte, so even a rewrite that only reorders or reformats it
  // would be noticed.
  std::string before = lunoq::test::ReadFileBytes(MimeApps());
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".mp4"));
  EXPECT_FALSE(m_assoc.RegisterFileType(".mp4", 0));
  EXPECT_EQ(lunoq::test::ReadFileBytes(MimeApps()), before);
  EXPECT_TRUE(Exists(Data("applications/vlc.desktop")));

  // Our own entry beside it does not make the association ours.
  m_dir.Write("data/applications/Lunoq.mp4.desktop", "[Desktop Entry]\nExec=\"/opt/lunoq player/LunoqPlayer\" %f\n");
  // The default still names the other player's entry, and that decides; a matching Exec line in
  // our own entry is not enough.
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".mp4"));
  EXPECT_FALSE(m_assoc.RegisterFileType(".mp4", 0));
  EXPECT_EQ(Default("video/mp4"), "vlc.desktop");

  // Associating replaces the default for the user, and nothing else.
  ASSERT_TRUE(m_assoc.RegisterFileType(".mp4", 1));
  EXPECT_EQ(Default("video/mp4"), "Lunoq.mp4.desktop");
  EXPECT_FALSE(Exists(Data("mime/packages/Lunoq.mp4.xml")));  // a desktop type of its own
  EXPECT_TRUE(Exists(Data("applications/vlc.desktop")));
}

TEST_F(FileAssociationTest, CommandWithoutQuotesIsNotOurs) {
  ASSERT_TRUE(m_assoc.RegisterFileType(".avi", 1));
  // Only the entry is replaced; mimeapps.list still names it as the default. The answer therefore
  // turns on the Exec line alone, where the unquoted space would cut the path after "/opt/lunoq".
  m_dir.Write("data/applications/Lunoq.avi.desktop", "[Desktop Entry]\nExec=/opt/lunoq player/LunoqPlayer %f\n");
  EXPECT_FALSE(m_assoc.IsFileTypeAssociated(".avi"));
}

TEST_F(FileAssociationTest, OnlyTheRecordingExtensionsAreWritten) {
  // The list mixes texts that would leave the target folder, such as "../x", with a missing dot,
  // an empty text and ".mp3", which is well formed but not a recording extension. Adding,
  // removing, asking and the lower-level writer must each refuse them.
  const char* refused[] = {".b\\c", ".mp3", "dat", "../x", ".dat/../../x", "", ".txt;rm -rf"};
  for (const char* ext : refused) {
    EXPECT_FALSE(m_assoc.RegisterFileType(ext, 1)) << ext;
    EXPECT_FALSE(m_assoc.RegisterFileType(ext, 0));
    EXPECT_FALSE(m_assoc.IsFileTypeAssociated(ext));
    EXPECT_FALSE(
        CFileAssociations::WriteFileTypeRegistration(ext, m_program, CFileAssociations::MakeProgId(ext), "", "x"));
  }
  // A ProgID that is no plain file name is refused too.
  EXPECT_FALSE(CFileAssociations::RegisterFileTypeKeys(".dat", m_program, "../evil", "", ""));
  // Extension and ProgID are valid here, so only the program path can cause the refusal. A newline
  // in it would end the Exec line early and start a line of its own.
  EXPECT_FALSE(CFileAssociations::RegisterFileTypeKeys(".dat", "relative/path", "Lunoq.dat", "", ""));
  EXPECT_FALSE(CFileAssociations::RegisterFileTypeKeys(".dat", "/bad\npath", "Lunoq.dat", "", ""));
  // Checked last, after every refused call: no file may be left behind, not even a partly written
  // one.
  EXPECT_EQ(FileCount(m_dir / "data"), 0u);
  EXPECT_FALSE(Exists(MimeApps()));
}

TEST_F(FileAssociationTest, ProgramPathsAreQuotedForTheDesktop) {
  // The path holds each character that needs care inside a quoted Exec value: double quote,
  // dollar, backtick, backslash and percent.
  CFileAssociations odd("/opt/a\"b$c`d\\e%f/Player", &m_settings);
  ASSERT_TRUE(odd.RegisterFileType(".grec", 1));
  EXPECT_TRUE(odd.IsFileTypeAssociated(".grec"));
  std::string text = lunoq::test::ReadFileBytes(Data("applications/Lunoq.grec.desktop"));
  // Two layers of escaping apply. Quoting puts a backslash before each special character, then the
  // desktop file format doubles every backslash. So a dollar gets two backslashes before it, and
  // the single backslash in the path becomes two and then four. The percent sign is only doubled,
  // which keeps "%f" in the path from being taken for the file argument.
  EXPECT_NE(text.find("Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/Player\" %f\n"), std::string::npos) << text;
}

// A program folder outside ASCII: the desktop entry holds its UTF-8 bytes,
// and an entry written that way before is recognised as ours.
TEST_F(FileAssociationTest, NonAsciiProgramPathsKeepTheirBytes) {
  const std::string program = "/opt/M\u00fcller-\u65e5\u672c/LunoqPlayer";
  CFileAssociations assoc(program, &m_settings);
  ASSERT_TRUE(assoc.RegisterFileType(".avi", 1));
  std::string text = lunoq::test::ReadFileBytes(Data("applications/Lunoq.avi.desktop"));
  EXPECT_NE(text.find("Exec=\"/opt/M\xc3\xbcller-\xe6\x97\xa5\xe6\x9c\xac/LunoqPlayer\" %f\n"), std::string::npos)
      << text;

  // The entry is written by hand over the registered one, while the default set by
  // RegisterFileType stays, so recognition depends on reading these bytes back correctly.
  m_dir.Write("data/applications/Lunoq.avi.desktop",
              "[Desktop Entry]\nType=Application\nName=Lunoq.avi\nExec=\"/opt/M\xc3\xbcller-\xe6\x97\xa5\xe6\x9c\xac/"
              "LunoqPlayer\" %f\n");
  EXPECT_TRUE(assoc.IsFileTypeAssociated(".avi"));
  EXPECT_FALSE(CFileAssociations("/opt/Muller-\u65e5\u672c/LunoqPlayer", &m_settings).IsFileTypeAssociated(".avi"));
}

TEST_F(FileAssociationTest, RelateFileListAtStartUp) {
  m_dir.Write("data/applications/LunoqPlayer.dat.desktop", "[Desktop Entry]\nExec=old\n");
  m_dir.Write("data/applications/LunoqPlayer.avi.desktop", "[Desktop Entry]\nExec=old\n");
  m_dir.Write("data/mime/packages/LunoqPlayer.dat.xml", "<mime-info/>");
  // Splitting at ";" gives ".dat", an empty piece, ".avi" and a piece that is no recording
  // extension. The empty and the refused piece must not stop the others, and the list is still
  // deleted afterwards so that it is handled once.
  m_settings.relateList = ".dat;;.avi;.b\\c;";
  m_assoc.LoadRelateFileList();
  EXPECT_TRUE(m_assoc.IsFileTypeAssociated(".dat"));
  EXPECT_TRUE(m_assoc.IsFileTypeAssociated(".avi"));
  // The old entries carry the names MakeLegacyProgId gives; taking over an extension removes them
  // along with the old MIME package.
  EXPECT_FALSE(Exists(Data("applications/LunoqPlayer.dat.desktop")));
  EXPECT_FALSE(Exists(Data("applications/LunoqPlayer.avi.desktop")));
  EXPECT_FALSE(Exists(Data("mime/packages/LunoqPlayer.dat.xml")));
  EXPECT_TRUE(m_settings.relateListDeleted);

  FakeSettings empty;
  CFileAssociations idle(m_program, &empty);
  idle.LoadRelateFileList();
  EXPECT_FALSE(empty.relateListDeleted);  // nothing to do: the key stays
}

}  // namespace
