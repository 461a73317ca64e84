/*
 * Checks general helpers: durations, calendar and time conversion, pixel scaling, temporary files,
 * starting programs and host information. Time tests pin the zone through ScopedTimeZone, and file
 * tests work in their own TempDir or ProgramFolders. The settings singleton and the administrator
 * probe are shared state, so the test for temporary names resets them before and after use.
 * StartProgram is checked through the files that the started program leaves or does not leave.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"

namespace {

using lunoq::SystemTime;
using lunoq::test::ProgramFolders;
using lunoq::test::ScopedEnv;
using lunoq::test::TempDir;

// Sets TZ for a scope. The member is initialised before the constructor body, so tzset already
// sees the new value. The destructor does not call tzset, so a test has to do so after its last
// scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : m_env("TZ", tz) { tzset(); }
  ~ScopedTimeZone() {
    // The environment is restored by m_env's destructor after this body runs.
  }

 private:
  ScopedEnv m_env;
};

// The short form drops empty leading parts: plain seconds below 60, minutes from 60, hours from
// 3600. Hours never roll over into days: 90061 = 25 * 3600 + 61 gives 25:01:01.
TEST(Durations, Texts) {
  struct Case {
    uint32_t seconds;
    const char* shortText;
    const char* longText;
  } cases[] = {
      {0, "0s", "00:00:00"},
      {59, "59s", "00:00:59"},
      {60, "01:00", "00:01:00"},
      {3599, "59:59", "00:59:59"},
      {3600, "01:00:00", "01:00:00"},
      {90061, "25:01:01", "25:01:01"},
      {360000, "100:00:00", "100:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDurationShortText(c.seconds), c.shortText) << c.seconds;
    EXPECT_EQ(FormatDurationText(c.seconds), c.longText) << c.seconds;
  }
}

// 1900 is no leap year because a century must divide by 400. Months outside 1 to 12 give 30 days.
TEST(Calendar, LeapYearsAndMonthLengths) {
  struct Leap {
    int year;
    bool leap;
  } leaps[] = {{1900, false}, {2000, true}, {2024, true}, {2023, false}};
  for (const Leap& l : leaps) EXPECT_EQ(IsLeapYear(l.year), l.leap) << l.year;
  struct Month {
    int year, month, days;
  } months[] = {{2024, 2, 29}, {2023, 2, 28}, {2023, 4, 30}, {2023, 12, 31}, {2023, 13, 30}, {2023, 0, 30}};
  for (const Month& m : months) EXPECT_EQ(GetDaysInMonth(m.year, m.month), m.days) << m.year << "-" << m.month;
}

TEST(Times, ConversionsWithPinnedZones) {
  {
    ScopedTimeZone zone("CST-8");  // UTC+8
    SystemTime t = Time64ToSystemTime(0);
    EXPECT_EQ(SystemTimeToText(t), "1970-01-01 08:00:00");
    EXPECT_EQ(SystemTimeToTime64(t, 0), 0);
  }
  {
    ScopedTimeZone zone("UTC");
    SystemTime t{2024, 2, 0, 29, 12, 0, 0, 0};
    // The third field of t, the weekday, is 0 although this date is a Thursday, so the conversion
    // must not depend on it.
    EXPECT_EQ(SystemTimeToTime64(t, 0), 1709208000);
    EXPECT_EQ(SystemTimeToText(Time64ToSystemTime(1709208000)), "2024-02-29 12:00:00");
    EXPECT_EQ(Time64ToSystemTime(1709208000).wDayOfWeek, 4);  // a Thursday
  }
  {
    // In a POSIX zone string the number is added to local time to get UTC, so EST5 lies five hours
    // behind: local 00:00:05 is 05:00:05 UTC, or 18005 seconds.
    ScopedTimeZone zone("EST5");
    SystemTime t{1970, 1, 0, 1, 0, 0, 5, 0};
    EXPECT_EQ(SystemTimeToTime64(t, 0), 5 * 3600 + 5);
  }
  // TZ has its old value again here, but the C library keeps the zone of the last block until it
  // is told to read TZ anew.
  tzset();
}

// The first three cases carry across minute, leap day and year. An all-zero date is a special
// case: the start time 09:09:09 is dropped and the seconds alone become the clock, 3725 = 1:02:05.
TEST(Times, AddSeconds) {
  struct Case {
    SystemTime start;
    int seconds;
    const char* text;
  } cases[] = {
      {{2024, 2, 0, 28, 23, 59, 30, 0}, 60, "2024-02-29 00:00:30"},
      {{2024, 2, 0, 28, 23, 59, 30, 0}, -31, "2024-02-28 23:58:59"},
      {{2023, 12, 0, 31, 23, 59, 59, 0}, 1, "2024-01-01 00:00:00"},
      {{0, 0, 0, 0, 9, 9, 9, 0}, 3725, "0000-00-00 01:02:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemTimeToText(AddSecondsToSystemTime(c.start, c.seconds)), c.text);
}

// The result is left + (value - min) * width / (max - min): 10 + 25 * 200 / 100 = 60. An empty
// value range gives 0 instead of dividing by zero.
TEST(Pixels, ValueToPixelX) {
  EXPECT_EQ(ValueToPixelX(0, 200, 50, 0, 100), 100);
  EXPECT_EQ(ValueToPixelX(10, 210, 25, 0, 100), 60);
  EXPECT_EQ(ValueToPixelX(0, 200, 50, 100, 100), 0);
  EXPECT_EQ(ValueToPixelX(0, 0, 50, 0, 100), 0);
}

TEST(TempFiles, CleaningNeverFollowsALinkOutOfTheFolder) {
  TempDir dir;
  std::string outside = dir.Write("outside/keep.txt", "precious");
  dir.Write("temp/a.tmp", "x");
  dir.Write("temp/sub/b.tmp", "x");
  dir.Write("temp/sub/deeper/c.tmp", "x");
  // Following this link would delete keep.txt, which lies outside the cleaned folder. The setup is
  // asserted because the count below includes both links.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "temp/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir / "temp/sub/linkfile").c_str()), 0);
  int count = CleanFolder(dir / "temp", 0);
  EXPECT_EQ(count, 5);  // three files and the two links themselves
  EXPECT_EQ(lunoq::test::ReadFileBytes(outside), "precious");
  EXPECT_TRUE(std::filesystem::exists(dir / "temp"));
  // The emptied subfolders are removed as well but do not add to the count; the top folder itself
  // stays.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "temp"));
  EXPECT_EQ(DeleteFolderFiles(dir / "missing", 0, nullptr), 0);
}

// A file expires once now reaches last access plus the age: 1000 + 60 = 1060 is expired, 1059 is
// not.
TEST(TempFiles, ExpiryByLastAccess) {
  struct stat st {};
  st.st_atime = 1000;
  EXPECT_TRUE(IsFileExpiredAt(st, 0, 1000));
  EXPECT_TRUE(IsFileExpiredAt(st, 60, 1060));
  EXPECT_FALSE(IsFileExpiredAt(st, 60, 1059));
  EXPECT_FALSE(IsFileExpiredAt(st, 0, 999));  // accessed in the future

  TempDir dir;
  dir.Write("f/new.tmp", "x");
  EXPECT_EQ(CleanFolder(dir / "f", 3600), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "f/new.tmp"));
}

TEST(TempFiles, NamesInTheTemporaryFolder) {
  ProgramFolders folders;
  CSetting::SetAdministratorProbe([] { return false; });
  // An instance left by an earlier test could still hold that test's folders, so it is dropped
  // before the temporary folder is asked for.
  CSetting::ReleaseInstance();
  std::string temp = CSetting::GetInstance()->GetTempDir();
  EXPECT_EQ(temp, folders.config + "Player/Temp/");

  std::string a = MakeTempFilePath("snap_", ".jpg");
  std::string b = MakeTempFilePath("snap_", ".jpg");
  EXPECT_NE(a, b);
  // The name is the 5-letter prefix, 32 generated characters and the 4-letter extension.
  EXPECT_EQ(a.size(), temp.size() + 5 + 32 + 4);
  EXPECT_EQ(a.compare(0, temp.size() + 5, temp + "snap_"), 0);

  std::string p1 = MakePreviewCachePath("/media/rec/a.dat", "preview", ".bmp");
  std::string p2 = MakePreviewCachePath("\\media\\rec\\a.dat", "preview", ".bmp");
  std::string p3 = MakePreviewCachePath("/media/rec/b.dat", "preview", ".bmp");
  // Slashes and backslashes must give the same cache name; the expected hash is that of the
  // backslash form.
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, p3);
  // MD5 of the UTF-16LE bytes of "\media\rec\a.dat" (checked with python3 hashlib).
  EXPECT_EQ(p1, temp + "preview/" + "6D7DA954BAE4A79BC9298ADBB7F97012.bmp") << p1;
  EXPECT_TRUE(std::filesystem::is_directory(temp + "preview"));
  // Names outside ASCII hash their UTF-16LE units too, so the cache files
  // of earlier runs are found again (also checked with python3 hashlib).
  EXPECT_EQ(MakePreviewCachePath("/media/M\u00fcller-\u65e5\u672c/a.dat", "preview", ".bmp"),
            temp + "preview/9B5C45FECFA91A370CB0E2115CD5B366.bmp");
  // This character lies above U+FFFF, so it is hashed as a surrogate pair of two UTF-16 units.
  EXPECT_EQ(MakePreviewCachePath("/m/\U0001F600.dat", "preview", ".bmp"),
            temp + "preview/6A7EFF38A7AC6C890016E2557DBA4481.bmp");

  folders.root.Write("home/.config/Player/Temp/x/old.tmp", "x");
  // The file was written just now and is still removed, so no minimum age applies. The count of 1
  // also shows that MakeTempFilePath only makes names and creates no files.
  EXPECT_EQ(CleanTempFolder(), 1);
  CSetting::ReleaseInstance();
  CSetting::SetAdministratorProbe(nullptr);
}

TEST(Processes, StartProgramRunsWithoutAShell) {
  TempDir dir;
  std::string target = dir / "made by M\u00fcller-\u65e5\u672c";  // the argument passes as its bytes
  EXPECT_FALSE(StartProgram(""));
  EXPECT_FALSE(StartProgram("/nonexistent/program"));
  // The quotes keep the path, which contains spaces, together as one argument.
  ASSERT_TRUE(StartProgram("/usr/bin/touch \"" + target + "\""));
  // The program runs on its own, so the test polls for its file for up to 500 * 10 ms, about five
  // seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(target));
  // Shell syntax is not interpreted.
  std::string injected = dir / "injected";
  // Without a shell, true simply receives the semicolon and the rest as arguments and ignores
  // them.
  StartProgram("/usr/bin/true ; /usr/bin/touch " + injected);
  // The pause gives a wrongly started touch time to create its file; checking at once could miss
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(injected));
}

TEST(Host, ComputerInfoText) {
  std::string host;
  std::list<std::string> addresses;
  // The lookup can fail on a machine whose own name does not resolve, so the details are checked
  // only when it returns 0.
  if (GetLocalHostAddresses(host, addresses) == 0) {
    EXPECT_FALSE(host.empty());
    for (const auto& a : addresses) EXPECT_NE(a.find('.'), std::string::npos);
  }
  std::string text = GetComputerInfoText();
  // The text must keep its fixed frame even if the lookup failed, and a second call must give the
  // same text.
  EXPECT_EQ(text.rfind("computer: Host ", 0), 0u);
  EXPECT_NE(text.find(",IP "), std::string::npos);
  EXPECT_EQ(GetComputerInfoText(), text);
}

}  // namespace
