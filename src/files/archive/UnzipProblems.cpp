#include "files/archive/UnzipProblems.h"

#include <QRegularExpression>

namespace korvale {

namespace {

// unzip's own words, as Info-ZIP UnZip 6 writes them.
const QRegularExpression kAnnounced(
    QStringLiteral("^\\s*(?:inflating|extracting|linking|exploding|unshrinking|"
                   "unreducing|expanding|un-reducing):\\s+(.*)$"));
const QRegularExpression kWriteError(QStringLiteral("^(.*):\\s+write error \\(disk full\\?\\)"));
const QRegularExpression kTruncated(QStringLiteral("^warning:\\s+(.*) is probably truncated\\s*$"));
const QRegularExpression kCannotCreate(QStringLiteral("^error:\\s+cannot create (.*?)\\s*$"));
const QRegularExpression kUnableToProcess(QStringLiteral("^\\s*unable to process (.*)\\.\\s*$"));
const QRegularExpression kSkipping(QStringLiteral("^\\s*skipping:\\s+(.*?)\\s{2,}(.*?)\\s*$"));
const QRegularExpression kInvalidData(QStringLiteral("error:\\s+invalid compressed data to inflate (.*?)\\s*$"));
// Trouble that unzip writes after the name of the entry it was writing, on the same line.
const QStringList kEntryTrouble = {QStringLiteral("bad CRC"), QStringLiteral("error:"),
                                   QStringLiteral("invalid compressed data")};

QString notEnoughSpace() {
  return QStringLiteral("there isn't enough space");
}
QString damagedArchive() {
  return QStringLiteral("the archive is damaged or incomplete");
}

// The system's words for a full disk, as unzip passes them on.
bool isFullDiskText(const QString& said) {
  return said.contains(QLatin1String("No space left on device")) || said.contains(QLatin1String("Disk quota exceeded"));
}

// Why an entry could not be made, from the system's words that unzip passes on: a name longer than
// the file system takes (255 bytes on most) is no full disk, though unzip's status says so.
QString createFailure(const QString& said, bool folder) {
  if (said.contains(QLatin1String("File name too long"))) return ArchivePaths::nameTooLongReason(folder);
  if (isFullDiskText(said)) return QStringLiteral("There isn't enough space for it.");
  return folder ? QStringLiteral("Its folder could not be made (%1).").arg(said) : said + QLatin1Char('.');
}

}  // namespace

UnzipProblems::UnzipProblems(const QByteArray& output, int exitStatus, const QString& stagingFolder)
    : staging_(stagingFolder) {
  // Names that are not UTF-8 keep their readable part.
  const QString text = QString::fromUtf8(output);
  if (text.contains(QLatin1String("incorrect password")) || text.contains(QLatin1String("password incorrect")))
    wrongPassword_ = true;

  QString current;        // the entry unzip was writing
  QString folderTrouble;  // a "checkdir error" waiting for the entry it stopped
  QString createTrouble;  // a "cannot create" waiting for its reason on the next line
  bool fullDiskSaid = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!createTrouble.isEmpty()) {
      fullDiskSaid = fullDiskSaid || isFullDiskText(line);
      addProblem(createTrouble, createFailure(line.trimmed(), false), false);
      createTrouble.clear();
      continue;
    }
    if (const QRegularExpressionMatch m = kAnnounced.match(line); m.hasMatch()) {
      QString rest = m.captured(1);
      qsizetype cut = rest.indexOf(QLatin1String(" -> "));  // a link and its target
      for (const QString& trouble : kEntryTrouble) {
        const qsizetype at = rest.indexOf(trouble);
        if (at >= 0 && (cut < 0 || at < cut)) cut = at;
      }
      current = (cut >= 0 ? rest.left(cut) : rest).trimmed();
      if (rest.contains(QLatin1String("bad CRC")))
        addProblem(current, QStringLiteral("It is damaged: its checksum does not match."), true);
      else if (rest.contains(QLatin1String("invalid compressed data")))
        addProblem(current, QStringLiteral("It is damaged."), true);
      continue;
    }
    if (line.trimmed().startsWith(QLatin1String("bad CRC")) && !current.isEmpty()) {
      addProblem(current, QStringLiteral("It is damaged: its checksum does not match."), true);
    } else if (const QRegularExpressionMatch m = kWriteError.match(line); m.hasMatch()) {
      fullDiskSaid = true;
      addProblem(m.captured(1).trimmed(), QStringLiteral("There isn't enough space for it."), true);
    } else if (const QRegularExpressionMatch t = kTruncated.match(line); t.hasMatch()) {
      fullDiskSaid = true;
      addProblem(t.captured(1), QStringLiteral("There isn't enough space for it."), true);
    } else if (const QRegularExpressionMatch d = kInvalidData.match(line); d.hasMatch()) {
      addProblem(d.captured(1).isEmpty() ? current : d.captured(1), QStringLiteral("It is damaged."), true);
    } else if (line.startsWith(QLatin1String("checkdir error:"))) {
      folderTrouble = line.mid(15).trimmed();
    } else if (const QRegularExpressionMatch u = kUnableToProcess.match(line); u.hasMatch()) {
      // The entry's name as the archive has it, not a path on the disk.
      fullDiskSaid = fullDiskSaid || isFullDiskText(folderTrouble);
      const QString reason =
          folderTrouble.contains(QLatin1String("exists but is not directory"))
              ? QStringLiteral("It would be written through a link or a file that stands where its folder should be.")
              : createFailure(folderTrouble, true);
      problems_.push_back({u.captured(1), reason});
      folderTrouble.clear();
    } else if (!folderTrouble.isEmpty() && line.startsWith(QLatin1Char(' ')) && !line.trimmed().isEmpty()) {
      // The system's reason, on the line under "checkdir error:  cannot create ...".
      folderTrouble += QStringLiteral(": ") + line.trimmed();
    } else if (const QRegularExpressionMatch c = kCannotCreate.match(line); c.hasMatch()) {
      createTrouble = c.captured(1);
    } else if (const QRegularExpressionMatch s = kSkipping.match(line); s.hasMatch()) {
      const QString said = s.captured(2);
      problems_.push_back({s.captured(1), said.contains(QLatin1String("password"))
                                              ? QStringLiteral("It is encrypted.")
                                              : QStringLiteral("unzip cannot read it (%1).").arg(said)});
    }
  }

  // What the status says of the archive as a whole.
  const bool cut = text.contains(QLatin1String("End-of-central-directory signature not found")) ||
                   text.contains(QLatin1String("unexpected end of file")) ||
                   text.contains(QLatin1String("bad zipfile offset"));
  // unzip answers 50, its "disk full", for any entry it could not create: the entries it named say
  // why, unless the disk did fill up.
  if (exitStatus == 50 && (fullDiskSaid || problems_.empty()))
    general_ = notEnoughSpace();
  else if (cut || exitStatus == 3 || exitStatus == 9 || exitStatus == 51 || (exitStatus == 2 && problems_.empty()))
    general_ = damagedArchive();
  else if (problems_.empty() && exitStatus != 0 && exitStatus != 1 && !wrongPassword_)
    general_ = QStringLiteral("unzip stopped with an error (status %1)").arg(exitStatus);
}

QString UnzipProblems::entryName(QString path) const {
  const QString prefix = staging_.endsWith(QLatin1Char('/')) ? staging_ : staging_ + QLatin1Char('/');
  if (path.startsWith(prefix)) path = path.mid(prefix.size());
  return path;
}

void UnzipProblems::addProblem(const QString& entry, const QString& reason, bool damaged) {
  const QString name = entryName(entry);
  if (name.isEmpty()) return;
  if (damaged && !damaged_.contains(name)) damaged_ << name;
  for (const ArchiveProblem& known : problems_)
    if (known.name == name) return;
  problems_.push_back({name, reason});
}

}  // namespace korvale
