/*
 * Turns the running process into the window program, which it looks for from this executable's
 * real location, not the working folder.
 */
#include "app/WindowProgram.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vx {

const char* ExecWindowProgram(char** argv) {
  std::error_code error;
  // With the error code a failed read becomes a text for the caller; the overload without it would
  // throw.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "the program's own folder is unknown (no /proc)";
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / "velmorixhc2-window", folder / VX_WINDOW_PROGRAM_INSTALLED}) {
    // execv returns only when it failed: then the next place.
    if (::access(candidate.c_str(), X_OK) == 0) ::execv(candidate.c_str(), argv);
  }
  return "the window program velmorixhc2-window is missing; reinstall the package";
}

}  // namespace vx
