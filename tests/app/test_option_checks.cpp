#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>

#include "app/OptionChecks.h"
#include "probe/sim/SimulatedProbe.h"
#include "tests/export/FileHelpers.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::WriteAll;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Folder() const { return dir_.path(); }

  QTemporaryDir dir_;
};

TEST_F(ExportTest, OutputDirMustBeAnExistingFolder) {
  const QString plainFile = Folder() + QStringLiteral("/not-a-folder");
  WriteAll(plainFile, "x");
  const QString missing = Folder() + QStringLiteral("/missing");

  EXPECT_TRUE(CheckOutputDir(Folder()).Ok());
  for (const QString& bad : {missing, plainFile}) {
    const TResult<void> usable = CheckOutputDir(bad);
    ASSERT_FALSE(usable.Ok()) << bad.toStdString();
    EXPECT_TRUE(usable.Error().contains(bad)) << usable.Error().toStdString();
  }
}

// A folder this process cannot write into: modes for a user, the immutable flag for root.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(QString path) : path_(std::move(path)) {
    QDir().mkpath(path_);
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::geteuid() == 0) immutable_ = Chattr("+i");
  }
  ~UnwritableFolder() {
    if (immutable_) Chattr("-i");
    QFile::setPermissions(path_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  // Whether a write there fails for real, tried with an ordinary file.
  bool Holds() const {
    QFile probe(path_ + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly)) return true;
    probe.remove();
    return false;
  }

 private:
  bool Chattr(const char* flag) const {
    const QByteArray command =
        QByteArray("chattr ") + flag + " '" + QFile::encodeName(path_) + "' 2>/dev/null";
    return std::system(command.constData()) == 0;
  }
  QString path_;
  bool immutable_ = false;
};

TEST_F(ExportTest, OutputDirMustBeWritable) {
  const QString locked = Folder() + QStringLiteral("/locked");
  const UnwritableFolder folder(locked);
  // Skipped only where nothing can lock a folder against this process: root (who ignores the
  // mode bits) on a file system without the immutable flag, such as a tmpfs or an overlay under
  // the temporary folder. Claiming a failure there would test the machine, not the check.
  if (!folder.Holds()) GTEST_SKIP() << "no way to make a folder unwritable for this user here";
  const TResult<void> usable = CheckOutputDir(locked);
  ASSERT_FALSE(usable.Ok());
  EXPECT_TRUE(usable.Error().contains(locked)) << usable.Error().toStdString();
  EXPECT_TRUE(usable.Error().contains(QStringLiteral("cannot be written")))
      << usable.Error().toStdString();
}

TEST(CheckSerialPortPathTest, SaysWhatIsWrongWithAPath) {
  TSimulatedProbe probe;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("plain.txt"));
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  struct TCase {
    QString path;
    QString problemContains;  // empty: no problem
  };
  const TCase cases[] = {
      {QString::fromStdString(probe.Path()), {}},
      {folder.filePath(QStringLiteral("missing")), QStringLiteral("does not exist")},
      {folder.path(), QStringLiteral("is a folder")},
      {file, QStringLiteral("not a serial port")},
      {QString(), QStringLiteral("No serial port")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const TResult<void> usable = CheckSerialPortPath(c.path);
    if (c.problemContains.isEmpty()) {
      EXPECT_TRUE(usable.Ok()) << usable.Error().toStdString();
    } else {
      ASSERT_FALSE(usable.Ok());
      EXPECT_TRUE(usable.Error().contains(c.problemContains)) << usable.Error().toStdString();
    }
  }
}

}  // namespace
}  // namespace vx
