// Compresses and extracts local files and folders for the browser pane that owns the manager.
// ZIP, tar and tar.gz archives are written and read by the system tools (/usr/bin/zip, unzip,
// tar) run as child processes; password-protected ZIP archives are written and read in process
// with libarchive, so the password never reaches a command line or a file. Every run works on a
// background thread and reports to the pane only through ArchiveManagerDelegate, on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "files/archive/ArchiveManagerDelegate.h"
#include "platform/Url.h"

namespace korvale {

// Create it with std::make_shared: a run holds the manager strongly until its last report, while the
// pane that owns it may go at any time.
class ArchiveManager : public std::enable_shared_from_this<ArchiveManager> {
 public:
  class Format {
   public:
    enum class Case { zipPassword, zip, tar, tarGz };
    static Format zipPassword(const QString& password) { return Format(Case::zipPassword, password); }
    static Format zip() { return Format(Case::zip, {}); }
    static Format tar() { return Format(Case::tar, {}); }
    static Format tarGz() { return Format(Case::tarGz, {}); }

    Case kind() const { return case_; }
    const QString& password() const { return password_; }
    QString pathExtension() const;  // ".zip", ".tar" or ".tar.gz"

   private:
    Format(Case c, const QString& password) : case_(c), password_(password) {}
    Case case_;
    QString password_;
  };

  ArchiveManager() = default;
  ArchiveManager(const ArchiveManager&) = delete;
  ArchiveManager& operator=(const ArchiveManager&) = delete;

  // The delegate is weak: a QPointer to the pane (a QWidget), so reports stop once it is destroyed.
  // Main thread.
  template <class Pane>
  void setDelegate(Pane* pane) {
    static_assert(std::is_base_of_v<QObject, Pane> && std::is_base_of_v<ArchiveManagerDelegate, Pane>,
                  "the delegate is a QObject that implements ArchiveManagerDelegate");
    delegateObject_ = pane;
    delegate_ = pane;
  }
  ArchiveManagerDelegate* delegate() const { return delegateObject_ ? delegate_ : nullptr; }

  // Compression. The pane shows its progress sheet first; the run then drives and closes it.
  static Url uniqueArchiveURL(const std::vector<Url>& items, const Url& folder, const Format& format);
  void compress(const std::vector<Url>& items, const Url& archiveURL, const Format& format);

  // Extraction into a new folder in `destination` named after the archive.
  void extract(const Url& archive, const Url& destination);  // tar family
  void extractZip(const Url& archive, const Url& destination, const std::optional<QString>& password);

  // Whether a ZIP archive needs a password. The completion runs once, on a background thread.
  static void isPasswordProtected(const Url& archive, std::function<void(bool)> completion);
  // True for the tar family: ".tar", ".tgz" or ".tar.gz", in any case.
  static bool archiveFormat(const Url& url);
  // `url`, or the first "name N.ext" beside it (N = 2, 3, ...) at which nothing exists.
  static Url uniqueDestinationURL(const Url& url);

 private:
  using Report = std::function<void(ArchiveManagerDelegate&)>;

  // Queues a report on the main thread; it is dropped when the pane has gone by then.
  void post(Report report);
  // A progress report for runs that count entries themselves: at most one waits on the main
  // thread at a time, and it shows the latest value when it runs.
  std::function<void(qint64)> coalescedProgress(std::function<void(ArchiveManagerDelegate&, qint64)> show);
  void finishSuccessfully(const Url& selected, const QString& notice);
  void fail(const QString& message);

  void runCompression(const std::vector<Url>& items, const Url& archiveURL, const Format& format);
  void runTarExtraction(const Url& archive, const Url& named, const Url& chosen);
  void runUnzip(const Url& archive, const Url& destination, const std::optional<QString>& password);

  QPointer<QObject> delegateObject_;
  ArchiveManagerDelegate* delegate_ = nullptr;
};

}  // namespace korvale
