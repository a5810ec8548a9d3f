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
#include <QStringConverter>
#include <QStringView>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

class LsListingReader {
 public:
  // basePath: the listed folder; now: the moment dates without a year are placed against.
  explicit LsListingReader(const QString& basePath, const QDateTime& now = QDateTime::currentDateTime());

  // A piece of the tool's output, cut anywhere (inside a line or a UTF-8 character too). An empty
  // line right after an entry ends that entry's name (a name that ends in a line break): the entry
  // is taken back and counted as not shown.
  void feed(QByteArrayView bytes);
  // One line without its line feed; a carriage return at its end is dropped. A line that is no
  // listing entry, or that names ".", ".." or something that is no file name, is left out.
  void readLine(QStringView line);
  // sftp ends its lines with a line feed alone: a carriage return before one is the last character
  // of a name ("report\r", which is not "report"), not part of the line's end. An FTP server ends
  // its lines with both, and curl passes them on as they came.
  void setLinesEndInLineFeedAlone(bool alone) { lineFeedAlone_ = alone; }
  // The entries in the order of their lines, the output's last unfinished line read as well.
  QList<RemoteEntry> finish();

  // The entries as a pane's listing. Lines that came but none of which could be read are an error
  // (that is no empty folder); unread lines and entries left out are counted in the notice.
  // serverCutShort: the server's own words when it said that it cut the listing short.
  RemoteResult<RemoteListing> finishListing(const QString& serverCutShort = {});

  // Lines that said something but gave no entry: a listing style this reader does not know, or an
  // entry with an empty name. Totals, the tool's prompts, "." and ".." are not counted.
  qsizetype unreadableLines() const { return unreadable_; }
  // Entries left out because no command could name them to the server again: their names hold a
  // line break (or a control character the tool cannot send), or are not UTF-8.
  qsizetype unshowableNames() const { return unshowable_; }
  // The first such line, to show what the server sent.
  QString firstUnreadableLine() const { return firstUnreadable_; }
  // Whether a "." entry came: the listing was of a folder's contents, not of a single entry.
  bool listedFolderItself() const { return listedFolderItself_; }
  // A tool that cannot print a byte shows it as a backslash and three octal digits ("\303\274"):
  // those are read back into the bytes they stand for before the line is read.
  void setDecodeOctalEscapes(bool decode) { decodeOctalEscapes_ = decode; }
  // Whether the tool can send a name that holds a control character other than a line break (a tab,
  // \x01): sftp takes one in its commands, curl refuses one in an address. Where it can, such names
  // are entries; where not, they are left out and counted. A line break (or NUL) is never sent: it
  // would end the command.
  void setControlCharactersSendable(bool sendable) { controlCharactersSendable_ = sendable; }

 private:
  void readLineBytes(QByteArrayView line);
  // A line that is valid UTF-8, its carriage return gone.
  void readUtf8Line(QByteArrayView line);
  void countUnreadable(QStringView line);
  // Makes the memory of the next entries ready at once.
  void prepareRoom();
  // Writes the entry's path and name, a valid UTF-8 name (ascii: of ASCII alone), into the block of
  // text they share.
  void setNameAndPath(RemoteEntry& entry, QByteArrayView name, bool ascii);
  void startTextBlock(qsizetype atLeast);
  bool sendable(QByteArrayView name) const;
  // Whether the line is the rest of a name that holds a line break: the tool prints such a name as
  // it is, so its entry line ends at the break and the rest comes as lines of their own. Its entry
  // (of a name cut short, which may be another file's) is taken back and counted as not shown.
  bool continuesBrokenName(QStringView line);

  QString prefix_;  // the listed folder with one "/" after it
  QDateTime now_;
  QByteArray partial_;  // the start of a line whose end has not arrived yet
  QList<RemoteEntry> entries_;
  qsizetype preparedUntil_ = 0;  // the entries whose memory is ready
  // The names and paths are written one after another into blocks of text that their strings share.
  QString textBlock_;
  char16_t* textAt_ = nullptr;  // the block's first free character
  char16_t* textEnd_ = nullptr;
  qsizetype nextTextBlock_ = 256;  // characters
  // A name's leading U+FEFF is part of it, not a byte-order mark: without it the name is another's.
  QStringDecoder nameDecoder_{QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
  // Most entries share their date and mode texts with the line before; those are read once and
  // their results shared.
  QHash<QByteArray, std::optional<QDateTime>> dates_;
  QByteArray lastDateText_;
  std::optional<QDateTime> lastDate_;
  // The mode text as it came, beside the text made of it: compared as bytes with the next line's.
  QByteArray lastPermissionsText_;
  QString lastPermissions_;
  qsizetype unreadable_ = 0;
  QString firstUnreadable_;
  qsizetype unshowable_ = 0;
  bool decodeOctalEscapes_ = false;
  bool controlCharactersSendable_ = false;
  bool lineFeedAlone_ = false;
  bool listedFolderItself_ = false;
  // What the line before gave: an entry, the rest of a broken name, or something else.
  enum class LastLine { other, entry, brokenName };
  LastLine lastLine_ = LastLine::other;
};

}  // namespace korvale
