#include "export/Export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <stdexcept>

#include "export/Jpeg.h"
#include "platform/format/DisplayFormat.h"

namespace vx {
namespace {

// High enough that the chart's 1-pixel lines keep their colour (about 56 KB a picture).
constexpr int kSnapshotQuality = 95;

// RFC 4180: a field that holds the field separator, a quote or a line break is quoted, inner
// quotes doubled. Under a decimal comma this keeps every line at five fields.
void AppendField(QString& line, const QString& field) {
  const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\r') ||
                     field.contains(u'\n');
  if (!line.isEmpty()) line += u',';
  if (!quote) {
    line += field;
    return;
  }
  line += u'"';
  for (const QChar c : field) {
    if (c == u'"') line += u'"';
    line += c;
  }
  line += u'"';
}

[[noreturn]] void ThrowWriteError(const QString& path, const QString& error) {
  throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), error)
                               .toStdString());
}

// Written beside the target and renamed over it: a failed save never leaves a truncated file
// and never costs the earlier file of that name. The bytes go to the descriptor directly:
// QSaveFile's buffered flush drops a short write (disk full, size limit) without an error and
// would then commit the truncated file; write(2) tells us, with the reason.
void WriteWhole(const QString& path, const QByteArray& bytes, TCommitStep commit) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    ThrowWriteError(path, file.errorString());
  }
  const int fd = file.handle();
  const char* next = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, next, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const QString error = n < 0 ? qt_error_string(errno) : QStringLiteral("nothing written");
      file.cancelWriting();
      ThrowWriteError(path, error);
    }
    next += n;
    left -= n;
  }
  if (!commit(file)) ThrowWriteError(path, file.errorString());
}

bool IsWritableFolder(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() &&
         ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

}  // namespace

QString ExportFileName(const QString& folder, TDateTime clickTime, QStringView extension) {
  QString name = folder;
  if (!name.isEmpty() && !name.endsWith(u'/')) name += u'/';
  // The pattern has no separators, so the user's settings cannot change the name.
  name += FormatDateTime(u"yymmddhhmmss", clickTime, TFormatSettings{});
  name += extension;
  return name;
}

QByteArray FormatCsv(const TRecDataArray& ary, const TFormatSettings& settings) {
  QString text;
  QString line;
  for (const TRecData& slot : ary) {
    if (!(slot.RH > 0)) continue;
    line.clear();
    AppendField(line, FormatDateTime(u"yyyy/mm/dd", slot.Stamp, settings));
    AppendField(line, FormatDateTime(u"hh:mm:ss", slot.Stamp, settings));
    AppendField(line, FormatFloat1(slot.RH, settings.DecimalSeparator));
    AppendField(line, FormatFloat1(slot.Temp, settings.DecimalSeparator));
    AppendField(line, FormatFloat1(slot.DP, settings.DecimalSeparator));
    text += line;
    text += u"\r\n";
  }
  if (text.isEmpty()) return {};
  QStringEncoder encoder(QStringConverter::System);  // never adds a byte-order mark
  return encoder.encode(text);
}

bool CommitSaveFile(QSaveFile& file) {
  return file.commit();
}

bool SaveCsv(const QString& folder, const TRecDataArray& ary, TDateTime clickTime,
             const TFormatSettings& settings, TCommitStep commit) {
  const QString path = ExportFileName(folder, clickTime, u".csv");
  const QByteArray bytes = FormatCsv(ary, settings);
  if (bytes.isEmpty()) return false;
  WriteWhole(path, bytes, commit);
  return true;
}

void SaveSnapshot(const QString& folder, const QImage& chart, TDateTime clickTime,
                  TCommitStep commit) {
  const QString path = ExportFileName(folder, clickTime, u".jpg");
  QByteArray bytes;
  try {
    bytes = EncodeJpeg(chart, kSnapshotQuality);
  } catch (const std::exception& e) {
    ThrowWriteError(path, QString::fromStdString(e.what()));
  }
  WriteWhole(path, bytes, commit);
}

QString DefaultOutputFolder(const QString& executableFolder) {
  return DefaultOutputFolder(executableFolder,
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString DefaultOutputFolder(const QString& executableFolder, const QString& documentsFolder) {
  if (IsWritableFolder(executableFolder)) return executableFolder;
  // Failing to create it is left to the save, which names the path in its error.
  QDir().mkpath(documentsFolder);
  return documentsFolder;
}

}  // namespace vx
