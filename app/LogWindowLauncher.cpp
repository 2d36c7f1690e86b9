#include "app/LogWindowLauncher.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/ReportDialog.h"
#include "app/ShutdownSignals.h"
#include "logview/LogSetSource.h"
#include "logview/LogWindow.h"
#include "platform/gui/Application.h"

namespace vx {
namespace {

constexpr int kRefusedStatus = 2;

// What a window run shows in a box goes to standard error as well.
TDiagnosticSink BoxesAndStandardError(TApplication& app) {
  return [&app](TSeverity severity, const QString& text) {
    WriteDiagnostic(severity, text);
    if (severity == TSeverity::Info) return;
    app.ShowBox(severity == TSeverity::Error ? TApplication::TBoxKind::Error
                                             : TApplication::TBoxKind::Warning,
                text);
  };
}

// The chart's shading of a report's bands.
std::vector<TBandShade> ShadesOf(const std::vector<report::TBand>& bands) {
  std::vector<TBandShade> shades;
  for (const report::TBand& band : bands) {
    TBandShade& shade = shades.emplace_back();
    shade.Quantity = static_cast<TQuantity>(static_cast<int>(band.Quantity));
    if (!std::isnan(band.Lower)) shade.Lower = band.Lower;
    if (!std::isnan(band.Upper)) shade.Upper = band.Upper;
  }
  return shades;
}

}  // namespace

TLogWindow* OpenLogWindow(const QStringList& files, const TDiagnosticSink& say,
                          const std::vector<report::TBand>& bands) {
  std::vector<std::filesystem::path> paths;
  for (const QString& file : files) {
    const std::filesystem::path path(QFile::encodeName(file).toStdString());
    if (const TResult<void> checked = CheckSessionLog(path); !checked) {
      say(TSeverity::Error, checked.Error());
      return nullptr;
    }
    paths.push_back(path);
  }
  const std::vector<std::filesystem::path> reportPaths = paths;
  // The source hears of a failure only once reading has begun; the window then goes.
  auto handle = std::make_shared<QPointer<TLogWindow>>();
  auto source =
      std::make_unique<TLogSetSource>(std::move(paths), [handle, say](const QString& error) {
        say(TSeverity::Error, error);
        if (!handle->isNull()) QTimer::singleShot(0, handle->data(), &QWidget::close);
      });
  auto* shown = new TLogWindow(std::move(source));  // deletes itself when closed
  *handle = shown;
  // "Report…": the same PDF as --report, of the visible range of the same files.
  auto last = std::make_shared<TReportDialogInput>();
  shown->SetReportHandler([shown, files = reportPaths, say, last](const TViewRange& view) {
    AskAndWriteReport(shown, view.FromMs, view.ToMs, files, say, *last);
    // The bands just asked for, shaded as the report will show them.
    if (const auto options = ReportOptionsFromInput(*last, files, QLocale()); options)
      shown->SetBands(ShadesOf(options->Bands));
  });
  if (!bands.empty()) shown->SetBands(ShadesOf(bands));
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->show();
  return shown;
}

int RunLogViewer(const QStringList& files, const std::vector<report::TBand>& bands, int& argc,
                 char** argv) {
  TApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmorix.VelmorixHC2"));
  // A termination signal closes the window as its close button does (main blocked them). A box
  // or dialog may be up in a loop of its own, also before the window's loop runs (a file
  // refused): the signal closes it as its Close button does, so the program ends either way.
  const TShutdownSignals shutdownSignals;
  QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &app, [] {
    for (int guard = 0; guard < 16; ++guard) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) break;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    }
  });
  const TDiagnosticSink say = BoxesAndStandardError(app);
  const QPointer<TLogWindow> window = OpenLogWindow(files, say, bands);
  if (window.isNull()) return kRefusedStatus;
  const int status = QApplication::exec();
  // Still there after a signal: its reading threads and a report under way end with it.
  delete window.data();
  return status;
}

}  // namespace vx
