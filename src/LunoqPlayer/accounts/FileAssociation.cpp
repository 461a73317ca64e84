/*
 * Writes, checks and removes the files that make this program the default for a recording
 * extension. The public methods look the extension up in the format catalog, then build a desktop
 * entry, for some types a MIME package, and a line in mimeapps.list. Registering and checking
 * build the Exec text with the same helper, so that an entry can be recognised as ours later.
 * Removal depends on that check. The database tools run after the files have changed, and their
 * failure is logged without altering the result.
 */
#include "LunoqPlayer/accounts/FileAssociation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "helper/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

extern char** environ;

namespace {

constexpr const char* kDefaultApplications = "Default Applications";
constexpr const char* kDesktopSection = "Desktop Entry";
constexpr size_t kMaxRelateListChars = 259;

// A ProgID becomes a file name: letters, digits, ".", "-" and "_" only.
bool IsSafeProgId(const std::string& progId) {
  // With no slash allowed and no leading dot, the name cannot leave its folder or become a hidden
  // file.
  if (progId.empty() || progId.size() > 64 || progId[0] == '.') return false;
  for (char c : progId) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The Exec value of our desktop entry: the program quoted as the
// desktop-entry rules ask, then the file argument.
bool MakeExecLine(const std::string& program, std::string* exec) {
  // A relative program path is refused, since the entry may be started from any folder.
  if (program.empty() || program[0] != '/') return false;
  std::string quoted = "\"";
  for (char c : program) {
    // A line break in the path would end the Exec line early, so control characters refuse the
    // whole path.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    // A percent sign starts a field code in Exec, as in %f, so a literal one is doubled.
    if (c == '%') quoted += '%';
  }
  quoted += "\" %f";
  // The key-file layer escapes backslashes once more.
  std::string out;
  // For /opt/a$b the first pass gives /opt/a\$b and this one /opt/a\\$b, inside the quotes.
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  *exec = out;
  return true;
}

// Relies on DataHome being non-empty and ending in a slash. Callers check for an empty one first,
// otherwise the path would be relative to the current folder.
std::string DesktopPath(const std::string& progId) {
  return CFileAssociations::DataHome() + "applications/" + progId + ".desktop";
}

std::string PackagePath(const std::string& progId) {
  return CFileAssociations::DataHome() + "mime/packages/" + progId + ".xml";
}

// Desktop entries, MIME packages and mimeapps.list are public descriptions.
constexpr unsigned kPublicFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

// The outcome of creating the folders is not looked at; the result reported is that of the write.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  lunoq::CreateParentFolders(path, kFolderMode);
  return lunoq::WriteFileAtomically(path, text, kPublicFileMode, lunoq::FileModeRule::kAlways);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that is already gone counts as removed and is not logged.
void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    GetLogFile()->WriteLog(kLogError, "CFileAssociations: %s not removed: %s", path.c_str(), std::strerror(errno));
}

// The first entry of a mimeapps.list value ("a.desktop;b.desktop;").
std::string FirstEntry(const std::string& value) {
  size_t semi = value.find(';');
  return semi == std::string::npos ? value : value.substr(0, semi);
}

std::string FindInPath(const char* tool) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    // An empty PATH element, as in "/bin::/usr/bin", is skipped; without the first test it would
    // be tried as "/" plus the tool name.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs a tool with one folder argument, output discarded; no shell.
void RunTool(const char* tool, const std::string& folder) {
  std::string exe = FindInPath(tool);
  // The database tools are optional, so a missing one is passed over without a log line.
  if (exe.empty()) return;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = tool;
  char* argv[] = {arg0.data(), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, which is why rc goes to
  // strerror below.
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    GetLogFile()->WriteLog(kLogError, "CFileAssociations: %s not started: %s", exe.c_str(), std::strerror(rc));
    return;
  }
  int status = 0;
  // Waits for the tool to end, so the caller blocks meanwhile and no zombie process remains. A
  // signal that interrupts the wait only restarts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    GetLogFile()->WriteLog(kLogError, "CFileAssociations: %s %s failed (status %d)", exe.c_str(), folder.c_str(),
                           status);
}

}  // namespace

CFileAssociations::CFileAssociations(std::string program, IAccountSettings* settings)
    : m_szExePath(std::move(program)), m_pSettings(settings) {}

