#include "alarms/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>

namespace vx {
namespace {

// Reads a small /proc file whole; /proc files have no size to ask for.
std::string ReadSmallFile(const std::string& path, size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 4096> buffer{};
  while (text.size() < most) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

template <typename T>
bool ReadField(std::string_view field, T& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

// "pid (comm) state ppid pgrp session ... starttime ...": the name may hold spaces and
// parentheses, so the fields are counted from its last ')'.
bool ParseStat(std::string_view stat, TProcessEntry& entry) {
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = stat.substr(close + 1);
  std::vector<std::string_view> fields;  // from the state on: field 3 of proc(5) is fields[0]
  while (!rest.empty() && fields.size() < 20) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest = rest.substr(start);
    const size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (fields.size() < 20) return false;
  entry.Zombie = fields[0] == "Z" || fields[0] == "X";
  return ReadField(fields[1], entry.Parent) && ReadField(fields[3], entry.Session) &&
         ReadField(fields[19], entry.Start);
}

}  // namespace

std::vector<TProcessEntry> ReadProcessTable() {
  std::vector<TProcessEntry> table;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return table;
  while (const dirent* item = ::readdir(dir.get())) {
    TProcessEntry entry;
    if (!ReadField(std::string_view(item->d_name), entry.Pid) || entry.Pid <= 0) continue;
    const std::string stat = ReadSmallFile("/proc/" + std::string(item->d_name) + "/stat", 4096);
    if (ParseStat(stat, entry)) table.push_back(entry);
  }
  return table;
}

std::optional<bool> StartedWithEnvironment(pid_t pid, const std::vector<std::string>& entries) {
  // Environments past 1 MiB are not read to their end; a hook's variables come first only if
  // the hook put them there, so a longer one may be missed: it is then left alone.
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
  if (text.empty()) return std::nullopt;
  std::vector<std::string_view> held;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    held.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return std::all_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return std::find(held.begin(), held.end(), entry) != held.end();
  });
}

}  // namespace vx
