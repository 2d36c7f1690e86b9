#pragma once
// What both programs (velmorixhc2 and the window program) do first and how they end before
// anything is built: the process prepared before any thread exists, a refusal, an answer.

#include <QString>

namespace vx {

// The termination signals blocked for every thread to come (across exec as well), SIGPIPE
// ignored (a log on a pipe whose reader went away must fail a write, not end the program), the
// application's name and version set for the command line's --version.
void PrepareProcess(const char* version);

// A refused command line: the reason on standard error, status 2.
int Refuse(const QString& why);

// --help or --version: the text on standard output, status 0.
int Answer(const QString& text);

}  // namespace vx
