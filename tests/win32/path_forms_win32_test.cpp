// The path terms against real C:\ paths: the canonical forms come from the
// file system, the rest from the text rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "picked_folder_check.h"
#include "platform/folder_probe.h"
#include "platform/os_string.h"
#include "platform/path_forms.h"
#include "platform/private_directory.h"
#include "support/win32_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Win32PathForms, WindowsFolderTakesItsCanonicalForms) {
  // Each way of writing the same folder: verbatim, plain, with a trailing
  // separator, with a lower-case drive letter.
  for (const wchar_t* given : {L"\\\\?\\C:\\windows", L"C:\\windows", L"C:\\windows\\", L"c:\\windows"}) {
    SCOPED_TRACE(fs::path(given).string());
    const auto full = platform::full_canonical_form(given);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    EXPECT_EQ(full->native(), L"\\\\?\\C:\\windows");
    const auto simplified = platform::simplified_canonical_form(given);
    ASSERT_TRUE(simplified.has_value());
    EXPECT_EQ(simplified->native(), L"C:\\windows");
  }
}

// The folder is made as Data and asked for as DATA. The file system finds it either way, so the
// case in the answer has to come from the stored entry and not from the text given.
TEST(Win32PathForms, NamesComeBackInTheirStoredCase) {
  const TempDir temp;
  fs::create_directory(temp / "Data");
  std::wstring written = (temp / "DATA").native();
  const auto simplified = platform::simplified_canonical_form(written);
  ASSERT_TRUE(simplified.has_value());
  EXPECT_EQ(simplified->filename().native(), L"Data");
  EXPECT_TRUE(platform::paths_equal(*simplified, temp / "Data"));
  // paths_equal minds case: these two open the same folder but are not equal to it.
  EXPECT_FALSE(platform::paths_equal(*simplified, temp / "DATA"));
}

// The canonical form is asked of an existing entry, so a name missing at the end and one missing
// on the way both fail.
TEST(Win32PathForms, MissingPathHasNoCanonicalForm) {
  const TempDir temp;
  EXPECT_FALSE(platform::full_canonical_form(temp / "missing").has_value());
  EXPECT_FALSE(platform::simplified_canonical_form(temp / "missing" / "deeper").has_value());
}

TEST(Win32PathForms, PathOverTheLengthLimitKeepsTheVerbatimPrefix) {
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine 8's GetFinalPathNameByHandleW fails with ERROR_MORE_DATA for every path over MAX_PATH";
  }
  const TempDir temp;
  // The verbatim prefix lifts the MAX_PATH limit for CreateDirectoryW; without it the loop below
  // could not get past about 248 characters.
  std::wstring deep = L"\\\\?\\" + temp.path().native();
  // Each turn adds 41 characters, a separator and 40 letters, so the final length lies between 301
  // and 341. That is clear of MAX_PATH (260), while each single name stays short enough for the
  // file system.
  while (deep.size() <= 300) {
    deep += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr)) << ::GetLastError();
  }
  const auto simplified = platform::simplified_canonical_form(deep);
  ASSERT_TRUE(simplified.has_value());
  // Without the prefix this path would be too long for ordinary calls, so the simplified form may
  // not drop it here.
  EXPECT_TRUE(simplified->native().starts_with(L"\\\\?\\C:\\")) << simplified->string();
  EXPECT_TRUE(platform::is_existing_directory(*simplified));
  // Removed here: the folder's own removal cannot reach so deep.
  for (; deep.size() > 4 + temp.path().native().size(); deep.resize(deep.rfind(L'\\'))) {
    ::RemoveDirectoryW(deep.c_str());
  }
}

// Each of the two questions answers false for the other kind and for a missing entry, so a false
// from one does not imply a true from the other.
TEST(Win32PathForms, DirectoriesAndFilesAreToldApart) {
  const TempDir temp;
  write_file(temp / "file.txt", "x");
  EXPECT_TRUE(platform::is_existing_directory(temp.path()));
  EXPECT_FALSE(platform::is_existing_file(temp.path()));
  EXPECT_TRUE(platform::is_existing_file(temp / "file.txt"));
  EXPECT_FALSE(platform::is_existing_directory(temp / "file.txt"));
  EXPECT_FALSE(platform::is_existing_file(temp / "missing"));
  EXPECT_FALSE(platform::is_existing_directory(temp / "missing"));
}

