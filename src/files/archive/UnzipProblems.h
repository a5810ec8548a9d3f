// What unzip said about an extraction that did not go through whole, in words: the entries it
// refused or could not write, the entries it wrote damaged or cut short (which are not kept), and
// what went wrong with the archive as a whole ("there isn't enough space", "the archive is damaged
// or incomplete"). unzip's exit status alone is only a number.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "files/archive/ArchiveEntryRelocator.h"

namespace korvale {

class UnzipProblems {
 public:
  // output: unzip's standard output and standard error as one stream, in the order written (an
  // entry's trouble follows its name on the same line); exitStatus: unzip's; stagingFolder: the
  // folder given to "-d", whose path unzip puts before every entry's name.
  UnzipProblems(const QByteArray& output, int exitStatus, const QString& stagingFolder);

  // Entries not extracted, or extracted damaged, with the reason; by their names in the archive.
  const std::vector<ArchiveProblem>& problems() const { return problems_; }
  // Entries written but damaged or cut short, by their names in the archive: to be removed.
  const QStringList& damagedEntries() const { return damaged_; }
  // What went wrong with the archive as a whole, as the end of a sentence; empty when only some
  // entries had trouble.
  const QString& generalReason() const { return general_; }
  // Whether unzip said the password was wrong.
  bool wrongPassword() const { return wrongPassword_; }

 private:
  void addProblem(const QString& entry, const QString& reason, bool damaged);
  QString entryName(QString path) const;

  QString staging_;
  std::vector<ArchiveProblem> problems_;
  QStringList damaged_;
  QString general_;
  bool wrongPassword_ = false;
};

}  // namespace korvale
