/*
 * Answers questions about paths in two ways: the file checks and canonical forms ask the file
 * system and follow links, while comparison, prefix and parent work on the text alone. The textual
 * ones share components(), which drops repeated and trailing slashes but keeps "." and ".." as
 * names, so two spellings of one file can compare unequal.
 */
#include "platform/path_forms.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The root ("/", however many slashes) and then each name, as views into the
// path's bytes.
std::vector<std::string_view> components(std::string_view path) {
  // "//a//b/" gives "/", "a", "b", and an empty path gives no parts. The views are valid only
  // while the path's string lives.
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.push_back(path.substr(0, 1));
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t start = path.find_first_not_of('/', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    at = end;
  }
  return parts;
}

std::optional<struct stat> status_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) { return path.native().starts_with('/'); }

bool is_existing_directory(const std::filesystem::path& path) {
  const auto status = status_of(path);
  return status && S_ISDIR(status->st_mode);
}

bool is_existing_file(const std::filesystem::path& path) {
  const auto status = status_of(path);
  return status && S_ISREG(status->st_mode);
}

std::expected<std::filesystem::path, std::error_code> full_canonical_form(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free deleter. It
  // fails when a component does not exist.
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(std::error_code(errno, std::system_category()));
  return std::filesystem::path(resolved.get());
}

std::expected<std::filesystem::path, std::error_code> simplified_canonical_form(const std::filesystem::path& path) {
  return full_canonical_form(path);
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  const auto whole = components(path.native());
  const auto head = components(base.native());
  // Whole names are compared, so "/ab" does not start with "/a"; an empty base matches every path.
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  const auto parts = components(text);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  // A single relative name has the empty path as its parent, while the root and the empty path
  // have none.
  if (parts.size() == 1) return std::filesystem::path();
  const std::string_view previous = parts[parts.size() - 2];
  // Cuts the text right after the previous part: "/a//b/" gives "/a", and "/a" gives "/".
  return std::filesystem::path(text.substr(0, static_cast<std::size_t>(previous.data() + previous.size() - text.data())));
}

}  // namespace platform
