/*
 * made_ records whether this object set XDG_RUNTIME_DIR: the constructor fills it once mkdtemp has
 * succeeded, and Release undoes folder and variable on the strength of it.
 */
#include "platform/base/RuntimeFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace vx {

TRuntimeFolder::TRuntimeFolder() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && *set != '\0') return;
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string folder = (base / "velmorixhc2-runtime-XXXXXX").string();
  // mkdtemp makes it 0700. Without it the toolkit's own fallback (and its warning) stands.
  if (::mkdtemp(folder.data()) == nullptr) return;
  made_ = folder;
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

TRuntimeFolder::~TRuntimeFolder() {
  Release();
}

void TRuntimeFolder::Release() {
  // Also ends the destructor's call after an explicit Release, and leaves a variable the user had
  // set alone.
  if (made_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(made_, ignored);
  made_.clear();
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace vx
