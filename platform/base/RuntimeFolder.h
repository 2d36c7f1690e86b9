#pragma once
// The toolkit looks at its runtime folder ($XDG_RUNTIME_DIR) while its application object is
// made: it checks there for the file flatpak-info, the mark of a sandbox, and asks for the folder
// no more afterwards. Where the variable is unset (a cron job, su, a service without
// RuntimeDirectory=, a container) it warns on every start and makes /tmp/runtime-USER, which
// stays behind. A private folder of the program's own answers that look-up instead, from just
// before the application object is made until just after.

#include <filesystem>

namespace vx {

class TRuntimeFolder {
 public:
  // Makes TMPDIR/velmorixhc2-runtime-XXXXXX (mode 0700) and points XDG_RUNTIME_DIR at it when
  // the variable is unset or empty; otherwise leaves everything as it is.
  TRuntimeFolder();
  ~TRuntimeFolder();  // Release()
  // Removes the folder it made and unsets XDG_RUNTIME_DIR again. The look-up happens while the
  // toolkit's application object is made; released right after it, nothing of the folder is
  // left when the program later ends by _exit, and the programs it starts do not inherit it.
  void Release();
  TRuntimeFolder(const TRuntimeFolder&) = delete;
  TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

 private:
  std::filesystem::path made_;  // empty when the variable was set
};

}  // namespace vx
