#pragma once
// The window, the log window and the reports are a program of their own, so that a run
// without a window (--headless) carries neither Qt Gui nor Qt Widgets: velmorixhc2 runs it
// for everything else. It lies beside this executable (a build) or where the package puts it.

namespace vx {

// Replaces this process by the window program, with the same arguments. Returns only when it
// cannot be run; the error text then.
const char* ExecWindowProgram(char** argv);

}  // namespace vx