TEST(Win32PathForms, PrivateDirectoriesAreCreatedWithTheirParents) {
  const TempDir temp;
  const fs::path deep = temp / "a" / "b" / "c";
  ASSERT_TRUE(platform::create_private_directories(deep).has_value());
  EXPECT_TRUE(platform::is_existing_directory(deep));
  EXPECT_TRUE(platform::create_private_directories(deep).has_value());  // already there
  write_file(temp / "file", "x");
  // An existing directory is a success, but a file under that name is an error, as nothing could
  // be created below it.
  const auto on_a_file = platform::create_private_directories(temp / "file");
  ASSERT_FALSE(on_a_file.has_value());
  EXPECT_EQ(on_a_file.error(), std::errc::not_a_directory);
}

TEST(Win32FolderProbe, OrdinaryFolderIsNoReparsePointAndMayBeWritten) {
  const TempDir temp;
  const auto link = platform::is_link_entry(temp.path());
  ASSERT_TRUE(link.has_value());
  EXPECT_FALSE(*link);
  // is_link_entry keeps "no link" apart from "cannot tell": a missing entry is an error and not
  // false. may_list_and_create, below, answers a plain false for it.
  EXPECT_FALSE(platform::is_link_entry(temp / "missing").has_value());
  EXPECT_TRUE(platform::may_list_and_create(temp.path()));
  EXPECT_FALSE(platform::may_list_and_create(temp / "missing"));
}

TEST(Win32FolderProbe, SymbolicLinkIsAReparsePoint) {
  const TempDir temp;
  fs::create_directory(temp / "target");
  // Wine 8 answers success and makes nothing; Windows wants a privilege or
  // developer mode.
  if (!::CreateSymbolicLinkW((temp / "link").c_str(), (temp / "target").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW((temp / "link").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic link here";
  }
  const auto link = platform::is_link_entry(temp / "link");
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(*link);
  // The link itself is refused, although its target is an ordinary folder.
  EXPECT_EQ(check_picked_path(temp / "link").status, PickerStatus::Denied);
  EXPECT_EQ(check_picked_path(temp / "link" / "below").status, PickerStatus::Denied);
}

TEST(Win32PickedFolder, OrdinaryFolderIsSelectedInItsPlainStoredForm) {
  const TempDir temp;
  fs::create_directory(temp / "Chosen");
  const PickerReply reply = check_picked_path(temp / "CHOSEN");
  ASSERT_EQ(reply.status, PickerStatus::Selected);
  // The reply holds text, so it is turned back into a path before the comparison. The expected
  // name has the stored case, not the one that was asked for.
  EXPECT_EQ(platform::path_from_os_string(reply.path), temp / "Chosen");
  EXPECT_FALSE(reply.path.starts_with("\\\\?\\"));
}

// The separator belongs to the root and must survive: "C:" alone means the current directory on
// that drive.
TEST(Win32PickedFolder, DriveRootIsTestedLikeAnyFolder) {
  const PickerReply reply = check_picked_path(L"C:\\");
  ASSERT_EQ(reply.status, PickerStatus::Selected);
  EXPECT_EQ(reply.path, "C:\\");
}

TEST(Win32PickedFolder, FileAndMissingFolderAreDenied) {
  const TempDir temp;
  write_file(temp / "file.txt", "x");
  EXPECT_EQ(check_picked_path(temp / "file.txt").status, PickerStatus::Denied);
  EXPECT_EQ(check_picked_path(temp / "missing").status, PickerStatus::Denied);
}

TEST(Win32PickedFolder, NameWithAnUnpairedSurrogateIsAnError) {
  const TempDir temp;
  // 0xD800 is the first half of a surrogate pair with no second half, so the name is not valid
  // UTF-16 and has no valid UTF-8 form.
  const fs::path odd = temp.path() / std::wstring{L'x', static_cast<wchar_t>(0xD800)};
  if (!::CreateDirectoryW(odd.c_str(), nullptr)) {
    GTEST_SKIP() << "this file system keeps no unpaired surrogate in a name (" << ::GetLastError() << ")";
  }
  // The folder exists, so this is no refusal: a name that cannot be handed back is reported as
  // Error, while files, links and missing folders are Denied.
  EXPECT_EQ(check_picked_path(odd).status, PickerStatus::Error);
}

}  // namespace
