#pragma once
// --headless runs a program of its own that has no widgets, so that an unattended run carries
// neither Qt Gui nor Qt Widgets: beside this executable (a build), or where the package puts it.

namespace vx {

// Replaces this process by the program without widgets, with the same arguments. Returns only
// when there is none to run (then the run without a window goes on in this process).
void ExecHeadlessProgram(char** argv);

}  // namespace vx
