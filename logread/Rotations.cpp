/*
 * Lists a log file together with its rotations by scanning the file's directory for names that
 * begin with its own. Each match becomes a tuple of group, order and path, so a plain sort of the
 * tuples yields the reading order. Names with another kind of tail are passed over.
 */
#include "logread/Rotations.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <tuple>

namespace vx::logread {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::filesystem::path> FindRotations(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  const std::string base = file.filename().string();
  // (group, order, path): dated by date, numbered by falling number, the file itself last.
  std::vector<std::tuple<int, int64_t, std::filesystem::path>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (name.size() < base.size() || name.compare(0, base.size(), base) != 0) continue;
    std::string_view rest = std::string_view(name).substr(base.size());
    if (rest.size() >= 3 && rest.substr(rest.size() - 3) == ".gz") rest.remove_suffix(3);
    if (rest.empty()) {
      // For the log app.log, app.log.gz gets order 0 and app.log order 1, so the compressed one
      // sorts first.
      found.emplace_back(2, name.size() == base.size() ? 1 : 0, entry.path());
    } else if (rest.front() == '.' && AllDigits(rest.substr(1)) && rest.size() <= 10) {
      // At most nine digits pass the size test, so stoll cannot overflow; negated, .12 sorts
      // before .2.
      found.emplace_back(1, -std::stoll(std::string(rest.substr(1))), entry.path());
    } else if (rest.front() == '-' && rest.size() == 9 && AllDigits(rest.substr(1))) {
      found.emplace_back(0, std::stoll(std::string(rest.substr(1))), entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> files;
  for (auto& f : found) files.push_back(std::move(std::get<2>(f)));
  return files;
}

}  // namespace vx::logread
