#pragma once
// Start-up checks of the paths given on the command line, so that an unusable value stops the
// program with a message before any window opens.

#include <QString>

#include "platform/base/Result.h"

namespace vx {

// Whether the folder can take the files; the error (missing, not a folder, not writable) starts
// with the quoted path.
TResult<void> CheckOutputDir(const QString& dir);

// Whether path names a device that can be tried as a serial port; the error is a sentence
// saying what is wrong with it.
TResult<void> CheckSerialPortPath(const QString& path);

}  // namespace vx
