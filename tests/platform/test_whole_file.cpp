// A file written whole or not at all: a write cut short by the file size limit (as by a full
// disk) fails the save, names the path and the reason, and leaves the earlier file as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "platform/base/WholeFile.h"
#include "tests/export/FileSizeLimit.h"

namespace vx {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST(WholeFile, AShortWriteFailsTheSaveAndKeepsTheEarlierFile) {
  struct TCase {
    const char* What;
    qsizetype Bytes;
    rlim_t Limit;  // RLIM_INFINITY: none
    bool Written;
  };
  for (const TCase& c : {
           TCase{"small, no limit", 100, RLIM_INFINITY, true},
           TCase{"large, no limit", 5 << 20, RLIM_INFINITY, true},
           TCase{"small, cut at the end", 100, 60, false},
           TCase{"large, cut in a middle block", 5 << 20, 3 << 20, false},
           TCase{"exactly at the limit", 4096, 4096, true},
       }) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    {
      QFile earlier(path);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("earlier\n");
    }
    const QByteArray bytes(c.Bytes, 'x');
    const TResult<void> r = [&] {
      std::optional<FileSizeLimit> limit;
      if (c.Limit != RLIM_INFINITY) limit.emplace(c.Limit);
      return WriteWholeFile(path, bytes);
    }();
    EXPECT_EQ(r.Ok(), c.Written) << c.What;
    if (c.Written) {
      EXPECT_EQ(ReadAll(path), bytes) << c.What;
    } else {
      EXPECT_TRUE(r.Error().contains(path)) << c.What << ": " << r.Error().toStdString();
      EXPECT_TRUE(r.Error().contains(QLatin1String("too large"), Qt::CaseInsensitive))
          << c.What << ": " << r.Error().toStdString();
      EXPECT_EQ(ReadAll(path), "earlier\n") << c.What;
    }
    // No temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.csv")})
        << c.What;
  }
}

TEST(WholeFile, AFolderThatIsNotThereIsNamed) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("missing/out.csv"));
  const TResult<void> r = WriteWholeFile(path, "x");
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(r.Error().startsWith(path)) << r.Error().toStdString();
}

TEST(WholeFile, NothingIsWrittenWithoutCommit) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.pdf"));
  {
    TWholeFile file(path);
    ASSERT_TRUE(file.Begin().Ok());
    file.write("half a report");
  }
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
}  // namespace vx
