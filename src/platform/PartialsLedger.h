// The one ledger of the temporary items Korvale writes outside its private temporary folder: the
// folders in which it is writing them right now, each with the name prefix of its items (the
// partial item of a copy or move, a sync's or a comparison's copy, a snapshot in the making, a ZIP
// being made or extracted, a partial download), kept in a file beside the private temporary folder.
// A run that is killed cannot remove what it was writing; the next start reads the file and removes
// those items, and a later copy into such a folder removes them too. Only names that a writer
// registered are touched, only items older than the running process, never through a link.
//
// A writer of temporary items:
//   const auto held = PartialsLedger::shared().record(folder, nfs::temporarySiblingPrefix("mine"));
//   ... write folder/.korvale_mine_<UUID>, rename it into place or remove it ...
// and keeps `held` until the item is gone. Recording a folder that is recorded already costs no
// write, so a writer may register each item it makes. Items in TempFolder need no registration:
// TemporaryLeftovers removes them by their prefix.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>
#include <optional>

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
    Registration(PartialsLedger* ledger, QByteArray key) : ledger_(ledger), key_(std::move(key)) {}
    PartialsLedger* ledger_ = nullptr;
    QByteArray key_;
  };

  // Records that items whose names begin with `prefix` in `folder` (native paths) are ours, until
  // the registration ends. The prefix must be one no user's item bears (".korvale_sync_"); an empty
  // one stands for the partial names of isOurPartialName. `fileSystem`: the device the folder is on,
  // where the caller has just looked (else the folder is looked at here).
  [[nodiscard]] Registration record(const QByteArray& folder, const QByteArray& prefix = {},
                                    std::optional<dev_t> fileSystem = std::nullopt);

  // Start-up: removes the stale items of ours in every folder a killed run recorded, then forgets
  // those folders; one that cannot be reached now (its disk is not mounted, its server does not
  // answer), or only on another file system than the one it was recorded on (the empty folder a
  // disk is mounted on), stays recorded until a later start reaches it on its own.
  void removeLeftovers();

  // Removes the items of ours in the folder (named by `prefix`, as in record) that are older than
  // this process; answers how many.
  static int removeStaleItems(const QByteArray& folder, const QByteArray& prefix = {});
  // Whether a name is one that Korvale gives to the partial items of copies, moves, ZIP extractions
  // and downloads, which it may remove when stale.
  static bool isOurPartialName(const QByteArray& name);

  // A ledger on the given file; empty: the user's.
  explicit PartialsLedger(QString filePath);
  QString filePath() const;

 private:
  void release(const QByteArray& key);
  void save();  // with mutex_ held
  QList<QByteArray> load() const;
  // The stale items of ours in the folder removed, as removeStaleItems; nullopt when the folder
  // cannot be reached now, so that its leftovers may still be there.
  // `fileSystem`: the device the folder was on when recorded; reached on another counts as not
  // reached (nullopt: any).
  static std::optional<int> removeStaleItemsIfReachable(const QByteArray& folder, const QByteArray& prefix,
                                                        std::optional<dev_t> fileSystem);

  const QString filePath_;
  std::mutex mutex_;
  // A key is a line of the file: the folder, percent-encoded, a space and the prefix, likewise, a
  // space and the device number of the folder's file system (see parse).
  QHash<QByteArray, int> live_;  // key -> live registrations
  QSet<QByteArray> written_;     // the keys in the file: a release leaves its key there until the
                                 // next write, so that a writer of many items writes the file once
  QSet<QByteArray> unreached_;   // keys of an earlier run whose folder this start could not reach:
                                 // written with every save, for the next start to try again
};

}  // namespace korvale
