// Helpers of the file operation tests: run a copy, move, Trash or rename to its end and record
// what it reported; look at folders; mount a small tmpfs.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "files/operations/FileOperationManager.h"
#include "platform/NativeFileSystem.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

// A namespace of their own: other test helpers of this executable use the same short names.
namespace korvale::test::fileops {

using OperationType = FileOperationManager::OperationType;
using Resolution = FileOperationManager::ConflictResolution;
using Answer = FileOperationManager::ConflictAnswer;

struct RunRecord {
  std::vector<std::pair<QString, double>> progress;
  std::vector<Url> processed;
  std::vector<Error> errors;
  QStringList asked;
  bool finished = false;
  OperationProgressPtr handle;

  QStringList errorMessages() const {
    QStringList messages;
    for (const Error& e : errors) messages << e.message;
    return messages;
  }
  QStringList processedNames() const {
    QStringList names;
    for (const Url& u : processed) names << u.lastPathComponent();
    return names;
  }
};

inline Url fileUrl(const QString& path) {
  return Url::fromLocalFile(path);
}

inline std::vector<Url> fileUrls(const QString& folder, const QStringList& names) {
  std::vector<Url> urls;
  for (const QString& name : names) urls.push_back(fileUrl(folder + QLatin1Char('/') + name));
  return urls;
}

// A fresh folder inside the test's private home.
inline QString makeFolder(const QString& name) {
  const QString path = privateHome() + QLatin1Char('/') + name;
  QDir().mkpath(path);
  return path;
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry name below `folder`, hidden ones included, relative and sorted.
inline QStringList treeOf(const QString& folder) {
  QStringList names;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
  names.sort();
  return names;
}

// Names of work in progress the engine must never leave behind.
inline QStringList leftoversIn(const QString& folder) {
  QStringList found;
  for (const QString& name : treeOf(folder))
    if (name.contains(QLatin1String(".korvale_"))) found << name;
  return found;
}

// Hears a run as a pane does: each conflict question answered by `answer` (none: the question
// stays for the job's default), every progress report, and the end. The record must outlive the run.
inline void follow(const JobPtr& job, RunRecord* record, std::function<Answer(const QString&)> answer = {}) {
  record->handle = job->progress();
  // The job is the context: the connections end with it and keep no reference to it.
  if (answer)
    QObject::connect(job.get(), &Job::conflict, job.get(), [record, answer](JobConflictReply* reply) {
      record->asked << reply->name();
      reply->answer(answer(reply->name()));
    });
  QObject::connect(job.get(), &Job::progressChanged, job.get(), [record](const QString& message, double fraction) {
    record->progress.emplace_back(message, fraction);
  });
  QObject::connect(job.get(), &Job::finished, job.get(), [record](const JobResult& result) {
    record->processed = result.processed;
    record->errors = result.errors;
    record->finished = true;
  });
}

// Copies or moves and waits for the end. `answers` are given in order to the conflict questions;
// running out answers Skip.
inline RunRecord runOperation(const std::vector<Url>& sources, const Url& destination, OperationType operation,
                              UndoManager* undo = nullptr, QList<Answer> answers = {},
                              std::function<void(const QString&)> onQuestion = {}) {
  auto record = std::make_shared<RunRecord>();
  auto pending = std::make_shared<QList<Answer>>(std::move(answers));
  follow(FileOperationManager::shared().startOperation(sources, destination, operation, undo), record.get(),
         [pending, onQuestion](const QString& name) {
           if (onQuestion) onQuestion(name);
           return pending->isEmpty() ? Answer{Resolution::skip, false} : pending->takeFirst();
         });
  EXPECT_TRUE(waitUntil([&] { return record->finished; }, 120000)) << "the run did not end";
  return *record;
}

inline RunRecord runOperation(const std::vector<Url>& sources, const QString& destination, OperationType operation,
                              UndoManager* undo = nullptr, QList<Answer> answers = {},
                              std::function<void(const QString&)> onQuestion = {}) {
  return runOperation(sources, fileUrl(destination), operation, undo, std::move(answers), std::move(onQuestion));
}

inline RunRecord runTrash(const std::vector<Url>& urls, UndoManager* undo = nullptr) {
  auto record = std::make_shared<RunRecord>();
  follow(FileOperationManager::shared().startTrash(urls, undo), record.get());
  EXPECT_TRUE(waitUntil([&] { return record->finished; }, 60000)) << "the Trash run did not end";
  return *record;
}

// Runs queued main-thread work (undo registrations, follow-ups) that is already posted.
inline void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline qint64 mtimeNanoseconds(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

inline int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

inline void setTimes(const QString& path, qint64 seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A tmpfs of the given size mounted on a new folder for the life of the object. Needs the right
// to mount (root in CI); `error` says why not.
class TmpfsMount {
 public:
  TmpfsMount(const QString& name, const QByteArray& size) : path_(makeFolder(name)) {
    const QByteArray options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, options.constData()) == 0)
      mounted_ = true;
    else
      error_ = QString::fromLocal8Bit(std::strerror(errno));
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  QString error() const { return error_; }
  QString path() const { return path_; }

 private:
  QString path_;
  bool mounted_ = false;
  QString error_;
};

#define KORVALE_REQUIRE_TMPFS(mount)                                             \
  if (!(mount).mounted())                                                        \
  GTEST_SKIP() << "Cannot mount a tmpfs here (" << (mount).error().toStdString() \
               << "); this case needs a small file system of its own and the right to mount one (root)."

}  // namespace korvale::test::fileops
