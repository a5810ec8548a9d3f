// Reads the records of a remote `find ROOT -mindepth 1 -printf '%y %s %T@ %M\0%P\0%l\0'` as they
// arrive, into the listing of each folder of the tree: a walk of thousands of folders in one run,
// its records read while the server still walks, without a whole copy of the output.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

class FindTreeReader {
 public:
  // root: the folder find walked, as its entries' paths begin.
  explicit FindTreeReader(const QString& root);

  // A piece of find's output, cut anywhere.
  void feed(QByteArrayView piece);
  // Every folder of the tree, the root included (without a trailing "/"), with its entries in
  // find's order. A name that is not UTF-8 or could not name a file is left out and counted in
  // its folder's leftOut, and nothing inside such a folder is listed. A record find did not
  // finish is dropped. The entries carry no owner.
  QHash<QString, RemoteListing> finish();

 private:
  void readRecord(QByteArrayView facts, QByteArrayView relative, QByteArrayView target);
  // The index of the folder that holds `relative`; -1 for one that was left out.
  qsizetype folderOf(QByteArrayView parent);

  QByteArray pending_;  // the start of a record whose end has not come yet
  QList<QString> paths_;
  QList<RemoteListing> listings_;
  // A folder's path below the root, as find printed it, to its index; the entries of one folder
  // mostly follow one another, so the last one is kept at hand.
  QHash<QByteArray, qsizetype> folders_;
  QByteArray lastParent_;
  qsizetype lastFolder_ = 0;
  // Most entries of a tree share a few modes: each is made into text once.
  QByteArray lastModeBytes_;
  QString lastMode_;
};

}  // namespace korvale
