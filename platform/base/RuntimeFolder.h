#pragma once
// The toolkit looks at its runtime folder ($XDG_RUNTIME_DIR) whenever its GUI object is made: it
// checks there for the file flatpak-info, the mark of a sandbox. Where the variable is unset (a
// cron job, su, a service without RuntimeDirectory=, a container) it warns on every start and
// makes /tmp/runtime-USER, which stays behind. A folder of the program's own, private as the
// toolkit requires and removed at the end, answers that look-up instead.

#include <filesystem>

namespace vx {

class TRuntimeFolder {
 public:
  // Makes TMPDIR/velmorixhc2-runtime-XXXXXX (mode 0700) and points XDG_RUNTIME_DIR at it when
  // the variable is unset or empty; otherwise leaves everything as it is.
  TRuntimeFolder();
  ~TRuntimeFolder();
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

 private:
  std::filesystem::path made_;  // empty when the variable was set
};

}  // namespace vx
