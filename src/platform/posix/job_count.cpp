#include "platform/posix/job_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <iterator>
#include <optional>
#include <queue>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct ProcessEntry {
  int parent = 0;
  bool live = false;
};

// Plain reads: a process that ends while its /proc files are read makes the
// read fail (ESRCH), which a stream would turn into an exception.
std::optional<std::string> read_text(const fs::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

// Iterates without the throwing increment: /proc entries vanish as processes end.
template <typename Visit>
void for_each_entry(const fs::path& directory, std::error_code& error, Visit visit) {
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) visit(*it);
}

std::optional<int> parse_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields after the command name, which may itself hold spaces and
// parentheses, start after its last ')': state (3), parent (4), ...,
// threads (20).
std::optional<ProcessEntry> read_stat(const fs::path& proc, int pid) {
  const auto text = read_text(proc / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 1));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
  if (values.size() < 18 || values[0].size() != 1) return std::nullopt;
  const auto parent = parse_number(values[1]);
  const auto threads = parse_number(values[17]);
  if (!parent || !threads) return std::nullopt;
  const char state = values[0][0];
  const bool ended = state == 'X' || (state == 'Z' && *threads <= 1);
  return ProcessEntry{*parent, !ended};
}

// The children of every task of pid, or nullopt when the kernel keeps no
// children files.
std::optional<std::vector<int>> children_of(const fs::path& proc, int pid) {
  std::error_code error;
  std::vector<int> children;
  bool any_file = false;
  for_each_entry(proc / std::to_string(pid) / "task", error, [&](const fs::directory_entry& task) {
    const auto text = read_text(task.path() / "children");
    if (!text) return;
    any_file = true;
    std::istringstream list(*text);
    for (int child; list >> child;) children.push_back(child);
  });
  if (!any_file) return std::nullopt;
  return children;
}

std::optional<std::uint32_t> count_through_children(const fs::path& proc, int root) {
  if (!children_of(proc, root)) return std::nullopt;
  std::uint32_t live = 0;
  std::unordered_set<int> seen{root};
  std::queue<int> pending;
  pending.push(root);
  while (!pending.empty()) {
    const int pid = pending.front();
    pending.pop();
    for (const int child : children_of(proc, pid).value_or(std::vector<int>{})) {
      if (!seen.insert(child).second) continue;
      const auto entry = read_stat(proc, child);
      if (!entry) continue;  // ended meanwhile
      if (entry->live) ++live;
      pending.push(child);
    }
  }
  return live;
}

bool descends_from(const std::unordered_map<int, ProcessEntry>& table, int pid, int root) {
  // Bounded by the table's size: a parent loop cannot form, but a torn read
  // of changing entries must not spin.
  for (std::size_t step = 0; step <= table.size(); ++step) {
    const auto entry = table.find(pid);
    if (entry == table.end()) return false;
    if (entry->second.parent == root) return true;
    pid = entry->second.parent;
  }
  return false;
}

std::expected<std::uint32_t, std::error_code> count_by_full_scan(const fs::path& proc, int root) {
  std::error_code error;
  std::unordered_map<int, ProcessEntry> table;
  for_each_entry(proc, error, [&](const fs::directory_entry& item) {
    const auto pid = parse_number(item.path().filename().native());
    if (!pid) return;
    if (auto entry = read_stat(proc, *pid)) table.emplace(*pid, *entry);
  });
  if (error) return std::unexpected(error);
  std::uint32_t live = 0;
  for (const auto& [pid, entry] : table) {
    if (entry.live && pid != root && descends_from(table, pid, root)) ++live;
  }
  return live;
}

}  // namespace

std::expected<std::uint32_t, std::error_code> count_descendants(const std::filesystem::path& proc, int root) {
  const auto fast = count_through_children(proc, root);
  if (fast && *fast > 0) return *fast;
  return count_by_full_scan(proc, root);
}

}  // namespace platform
