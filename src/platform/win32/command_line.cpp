#include "platform/win32/command_line.h"

#include <windows.h>

#include <algorithm>

namespace platform::win32 {
namespace {

void append_quoted(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');  // before the closing quote
  line += L'"';
}

std::wstring_view name_of(std::wstring_view entry) {
  // "=C:=C:\dir" entries keep the current folder of each drive: the name
  // starts after their leading '='.
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

std::vector<std::wstring> entries_of(std::wstring_view block) {
  std::vector<std::wstring> entries;
  while (!block.empty() && block.front() != L'\0') {
    const std::size_t end = block.find(L'\0');
    entries.emplace_back(block.substr(0, end));
    block.remove_prefix(end == std::wstring_view::npos ? block.size() : end + 1);
  }
  return entries;
}

}  // namespace

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  // The program's own name ends at its closing quote: backslashes in it are
  // always literal, and a Windows path holds no quote.
  std::wstring line = L"\"";
  line += program;
  line += L'"';
  for (const std::wstring& argument : arguments) {
    line += L' ';
    append_quoted(line, argument);
  }
  return line;
}

std::wstring environment_block(std::wstring_view current, const std::vector<WideEnvironmentChange>& changes) {
  std::vector<std::wstring> entries = entries_of(current);
  for (const WideEnvironmentChange& change : changes) {
    std::erase_if(entries,
                  [&](const std::wstring& entry) { return compare_names(name_of(entry), change.name) == CSTR_EQUAL; });
    if (change.value) entries.push_back(change.name + L'=' + *change.value);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty block still needs its two zeros.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace platform::win32
