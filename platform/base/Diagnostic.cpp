/*
 * Builds a diagnostic as bytes and writes it to standard error. WriteDiagnostic asks
 * StandardErrorIsJournal on every call, and the answer decides whether FormatDiagnostic adds level
 * markers. StandardErrorSink wraps the same path as a callable.
 */
#include "platform/base/Diagnostic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vx {
namespace {

const char* JournalMarker(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error:
      return "<3>";
    case TSeverity::Warning:
      return "<4>";
    case TSeverity::Info:
      return "<6>";
  }
  // Reached only by a value outside the enumerators, which is then treated as Info.
  return "<6>";
}

bool ParseUnsigned(std::string_view text, unsigned long long* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The number must fill the whole text, so "12x" and an empty half both fail.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string FormatDiagnostic(TSeverity severity, QStringView text, bool toJournal) {
  std::string line;
  if (toJournal) line += JournalMarker(severity);
  line += "velmorixhc2: ";
  // A multi-line text keeps one line per record in the journal: later lines carry the marker too.
  const QByteArray bytes = text.toUtf8();
  for (const char c : bytes) {
    line += c;
    // A warning "a", LF, "b" thus becomes two records that both begin with "<4>"; the name stands
    // in the first alone.
    if (c == '\n' && toJournal) line += JournalMarker(severity);
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  const std::string_view value(stream);
  const size_t colon = value.find(':');
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (colon == std::string_view::npos || !ParseUnsigned(value.substr(0, colon), &device) ||
      !ParseUnsigned(value.substr(colon + 1), &inode)) {
    return false;
  }
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  // Both numbers must match, since an inode number is unique only within its device.
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

void WriteDiagnostic(TSeverity severity, QStringView text) {
  const std::string line = FormatDiagnostic(severity, text, StandardErrorIsJournal());
  size_t done = 0;
  while (done < line.size()) {
    // write may take fewer bytes than asked, so the loop goes on from what was accepted; a signal
    // that interrupts it before any byte is written just leads to another try.
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    done += static_cast<size_t>(n);
  }
}

TDiagnosticSink StandardErrorSink() {
  return [](TSeverity severity, const QString& text) { WriteDiagnostic(severity, text); };
}

}  // namespace vx
