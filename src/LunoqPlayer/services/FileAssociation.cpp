/*
 * Registers recording extensions in a per-user store that stands in for registry keys. An
 * extension's key names a ProgID, and keys below that ProgID hold the icon and the open command.
 * Writing and checking build the command with the same function, so a registration just written
 * compares equal. Store access goes through the path from FileTypeStorePath, and an empty path
 * makes reads give empty text, writes fail and deletes do nothing.
 */
#include "FileAssociation.h"

#include <algorithm>
#include <cwctype>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

namespace {

constexpr const char* kValueName = "Default";
constexpr unsigned kStoreMode = 0600;

const wchar_t* const kRecordingExtensions[] = {L".avi", L".mp4", L".flv", L".dat",
                                               L".264", L".h264", L".grec"};

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool WriteKey(const std::wstring& keyPath, const std::wstring& value) {
  std::string store = FileTypeStorePath();
  if (store.empty()) return false;
  // The folder must exist before the store can be created in it on the first write.
  CreateDirectoryTree(lunoq::FolderPart(store).c_str());
  // Enclosing quotes keep the value's own quotes (an open command starts and ends with one).
  std::string quoted(1, '"');
  quoted += lunoq::WideToUtf8(value);
  quoted += '"';
  return lunoq::profile::WriteString(lunoq::WideToUtf8(keyPath).c_str(), kValueName,
                                     quoted.c_str(), store, kStoreMode);
}

}  // namespace

std::string FileTypeStorePath() {
  std::string dir = lunoq::UserConfigDir();
  if (dir.empty()) return {};
  return dir + "Lunoq/FileTypes.ini";
}

bool IsRecordingExtension(const std::wstring& extension) {
  std::wstring lower = Lower(extension);
  // The leading dot is part of the match: ".AVI" is accepted, "avi" is not.
  return std::any_of(std::begin(kRecordingExtensions), std::end(kRecordingExtensions),
                     [&](const wchar_t* e) { return lower == e; });
}

std::wstring MakeProgId(const std::wstring& extension) { return L"Lunoq" + extension; }

std::wstring MakeLegacyProgId(const std::wstring& extension) { return L"LunoqPlayer" + extension; }

std::wstring MakeOpenCommand(const std::wstring& programPath) {
  return L"\"" + programPath + L"\" \"%1\"";
}

std::wstring ReadFileTypeKey(const std::wstring& keyPath) {
  std::string store = FileTypeStorePath();
  if (store.empty()) return {};
  return lunoq::Utf8ToWide(
      lunoq::profile::GetString(lunoq::WideToUtf8(keyPath), kValueName, "", store));
}

bool IsFileTypeRegistration(const std::wstring& extension, const std::wstring& progId,
                            const std::wstring& programPath) {
  if (extension.empty() || progId.empty()) return false;
  // A missing key reads as empty text, which cannot equal the ProgID, already known to be
  // non-empty.
  if (Lower(ReadFileTypeKey(extension)) != Lower(progId)) return false;
  std::wstring command = ReadFileTypeKey(progId + L"\\Shell\\Open\\Command");
  // The path is part of the comparison, so a program that has moved counts as not registered.
  return Lower(command) == Lower(MakeOpenCommand(programPath));
}

bool WriteFileTypeRegistration(const std::wstring& extension, const std::wstring& programPath,
                               const std::wstring& progId, const std::wstring& icon,
                               const std::wstring& description) {
  // Checked before the first write, so a refused extension leaves the store untouched.
  if (!IsRecordingExtension(extension)) {
    GetLogFile()->WriteLog(kLogError, "WriteFileTypeRegistration: refused extension %s",
                           lunoq::WideToUtf8(extension).c_str());
    return false;
  }
  bool ok = WriteKey(extension, progId);
  // WriteKey stands left of &&, so the remaining keys are still tried after one fails. Keys
  // already written stay, even when the result is false.
  ok = WriteKey(progId, description) && ok;
  ok = WriteKey(progId + L"\\DefaultIcon", icon) && ok;
  ok = WriteKey(progId + L"\\Shell", L"Open") && ok;
  ok = WriteKey(progId + L"\\Shell\\Open\\Command", MakeOpenCommand(programPath)) && ok;
  return ok;
}

void DeleteFileTypeKey(const std::wstring& keyPath) {
  std::string store = FileTypeStorePath();
  if (store.empty() || keyPath.empty()) return;
  std::string key = lunoq::WideToUtf8(keyPath);
  // The closing backslash keeps neighbours out: deleting "Lunoq.avi" also takes "Lunoq.avi\Shell",
  // but not "Lunoq.avi2".
  std::string prefix = key + "\\";
  for (const std::string& section : lunoq::profile::SectionNames(store)) {
    bool below = section.size() > prefix.size() &&
                 lunoq::EqualsNoCase(std::string_view(section).substr(0, prefix.size()), prefix);
    if (lunoq::EqualsNoCase(section, key) || below) {
      // With neither an entry name nor a value, the call concerns the whole section.
      lunoq::profile::WriteString(section.c_str(), nullptr, nullptr, store, kStoreMode);
    }
  }
}
