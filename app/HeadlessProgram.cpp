#include "app/HeadlessProgram.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vx {

void ExecHeadlessProgram(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / "velmorixhc2-headless", folder / VX_HEADLESS_INSTALLED}) {
    // execv returns only when it failed: then the next place, then this process.
    if (::access(candidate.c_str(), X_OK) == 0) ::execv(candidate.c_str(), argv);
  }
}

}  // namespace vx
