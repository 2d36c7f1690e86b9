#pragma once
// A file written whole or not at all. The bytes go to a temporary file beside the target
// through write(2), each result compared with its length, and only a file that took every byte
// is renamed into place; otherwise the earlier file of the name stays as it was. (QSaveFile's
// own buffered write loses a short write, a full disk or a file size limit, and its commit()
// then still succeeds.) A device, so that an image or a PDF writer can write into it.

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include "platform/base/Result.h"

namespace vx {

class TWholeFile final : public QIODevice {
 public:
  explicit TWholeFile(const QString& path);
  ~TWholeFile() override;  // without Commit: nothing written
  TWholeFile(const TWholeFile&) = delete;
  TWholeFile& operator=(const TWholeFile&) = delete;

  // Opens the temporary file; the error names the path and the reason.
  TResult<void> Begin();
  // Puts the file in place when every byte was written; else the first failure, the
  // temporary file removed.
  TResult<void> Commit();
  // Whether a write failed so far: a long writer may stop early.
  bool Failed() const { return !failure_.isEmpty(); }

  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 size) override;
  qint64 writeData(const char* data, qint64 size) override;

 private:
  bool Flush();
  TError Failure(const QString& reason) const;

  QString path_;
  QSaveFile file_;
  QByteArray buffer_;
  QString failure_;
  bool done_ = false;
};

// The whole of `bytes` as the file `path`, or nothing (see TWholeFile).
TResult<void> WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace vx
