// Compresses and extracts local files and folders for the browser pane that owns the manager.
// ZIP, tar and tar.gz archives are written and read by the system tools (/usr/bin/zip, unzip,
// tar) run as child processes; password-protected ZIP archives are written and read in process
// with libarchive, so the password never reaches a command line or a file. Every run works on a
// background thread as a job that the caller watches: its progress, then its end with the archive
// or extracted folder to select (result.processed), or the error to show.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/operations/Job.h"
#include "platform/Error.h"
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

  // The error of a run whose tool could not be started. An extraction then hands the archive to the
  // desktop's default application instead of showing the error.
  static constexpr int toolNotStartedCode = 1;
  static QString errorDomain() { return QStringLiteral("Archive"); }
  // Whether a run's error means "hand the archive to the desktop" rather than "show the error".
  static bool opensInsteadOfFailing(const Error& error) {
    return error.domain == errorDomain() && error.code == toolNotStartedCode;
  }
  // The error of an extraction given a wrong password: the user may try another.
  static constexpr int incorrectPasswordCode = 2;
  static bool isIncorrectPassword(const Error& error) {
    return error.domain == errorDomain() && error.code == incorrectPasswordCode;
  }

  // Compression. Each run answers its job. A run of the archive tools can be cancelled (the tool is
  // stopped and what the run made is removed); a password-protected ZIP is written and read in
  // process and runs to its end.
  static Url uniqueArchiveURL(const std::vector<Url>& items, const Url& folder, const Format& format);
  JobPtr compress(const std::vector<Url>& items, const Url& archiveURL, const Format& format);

  // Extraction into a new folder in `destination` named after the archive.
  JobPtr extract(const Url& archive, const Url& destination);  // tar family
  JobPtr extractZip(const Url& archive, const Url& destination, const std::optional<QString>& password);

  // Whether a ZIP archive needs a password. The completion runs once, on a background thread.
  static void isPasswordProtected(const Url& archive, std::function<void(bool)> completion);
  // True for the tar family: ".tar", ".tgz" or ".tar.gz", in any case.
  static bool archiveFormat(const Url& url);
  // `url`, or the first "name N.ext" beside it (N = 2, 3, ...) at which nothing exists.
  static Url uniqueDestinationURL(const Url& url);
};

}  // namespace korvale
