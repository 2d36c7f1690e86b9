/*
 * Sets up signals and the application's name through static calls that need no application object,
 * and gives refusals and answers their exit status.
 */
#include "app/ProgramStart.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "app/ShutdownSignals.h"
#include "platform/base/Diagnostic.h"

namespace vx {

namespace {
constexpr int kUsageStatus = 2;
}  // namespace

void PrepareProcess(const char* version) {
  BlockShutdownSignals();
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName(QStringLiteral("VelmorixHC2"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
}

int Refuse(const QString& why) {
  WriteDiagnostic(TSeverity::Error, why);
  return kUsageStatus;
}

int Answer(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The length counts UTF-8 bytes, not characters: a degree sign takes two.
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  return 0;
}

}  // namespace vx
