#pragma once
// The one road for what the program tells the user outside its window: a refused option, a log
// that cannot be written, the metrics address, a rotation followed. Each line is prefixed once
// with the program's name; when standard error is the systemd journal, the line carries the
// journal's level marker (sd-daemon(3)) so that `journalctl -p warning` finds it.

#include <QString>
#include <QStringView>
#include <functional>
#include <string>

namespace vx {

enum class TSeverity { Error, Warning, Info };

// Where a diagnostic goes: standard error by default; a window run adds its message box.
using TDiagnosticSink = std::function<void(TSeverity severity, const QString& text)>;

// The bytes of one diagnostic line, LF included: "velmorixhc2: text", behind "<3>", "<4>" or
// "<6>" when toJournal.
std::string FormatDiagnostic(TSeverity severity, QStringView text, bool toJournal);

// Whether descriptor 2 is the journal's stream: JOURNAL_STREAM ("device:inode") names it. The
// variable is inherited by programs whose standard error goes elsewhere, so it is compared with
// the descriptor itself.
bool StandardErrorIsJournal();

// Writes one diagnostic line to standard error (one write, so lines of threads never mix).
void WriteDiagnostic(TSeverity severity, QStringView text);

// A sink that writes to standard error.
TDiagnosticSink StandardErrorSink();

}  // namespace vx
