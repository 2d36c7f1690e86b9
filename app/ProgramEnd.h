#pragma once
// The last step of main, once the window is gone and the session log is closed.

namespace vx {

// A poll worker still inside a transaction after the shutdown wait (a line that trickles bytes,
// a hung device) may reach static objects at any time, such as the bound serial library; the
// normal exit would destroy them under it. Then the process ends here with _exit, after the
// standard streams are flushed. Otherwise returns status, for main to return.
int EndProgram(int status);

}  // namespace vx
