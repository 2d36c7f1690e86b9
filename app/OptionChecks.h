#pragma once
// Start-up checks of the paths given on the command line, so that an unusable value stops the
// program with a message before any window opens.

#include <QString>
#include <optional>

namespace vx {

// Why the folder cannot take the files (missing, not a folder, not writable), starting with the
// quoted path; nullopt when it can.
std::optional<QString> CheckOutputDir(const QString& dir);

// Empty when path names a device that can be tried as a serial port; otherwise a sentence
// saying what is wrong with it.
QString SerialPortPathProblem(const QString& path);

}  // namespace vx
