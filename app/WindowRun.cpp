// The run with the window: the toolkit with its widgets, the main window over the measurement
// cycle, its caption and its way to the log window.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>

#include "alarms/Alarms.h"
#include "app/Caption.h"
#include "app/LogWindowAction.h"
#include "app/Program.h"
#include "app/ProgramEnd.h"
#include "app/RunParts.h"
#include "app/ShutdownSignals.h"
#include "app/Velmorix232cUnit.h"
#include "export/Export.h"
#include "platform/gui/Application.h"

namespace vx {
namespace {

const QString kDesktopFileName = QStringLiteral("io.github.velmorix.VelmorixHC2");

// The folder of the executable the user runs, velmorixhc2: beside this one in a build, the
// package's bin folder when installed (this program lies in libexec).
QString ProgramFolder() {
  const QDir here(QCoreApplication::applicationDirPath());
  if (QFileInfo(here.filePath(QStringLiteral("velmorixhc2"))).isExecutable()) return here.path();
  return QDir::cleanPath(here.filePath(QStringLiteral(VX_BIN_FROM_WINDOW_PROGRAM)));
}

}  // namespace

int TProgram::RunWindow(int& argc, char** argv) {
  TApplication app(argc, argv);
  // A termination signal ends the program as a window close does.
  const TShutdownSignals shutdownSignals;
  QGuiApplication::setDesktopFileName(kDesktopFileName);
  // The window's face is Tahoma; Linux has none, and a narrow face keeps the clock whole.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                              QStringLiteral("DejaVu Sans Condensed")});
  say_ = [&app](TSeverity severity, const QString& text) {
    WriteDiagnostic(severity, text);
    if (severity == TSeverity::Info) return;
    const auto kind = severity == TSeverity::Error ? TApplication::TBoxKind::Error
                                                   : TApplication::TBoxKind::Warning;
    // Shown after the tick that met the failure has finished; measuring goes on.
    QTimer::singleShot(0, &app, [&app, kind, text] { app.ShowBox(kind, text); });
  };
  auto made = TRunParts::Make(*this, true);
  if (!made) {
    say_(TSeverity::Error, made.Error());
    return 2;
  }
  std::unique_ptr<TRunParts> parts = std::move(made).Value();

  TFormEnvironment environment;
  environment.OutputFolder =
      options_.OutputDir.isEmpty() ? DefaultOutputFolder(ProgramFolder()) : options_.OutputDir;
  environment.Channel = &parts->Channel();
  environment.Samples = &parts->Samples();
  if (options_.Simulate) environment.Caption = QStringLiteral("VelmorixHC2 (simulated probe)");
  const QString caption = environment.Caption;
  std::optional<TCaption> captionNotes;
  parts->SetLinkNoteSink([&captionNotes](const QString& note) {
    if (captionNotes) captionNotes->SetLinkNote(note);
  });

  int status = 0;
  std::weak_ptr<const void> workersTrace;
  {
    TForm2 Form2(std::move(environment));
    workersTrace = Form2.WorkersTrace();
    captionNotes.emplace(Form2, caption);
    captionNotes->SetAlarms(alarms_.get());
    if (alarms_) alarms_->AddOutput(*captionNotes);
    const TLogWindowAction openLog(Form2, options_.LogFile, say_);
    Form2.show();
    status = QApplication::exec();
    parts->StopMeasuring(Form2.Cycle());
  }
  parts->SetLinkNoteSink({});
  parts->End();
  parts.reset();  // before the application object
  return EndProgram(status, workersTrace);
}

}  // namespace vx
