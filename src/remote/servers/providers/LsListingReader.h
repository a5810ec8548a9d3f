// Reads a tool's long listing as it arrives, piece by piece, into RemoteEntry values. A listing of
// ten thousand entries is most of a megabyte of text: reading it line by line straight from the
// tool's bytes keeps no whole copy of it (no decoded text, no list of lines), so the entries are
// ready as soon as the tool ends.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

class LsListingReader {
 public:
  // basePath: the listed folder; now: the moment dates without a year are placed against.
  explicit LsListingReader(const QString& basePath, const QDateTime& now = QDateTime::currentDateTime());

  // A piece of the tool's output, cut anywhere (inside a line or a UTF-8 character too).
  void feed(QByteArrayView bytes);
  // One line without its line feed; a carriage return at its end is dropped. A line that is no
  // listing entry, or that names ".", ".." or something that is no file name, is left out.
  void readLine(QStringView line);
  // The entries in the order of their lines, the output's last unfinished line read as well.
  QList<RemoteEntry> finish();

  // The entries as a pane's listing. Lines that came but none of which could be read are an error
  // (that is no empty folder); unread lines are counted in the notice. serverCutShort: the server's
  // own words when it said that it cut the listing short.
  RemoteResult<RemoteListing> finishListing(const QString& serverCutShort = {});

  // Lines that said something but gave no entry: a listing style this reader does not know, or an
  // entry whose name cannot be a file name. Totals, the tool's prompts, "." and ".." are not counted.
  qsizetype unreadableLines() const { return unreadable_; }
  // The first such line, to show what the server sent.
  QString firstUnreadableLine() const { return firstUnreadable_; }
  // A tool that cannot print a byte shows it as a backslash and three octal digits ("\303\274"):
  // those are read back into the bytes they stand for before the line is read.
  void setDecodeOctalEscapes(bool decode) { decodeOctalEscapes_ = decode; }

 private:
  void readLineBytes(QByteArrayView line);
  // A line that is valid UTF-8, its carriage return gone.
  void readUtf8Line(QByteArrayView line);
  void countUnreadable(QStringView line);
  // Whether the line is the rest of a name that holds a line break: the tool prints such a name as
  // it is, so its entry line ends at the break and the rest comes as lines of their own. Its entry
  // (of a name cut short, which may be another file's) is taken back and counted as unreadable.
  bool continuesBrokenName(QStringView line);

  QString prefix_;  // the listed folder with one "/" after it
  QDateTime now_;
  QByteArray partial_;  // the start of a line whose end has not arrived yet
  QList<RemoteEntry> entries_;
  // Most entries share their date and mode texts with the line before; those are read once and
  // their results shared.
  QHash<QByteArray, std::optional<QDateTime>> dates_;
  QByteArray lastDateText_;
  std::optional<QDateTime> lastDate_;
  QString lastPermissions_;
  qsizetype unreadable_ = 0;
  QString firstUnreadable_;
  bool decodeOctalEscapes_ = false;
  // What the line before gave: an entry, the rest of a broken name, or something else.
  enum class LastLine { other, entry, brokenName };
  LastLine lastLine_ = LastLine::other;
};

}  // namespace korvale
