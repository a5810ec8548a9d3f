// Shared by the archive tests: a pane that records what the manager tells it, archive builders for
// hostile and odd archives (libarchive's writer puts names in as given), and file helpers.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>

#include "files/archive/ArchiveManager.h"
#include "files/archive/ArchiveToolRunner.h"
#include "platform/Log.h"
#include "platform/TempFolder.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

namespace korvale::test {

inline Url url(const QString& path) {
  return Url::fromLocalFile(path);
}

// Every report as one line, in the order the pane received them: "label:...", "bar:0.050",
// "indeterminate", "dismiss", "navigate", "select:/path", "error:...", "open:/path".
using Reports = std::shared_ptr<QStringList>;

// Hears a run's job as the pane does: its progress on the sheet, then at the end the sheet gone and
// either the error, the archive handed to the desktop when no tool could start, or the folder listed
// again with the result selected (and a notice, shown as an error alert).
class RecordingPane : public QObject {
 public:
  explicit RecordingPane(Reports reports) : reports_(std::move(reports)) {}

  // `archive`: the archive an extraction reads (empty for a compression).
  JobPtr follow(const JobPtr& job, const Url& archive = {}) {
    connect(job.get(), &Job::messageChanged, this, [this](const QString& text) { *reports_ << "label:" + text; });
    connect(job.get(), &Job::fractionChanged, this, [this](double fraction) {
      *reports_ << (fraction < 0 ? QStringLiteral("indeterminate") : QString::asprintf("bar:%.3f", fraction));
    });
    connect(job.get(), &Job::finished, this, [this, archive](const JobResult& result) {
      *reports_ << "dismiss";
      if (!result.errors.empty()) {
        const Error& error = result.errors.front();
        if (ArchiveManager::opensInsteadOfFailing(error) && !archive.isEmpty())
          *reports_ << "open:" + archive.path();
        else
          *reports_ << "error:" + error.message;
        return;
      }
      *reports_ << "navigate";
      if (!result.processed.empty()) *reports_ << "select:" + result.processed.front().path();
      if (!result.notice.isEmpty()) *reports_ << "error:" + result.notice;
    });
    return job;
  }

 private:
  Reports reports_;
};

struct ArchiveEntry {
  enum Kind { file, folder, link, blockDevice, pipe } kind;
  QString name;
  QByteArray data;  // contents, or the link's target
};

enum class ArchiveKind { zip, tar };

// Writes the entries as they are named; a password makes a traditionally encrypted ZIP.
inline void buildArchive(const QString& path, ArchiveKind kind, const std::vector<ArchiveEntry>& entries,
                         const QString& password = {}) {
  archive* a = archive_write_new();
  if (kind == ArchiveKind::zip) {
    archive_write_set_format_zip(a);
    if (!password.isEmpty()) {
      archive_write_set_options(a, "zip:encryption=zipcrypt");
      archive_write_set_passphrase(a, password.toUtf8().constData());
    }
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.toUtf8().constData());
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.kind == ArchiveEntry::folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.kind == ArchiveEntry::link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_copy_symlink(entry, e.data.constData());
    } else if (e.kind == ArchiveEntry::blockDevice) {
      archive_entry_set_filetype(entry, AE_IFBLK);
      archive_entry_set_perm(entry, 0666);
      archive_entry_set_rdev(entry, makedev(7, 0));
    } else if (e.kind == ArchiveEntry::pipe) {
      archive_entry_set_filetype(entry, AE_IFIFO);
      archive_entry_set_perm(entry, 0666);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, e.data.size());
    }
    ASSERT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
    if (e.kind == ArchiveEntry::file) archive_write_data(a, e.data.constData(), size_t(e.data.size()));
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Relative path -> contents ("->target" for a link, "/" for a folder) of everything below a folder.
inline std::map<QString, QByteArray> archiveTreeOf(const QString& folder) {
  std::map<QString, QByteArray> tree;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    const QString relative = QDir(folder).relativeFilePath(path);
    if (info.isSymLink()) {
      QByteArray target(4096, '\0');
      const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
      tree[relative] = "->" + target.left(int(std::max<ssize_t>(n, 0)));
    } else if (info.isDir()) {
      tree[relative] = "/";
    } else {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      tree[relative] = f.readAll();
    }
  }
  return tree;
}

inline QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Korvale's private temporary folder: what an archive run left behind there.
inline QStringList temporaryLeftovers() {
  auto dir = TempFolder::path();
  return dir ? namesIn(*dir) : QStringList{QStringLiteral("<no temporary folder>")};
}

// The common frame: a manager owned like the pane owns it, a recording pane, a work folder and the
// log lines written meanwhile.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work = privateHome() + "/work";
    QDir().mkpath(work);
    manager = std::make_shared<ArchiveManager>();
    pane = new RecordingPane(reports);
    Log::setSinkForTesting([this](const QString& line) {
      std::lock_guard lock(logMutex);
      logLines << line;
    });
  }
  void TearDown() override {
    Log::setSinkForTesting({});
    ArchiveToolRunner::setStartObserverForTesting({});
    for (auto tool : {ArchiveTool::zip, ArchiveTool::unzip, ArchiveTool::tar})
      ArchiveToolRunner::setPathForTesting(tool, {});
    delete pane;
  }

  // A run has ended once the sheet is dismissed and the last report (select, error, open) is in.
  bool ended() const {
    const int dismissed = reports->lastIndexOf("dismiss");
    return dismissed >= 0 && dismissed + 1 < reports->size();
  }
  void waitForEnd() {
    ASSERT_TRUE(waitUntil([this] { return ended(); }, 120000)) << reports->join('\n').toStdString();
  }

  // The last error shown, or empty.
  QString shownError() const {
    for (auto it = reports->crbegin(); it != reports->crend(); ++it)
      if (it->startsWith("error:")) return it->mid(6);
    return {};
  }
  QString selected() const {
    for (const QString& r : *reports)
      if (r.startsWith("select:")) return r.mid(7);
    return {};
  }
  // What a run that could not extract its archive whole left in `destination`: with an `error` it
  // shows that message whole and leaves nothing; otherwise it selects `folder`, which holds `kept`,
  // and its notice says each of `noticeParts`. Answers whether the run was the latter.
  bool expectLeftAsSaid(const QString& destination, const QString& folder, const QString& error,
                        const QStringList& kept, const QStringList& noticeParts) {
    if (!error.isEmpty()) {
      EXPECT_EQ(shownError(), error);
      EXPECT_EQ(namesIn(destination), QStringList());
      return false;
    }
    EXPECT_EQ(selected(), folder) << reports->join('\n').toStdString();
    EXPECT_EQ(namesIn(folder), kept);
    for (const QString& part : noticeParts) EXPECT_TRUE(shownError().contains(part)) << shownError().toStdString();
    return true;
  }
  QStringList log() {
    std::lock_guard lock(logMutex);
    return logLines;
  }

  QString work;
  Reports reports = std::make_shared<QStringList>();
  std::shared_ptr<ArchiveManager> manager;
  RecordingPane* pane = nullptr;
  std::mutex logMutex;
  QStringList logLines;
};

}  // namespace korvale::test
