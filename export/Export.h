#pragma once
// The two save buttons: the history as a CSV file and the chart as a JPEG picture, both named
// by the local date-time of the click.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>
#include <optional>

#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "sample/history/RecData.h"

class QSaveFile;

namespace vx {

// folder + "yymmddhhmmss" of the click + extension (".csv", ".jpg").
QString ExportFileName(const QString& folder, TDateTime clickTime, QStringView extension);

// One CR LF terminated line per slot whose RH is above 0, in slot order, in the locale's
// encoding. Empty when no slot qualifies.
QByteArray FormatCsv(const TRecDataArray& ary, const TFormatSettings& settings);

// The last step of a save: the written file takes the place of any earlier one of its name.
// False, with the reason in the file's errorString(), when that fails. The saves take it as a
// parameter so that a test can make it fail; CommitSaveFile is QSaveFile::commit.
using TCommitStep = bool (*)(QSaveFile& file);
bool CommitSaveFile(QSaveFile& file);

// Writes the CSV file; false when there is no line, and then no file is created or touched.
// Throws std::runtime_error naming the path when the file cannot be written or committed; an
// earlier file of the same name then stays as it was.
bool SaveCsv(const QString& folder, const TRecDataArray& ary, TDateTime clickTime,
             const TFormatSettings& settings, TCommitStep commit = CommitSaveFile);

// Writes the chart as a JPEG file. Throws std::runtime_error as SaveCsv does.
void SaveSnapshot(const QString& folder, const QImage& chart, TDateTime clickTime,
                  TCommitStep commit = CommitSaveFile);

// Where the files go without --output-dir: the executable's folder when it is writable,
// otherwise the documents folder (created when missing).
QString DefaultOutputFolder(const QString& executableFolder);
QString DefaultOutputFolder(const QString& executableFolder, const QString& documentsFolder);

}  // namespace vx
