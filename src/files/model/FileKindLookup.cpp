#include "files/model/FileKindLookup.h"

#include <fnmatch.h>

#include <QFile>
#include <QStandardPaths>
#include <mutex>
#include <vector>

namespace korvale {

namespace {

// The database's name patterns that can look at more than a name's ending: those that do not
// start with "*" (whole names such as "makefile", "readme*"), and "*X" where X does not start with
// a dot (such as "*~"). A name that none of them can match is typed by its ending alone, which is
// what lets a listing ask the database once per ending. Read from the same globs2 files the
// database reads; when none can be read, every name is looked up on its own.
struct WholeNamePattern {
  QByteArray pattern;
  QString tail;  // the literal text after its last wildcard: a quick test before fnmatch
};

struct EndingRules {
  bool usable = false;
  // Patterns not starting with "*", by the lower-case first character they need (128: any).
  std::vector<WholeNamePattern> byFirstChar[129];
  // The X of each "*X" pattern whose X does not start with a dot, and the longest one's length.
  std::vector<QString> looseSuffixes;
  int longestLooseSuffix = 0;
};

const EndingRules& endingRules() {
  static const EndingRules rules = [] {
    EndingRules r;
    const QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/globs2"));
    for (const QString& path : files) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      r.usable = true;
      while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3) continue;
        const QByteArray& pattern = fields[2];
        if (pattern.isEmpty()) continue;
        if (pattern.startsWith('*')) {
          const QByteArray rest = pattern.mid(1);
          if (!rest.startsWith('.')) {
            r.looseSuffixes.push_back(QString::fromUtf8(rest));
            r.longestLooseSuffix = std::max(r.longestLooseSuffix, int(rest.size()));
          }
          continue;
        }
        const unsigned char first = static_cast<unsigned char>(pattern[0]);
        const bool wild = first == '[' || first == '?' || first >= 0x80;
        qsizetype tailStart = pattern.size();
        while (tailStart > 0 && !QByteArrayView("*?]").contains(pattern[tailStart - 1])) --tailStart;
        r.byFirstChar[wild ? 128 : std::tolower(first)].push_back({pattern, QString::fromUtf8(pattern.mid(tailStart))});
      }
    }
    return r;
  }();
  return rules;
}

enum class NameShape {
  endingDecides,     // only patterns within the ending from the first dot can match
  noPatternMatches,  // no dot, and no pattern that could match a name without one does
  askDatabase,
};

NameShape shapeOf(const QString& name, qsizetype firstDot) {
  const EndingRules& rules = endingRules();
  if (!rules.usable) return NameShape::askDatabase;
  const ushort first = name.isEmpty() ? 0 : name.at(0).toLower().unicode();
  QByteArray utf8;
  for (const auto* list : {&rules.byFirstChar[first < 128 ? first : 128], &rules.byFirstChar[128]}) {
    for (const WholeNamePattern& p : *list) {
      if (!name.endsWith(p.tail, Qt::CaseInsensitive)) continue;
      if (utf8.isEmpty()) utf8 = name.toUtf8();
      if (::fnmatch(p.pattern.constData(), utf8.constData(), FNM_CASEFOLD) == 0) return NameShape::askDatabase;
    }
  }
  if (firstDot >= 0)
    return name.size() - firstDot >= rules.longestLooseSuffix ? NameShape::endingDecides : NameShape::askDatabase;
  for (const QString& suffix : rules.looseSuffixes)
    if (name.endsWith(suffix, Qt::CaseInsensitive)) return NameShape::askDatabase;
  return NameShape::noPatternMatches;
}

}  // namespace

const QString& FileKindLookup::folderKind() {
  static const QString kind = QStringLiteral("Folder");
  return kind;
}

const QString& FileKindLookup::fileKind() {
  static const QString kind = QStringLiteral("File");
  return kind;
}

const QString& FileKindLookup::kindByName(const QString& name, bool* settled) {
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  const NameShape shape = shapeOf(name, dot);
  if (shape == NameShape::noPatternMatches) {
    *settled = false;
    return fileKind();
  }
  const bool wholeName = shape == NameShape::askDatabase;
  QString ending;
  if (!wholeName) {
    ending = name.mid(dot);
    auto it = kindByEnding_.constFind(ending);
    if (it != kindByEnding_.constEnd()) {
      *settled = it->has_value();
      return *settled ? **it : fileKind();
    }
  }
  const QList<QMimeType> byName = database_.mimeTypesForFileName(name);
  // Any candidate settles it; only a name that says nothing leaves it to the content. Of several
  // candidates (".h": C or C++ header) the database's own pick by name is taken: telling them apart
  // by content costs tens of microseconds a file, more than listing it.
  *settled = !byName.isEmpty();
  const QString& kind = byName.isEmpty() ? fileKind()
                        : byName.size() == 1
                            ? kindForMime(byName.first())
                            : kindForMime(database_.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
  if (!wholeName) kindByEnding_.insert(ending, *settled ? std::optional<QString>(kind) : std::nullopt);
  return kind;
}

const QString& FileKindLookup::kindForFile(const QString& name, mode_t mode, qint64 size) {
  if (S_ISLNK(mode)) {
    // A link whose target is missing: as much as its name says.
    bool settled = false;
    return kindByName(name, &settled);
  }
  if (!S_ISREG(mode)) {
    const char* special = S_ISFIFO(mode)   ? "inode/fifo"
                          : S_ISSOCK(mode) ? "inode/socket"
                          : S_ISCHR(mode)  ? "inode/chardevice"
                          : S_ISBLK(mode)  ? "inode/blockdevice"
                                           : nullptr;
    return special ? kindForMime(database_.mimeTypeForName(QLatin1String(special))) : fileKind();
  }

  bool settled = false;
  const QString& byName = kindByName(name, &settled);
  if (settled) return byName;
  // A name that tells nothing: what the stat already says, without reading the file. The
  // database's content rules cost close to 200 microseconds a file, fifty times the listing
  // itself, and folders of such names (mail folders, object stores) hold many thousands.
  if (size == 0) return kindForMime(database_.mimeTypeForName(QStringLiteral("application/x-zerosize")));
  if (mode & (S_IXUSR | S_IXGRP | S_IXOTH))
    return kindForMime(database_.mimeTypeForName(QStringLiteral("application/x-executable")));
  return fileKind();
}

const QString& FileKindLookup::kindForMime(const QMimeType& type) {
  // octet-stream is the database's "no particular type".
  if (!type.isValid() || type.name() == QLatin1String("application/octet-stream")) return fileKind();
  auto it = kindByMimeName_.constFind(type.name());
  if (it != kindByMimeName_.constEnd()) return *it;
  // Reading a type's comment parses its description; keep one text per type for the process.
  static std::mutex sharedMutex;
  static QHash<QString, QString> sharedKinds;
  QString comment;
  {
    std::lock_guard lock(sharedMutex);
    auto shared = sharedKinds.constFind(type.name());
    if (shared != sharedKinds.constEnd()) {
      comment = *shared;
    } else {
      comment = type.comment();
      if (comment.isEmpty()) comment = fileKind();
      sharedKinds.insert(type.name(), comment);
    }
  }
  return *kindByMimeName_.insert(type.name(), comment);
}

}  // namespace korvale
