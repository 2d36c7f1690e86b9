#pragma once
// The last step of main, once the window is gone and the session log is closed.

#include <memory>

namespace vx {

// A poll worker still inside a transaction after the shutdown wait (a line that trickles bytes,
// a hung device) may reach static objects at any time, such as the bound serial library; the
// normal exit would destroy them under it. Then the process ends here with _exit, after the
// standard streams are flushed. Otherwise returns status, for main to return.
int EndProgram(int status);

// The same, where workersTrace is TForm2::WorkersTrace() taken before the window was destroyed:
// a worker that has cleared HC2Busy but whose thread is still finishing (it touches the
// toolkit's thread data, which the normal exit destroys) counts as one still running.
int EndProgram(int status, const std::weak_ptr<const void>& workersTrace);

}  // namespace vx
