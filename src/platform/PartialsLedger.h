// The folders in which Korvale is writing hidden items of its own right now (the partial item of a
// copy or move, the staging folder of a ZIP extraction, a partial download), kept in a file beside
// the private temporary folder. A run that is killed cannot remove what it was writing; the next start
// reads the file and removes those items, and a later copy into such a folder removes them too. Only
// our own names are touched, only items older than the running process, never through a link.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <mutex>

namespace korvale {

class PartialsLedger {
 public:
  // The ledger of the user's cache (looked up at each use: the tests change homes).
  static PartialsLedger& shared();

  // A folder is recorded for as long as one of these lives.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();

   private:
    friend class PartialsLedger;
    Registration(PartialsLedger* ledger, QByteArray folder) : ledger_(ledger), folder_(std::move(folder)) {}
    PartialsLedger* ledger_ = nullptr;
    QByteArray folder_;
  };

  // Records the folder (native path) until the registration ends.
  [[nodiscard]] Registration record(const QByteArray& folder);

  // Start-up: removes the stale items of ours in every folder a killed run recorded, then forgets them.
  void removeLeftovers();

  // Removes the items of ours in the folder that are older than this process; answers how many.
  static int removeStaleItems(const QByteArray& folder);
  // Whether a name is one that Korvale gives to its own work in progress and may remove when stale.
  static bool isOurPartialName(const QByteArray& name);

  // A ledger on the given file; empty: the user's.
  explicit PartialsLedger(QString filePath);
  QString filePath() const;

 private:
  void release(const QByteArray& folder);
  void save();  // with mutex_ held
  QList<QByteArray> load() const;

  const QString filePath_;
  std::mutex mutex_;
  QHash<QByteArray, int> folders_;  // folder -> live registrations
};

}  // namespace korvale
