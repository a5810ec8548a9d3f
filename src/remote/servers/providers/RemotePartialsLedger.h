// The hidden pieces that uploads are writing on servers right now (each upload writes beside its
// target under a hidden name of ours and renames it over the target only when it is whole), kept
// in a file beside the private temporary folder. A run that is killed cannot remove its piece from
// the server, nor can an upload whose connection was lost; the next connection to that server (and
// the next upload that goes through to it) removes what was left there. Nothing is done at start-up
// itself: reaching a server may need its password, which only a connection has.
// The pieces are the server's, not the connection's: a quick connection gets a new id each time,
// and the next connection to the same account on that server, saved or not, removes them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <mutex>
#include <utility>

#include "remote/RemoteConnection.h"

namespace korvale {

class RemotePartialsLedger {
 public:
  // The ledger of the user's cache (looked up at each use: the tests change homes).
  static RemotePartialsLedger& shared();
  // A ledger on the given file; empty: the user's.
  explicit RemotePartialsLedger(QString filePath);
  QString filePath() const;

  // A piece is recorded for as long as one of these lives.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    // The pieces could not be removed (the connection was lost): once this registration ends they
    // stay on record as leftovers, for the next connection to that server to remove.
    void keepOnRecord() { keep_ = true; }

   private:
    friend class RemotePartialsLedger;
    Registration(RemotePartialsLedger* ledger, QUuid connection, QStringList paths)
        : ledger_(ledger), connection_(connection), paths_(std::move(paths)) {}
    RemotePartialsLedger* ledger_ = nullptr;
    QUuid connection_;
    QStringList paths_;
    bool keep_ = false;
  };

  [[nodiscard]] Registration record(const RemoteConnection& connection, const QString& remotePath);
  // Several pieces of one upload, recorded and released in one change of the file each.
  [[nodiscard]] Registration record(const RemoteConnection& connection, const QStringList& remotePaths);
  // The pieces on that connection's server that no upload of this run is writing: what a killed
  // run left. Only names that Korvale gives its own pieces (PartialsLedger::isOurPartialName).
  QStringList leftovers(const RemoteConnection& connection);
  // Done with a leftover (removed, or found gone).
  void forget(const RemoteConnection& connection, const QString& remotePath);

 private:
  // Entries are kept under a key made from the protocol, the account, the host and the port; older
  // files kept them under the id of a saved connection, which is still looked for.
  static QUuid serverKey(const RemoteConnection& connection);
  using Entry = std::pair<QUuid, QString>;
  // Every change reads the file first: what another ledger on it (an earlier run's) recorded stays.
  // inFile false: only this run's record of uploads in progress changes (a piece kept as a leftover).
  void change(const QUuid& connection, const QStringList& remotePaths, bool add, bool inFile = true);
  QList<Entry> load() const;

  const QString filePath_;
  std::mutex mutex_;
  QList<Entry> live_;  // this run's uploads in progress
};

}  // namespace korvale