// A relative XDG_DATA_HOME is ignored and HOME is used instead: /home/u gives
// /home/u/.local/share/. The result ends in a slash, or is empty when neither variable helps, and
// callers must test for that.
std::string CFileAssociations::DataHome() {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string CFileAssociations::MimeAppsListPath() {
  std::string config = lunoq::UserConfigDir();
  return config.empty() ? std::string() : config + "mimeapps.list";
}

std::string CFileAssociations::MakeProgId(const std::string& extension) { return "Lunoq" + extension; }

std::string CFileAssociations::MakeLegacyProgId(const std::string& extension) { return "LunoqPlayer" + extension; }

// A format that the catalog knows but does not mark as associable gives null too, so callers need
// just this one test.
const RecordingFileType* CFileAssociations::FindRecordingType(const std::string& extension) {
  const RecordingFileType* type = lunoq::FindRecordingFormat(extension);
  return type && type->Has(lunoq::kFormatAssociable) ? type : nullptr;
}

bool CFileAssociations::RegisterFileTypeKeys(const std::string& extension, const std::string& program,
                                             const std::string& progId, const std::string& /*icon*/,
                                             const std::string& description) {
  const RecordingFileType* type = FindRecordingType(extension);
  const std::string& id = progId;
  std::string exec;
  // Everything that can be refused is tested before the first write, so a refusal leaves no files
  // behind.
  if (!type || !IsSafeProgId(id) || !MakeExecLine(program, &exec) || DataHome().empty() || MimeAppsListPath().empty()) {
    GetLogFile()->WriteLog(kLogError,
                           "CFileAssociations::RegisterFileTypeKeys: extension \"%s\", ProgID \"%s\" or "
                           "program refused",
                           extension.c_str(), id.c_str());
    return false;
  }
  // The description is a display name: one line of text.
  std::string name;
  // A line break here would start a new key in the desktop entry. The unsigned cast keeps UTF-8
  // bytes from 0x80 up, which would look negative as a signed char.
  for (char c : description) name += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;

  bool ok = true;
  // Types without this flag rely on a MIME type the desktop already has, so no package is written
  // for them.
  if (type->Has(lunoq::kFormatOwnMimeType)) {
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        std::string(type->mimeType) +
        "\">\n"
        "    <comment>" +
        id +
        "</comment>\n"
        "    <glob pattern=\"*" +
        std::string(type->extension) +
        "\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    ok = WriteWholeFile(PackagePath(id), package) && ok;
  }
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                      "\nIcon=video-x-generic\nMimeType=" + type->mimeType + ";\nNoDisplay=true\nTerminal=false\n";
  // The write stands before "&& ok" so that it runs even when the package failed; in the other
  // order it would be skipped.
  ok = WriteWholeFile(DesktopPath(id), entry) && ok;
  // The default changes only to an entry that was written: a failed write
  // leaves the user's current default (perhaps another program's) alone.
  if (ok) {
    lunoq::CreateParentFolders(MimeAppsListPath(), kFolderMode);
    ok = lunoq::profile::WriteString(kDefaultApplications, type->mimeType, (id + ".desktop").c_str(),
                                     MimeAppsListPath());
  }
  if (!ok)
    GetLogFile()->WriteLog(kLogError, "CFileAssociations::RegisterFileTypeKeys: %s not fully written", id.c_str());
  return ok;
}

bool CFileAssociations::WriteFileTypeRegistration(const std::string& extension, const std::string& program,
                                                  const std::string& progId, const std::string& icon,
                                                  const std::string& description) {
  bool ok = RegisterFileTypeKeys(extension, program, progId, icon, description);
  // The databases are rebuilt from the files just written, so the refresh has to come last and is
  // skipped after a failure.
  if (ok) NotifyAssociationsChanged();
  return ok;
}

// Unregister relies on this test before it deletes anything, so each missing or different part
// must answer false. A moved program also fails it, because its Exec text differs.
bool CFileAssociations::IsFileTypeRegistration(const std::string& extension, const std::string& progId,
                                               const std::string& program) {
  const RecordingFileType* type = FindRecordingType(extension);
  const std::string& id = progId;
  std::string exec;
  if (!type || !IsSafeProgId(id) || !MakeExecLine(program, &exec) || MimeAppsListPath().empty() || DataHome().empty())
    return false;
  // The value may list several entries in order of preference, and only the first counts:
  // "a.desktop;b.desktop;" is tested as a.desktop.
  std::string current =
      FirstEntry(lunoq::profile::GetString(kDefaultApplications, type->mimeType, "", MimeAppsListPath()));
  if (!lunoq::EqualsNoCase(current, id + ".desktop")) return false;
  if (type->Has(lunoq::kFormatOwnMimeType) && !FileExists(PackagePath(id))) return false;
  std::string desktop = DesktopPath(id);
  if (!FileExists(desktop)) return false;
  // Both sides are in the escaped form that MakeExecLine produces, so a change to its quoting
  // makes entries written earlier count as foreign.
  return lunoq::profile::GetString(kDesktopSection, "Exec", "", desktop) == exec;
}

void CFileAssociations::NotifyAssociationsChanged() {
  std::string data = DataHome();
  if (data.empty()) return;
  RunTool("update-mime-database", data + "mime");
  RunTool("update-desktop-database", data + "applications");
}

bool CFileAssociations::Unregister(const std::string& extension, const std::string& progId) {
  // Another program's association is never touched.
  if (!IsFileTypeRegistration(extension, progId, m_szExePath)) return false;
  // Cannot be null here, since the check above already found the type.
  const RecordingFileType* type = FindRecordingType(extension);
  const std::string& id = progId;
  lunoq::profile::WriteString(kDefaultApplications, type->mimeType, nullptr, MimeAppsListPath());
  RemoveFile(DesktopPath(id));
  if (type->Has(lunoq::kFormatOwnMimeType)) RemoveFile(PackagePath(id));
  NotifyAssociationsChanged();
  return true;
}

// With flag 0 the older ProgID is not used. Otherwise its files go only after the new registration
// has succeeded, so a failure leaves the old ones in place.
bool CFileAssociations::SetFileAssociation(const std::string& extension, const std::string& progId,
                                           const std::string& olderProgId, int flag) {
  if (!flag) return Unregister(extension, progId);
  bool ok = RegisterFileTypeKeys(extension, m_szExePath, progId, m_szExePath + ",0", progId);
  // Equal ProgIDs must be excluded, or the files just written would be deleted. An empty older
  // ProgID fails the name test and is skipped.
  if (ok && IsSafeProgId(olderProgId) && olderProgId != progId) {
    RemoveFile(DesktopPath(olderProgId));
    // Tried for types without a package as well, because RemoveFile accepts a missing file.
    RemoveFile(PackagePath(olderProgId));
  }
  if (ok) NotifyAssociationsChanged();
  return ok;
}

bool CFileAssociations::RegisterFileType(const std::string& extension, int flag) {
  const RecordingFileType* type = FindRecordingType(extension);
  if (!type) {
    GetLogFile()->WriteLog(kLogError, "CFileAssociations::RegisterFileType: \"%s\" is no recording type",
                           extension.c_str());
    return false;
  }
  // The catalog's spelling replaces the caller's, so ".DAT" and ".dat" both lead to Lunoq.dat and
  // not to two sets of files.
  const std::string ext = type->extension;
  std::string progId = MakeProgId(ext);
  if (!flag) return Unregister(ext, progId);
  return WriteFileTypeRegistration(ext, m_szExePath, progId, m_szExePath + ",0", progId);
}

bool CFileAssociations::IsFileTypeAssociated(const std::string& extension) {
  const RecordingFileType* type = FindRecordingType(extension);
  if (!type) return false;
  const std::string ext = type->extension;
  return IsFileTypeRegistration(ext, MakeProgId(ext), m_szExePath);
}

void CFileAssociations::LoadRelateFileList() {
  if (!m_pSettings) return;
  const std::string whole = m_pSettings->GetRelateFileList();
  // Counted in characters, not bytes, so the cut does not split a UTF-8 sequence. An extension cut
  // short at the limit is looked up as it then stands.
  const std::string list(lunoq::Utf8FirstChars(whole, kMaxRelateListChars));
  if (list.empty()) return;
  size_t start = 0;
  // For ".dat;.264;" the pieces start at 0, 5 and 10; the last is empty and start becomes 11, past
  // the size of 10, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string piece = list.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;  // two separators in a row, or one at the end
    const RecordingFileType* type = FindRecordingType(piece);
    if (!type) {
      GetLogFile()->WriteLog(kLogError, "CFileAssociations::LoadRelateFileList: \"%s\" refused", piece.c_str());
      continue;
    }
    const std::string ext = type->extension;
    // A failure is logged further down and does not stop the remaining extensions. Each success
    // refreshes the databases again.
    SetFileAssociation(ext, MakeProgId(ext), MakeLegacyProgId(ext), 1);
  }
  // Reached even when pieces were refused or failed, so the list is worked through once and not
  // tried again.
  m_pSettings->DeleteRelateFileList();
}
