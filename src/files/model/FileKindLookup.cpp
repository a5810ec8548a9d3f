#include "files/model/FileKindLookup.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <mutex>
#include <vector>

namespace korvale {

namespace {

// The type the database gives a name depends only on which of its name patterns (globs2) match
// the name. Nearly all of them are plain endings ("*.pdf", "*.tar.gz"); of those, the longest that
// a name ends with stands for all the others it ends with. So a name's signature (that longest
// ending, and which of the few other patterns match: whole names such as "makefile" or "readme*",
// endings without a dot such as "*~", endings with wildcards such as "*.[1-9]") decides its type,
// and a listing asks the database once per signature: "a.tar.gz" and "b.tar.gz" share ".tar.gz",
// "v1.2.3.log" and "v1.7.9.log" share ".log". Read from the same globs2 files the database reads;
// when none can be read, every name is looked up on its own.
struct NamePattern {
  QString pattern;  // lower case unless case-sensitive
  QString tail;     // the literal text after its last wildcard: a quick test before fnmatch
  bool caseSensitive = false;
  int index = 0;
};

struct NameRules {
  bool usable = false;
  // The patterns that are not plain endings, by the lower-case first character they need
  // (128: any, which holds every pattern that starts with a wildcard).
  std::vector<NamePattern> byFirstChar[129];
  // The plain endings with their dot (".tar.gz"), lower case; and the case-sensitive ones as written.
  QSet<QString> endings;
  QSet<QString> caseSensitiveEndings;
  int mostDotsInEnding = 1;
};

bool isWildcard(char c) {
  return c == '*' || c == '?' || c == '[';
}

QChar folded(QChar c, bool caseSensitive) {
  return caseSensitive ? c : c.toLower();
}

// Whether the character at `p` of the glob (a character, '?', a set "[a-z0-9]" or "[!...]", or '\'
// and the character it quotes) takes `c`; `p` then moves past it. A '[' without its ']' is itself.
bool globTakes(QStringView glob, qsizetype* p, QChar c, bool caseSensitive) {
  const QChar first = glob[*p];
  if (first == u'?') {
    ++*p;
    return true;
  }
  if (first == u'[') {
    qsizetype q = *p + 1;
    const bool negated = q < glob.size() && (glob[q] == u'!' || glob[q] == u'^');
    if (negated) ++q;
    bool taken = false;
    // A ']' right after the opening is one of the set.
    for (bool firstInSet = true; q < glob.size() && (firstInSet || glob[q] != u']'); firstInSet = false) {
      const QChar low = folded(glob[q], caseSensitive);
      if (q + 2 < glob.size() && glob[q + 1] == u'-' && glob[q + 2] != u']') {
        const QChar high = folded(glob[q + 2], caseSensitive);
        taken = taken || (low <= c && c <= high);
        q += 3;
      } else {
        taken = taken || low == c;
        ++q;
      }
    }
    if (q < glob.size()) {
      *p = q + 1;
      return taken != negated;
    }
  }
  if (first == u'\\' && *p + 1 < glob.size()) ++*p;
  const bool same = folded(glob[*p], caseSensitive) == c;
  ++*p;
  return same;
}

// Whether the whole name matches the glob, as fnmatch without flags matches it ('*' any run, '?'
// any character, sets), the name's case folded unless the pattern is case-sensitive. fnmatch with
// FNM_CASEFOLD made every name wide characters in a UTF-8 locale, once for each of the patterns that
// every name is tried against: a tenth of a big folder's listing.
bool globMatches(QStringView glob, QStringView name, bool caseSensitive) {
  qsizetype p = 0, n = 0;
  qsizetype afterStar = -1, starAt = 0;  // where the last '*' was, and where its run ends now
  while (n < name.size()) {
    if (p < glob.size() && glob[p] == u'*') {
      afterStar = ++p;
      starAt = n;
      continue;
    }
    qsizetype next = p;
    if (p < glob.size() && globTakes(glob, &next, folded(name[n], caseSensitive), caseSensitive)) {
      p = next;
      ++n;
      continue;
    }
    // The last '*' takes one more character, and the rest is tried again.
    if (afterStar < 0) return false;
    p = afterStar;
    n = ++starAt;
  }
  while (p < glob.size() && glob[p] == u'*') ++p;
  return p == glob.size();
}

// Made once and never destroyed, like the other tables here: the listings' workers read them, and
// one may still be reading while the program ends.
const NameRules& nameRules() {
  static const NameRules& rules = *new NameRules([] {
    NameRules r;
    const QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/globs2"));
    int index = 0;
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
        const bool caseSensitive = fields.size() > 3 && fields[3].split(',').contains("cs");
        const QByteArray ending = pattern.startsWith("*.") ? pattern.mid(1) : QByteArray();
        if (!ending.isEmpty() && std::none_of(ending.begin(), ending.end(), isWildcard)) {
          const QString text = QString::fromUtf8(ending);
          if (caseSensitive)
            r.caseSensitiveEndings.insert(text);
          else
            r.endings.insert(text.toLower());
          r.mostDotsInEnding = std::max(r.mostDotsInEnding, int(text.count(QLatin1Char('.'))));
          continue;
        }
        const unsigned char first = static_cast<unsigned char>(pattern[0]);
        const bool wild = isWildcard(char(first)) || first >= 0x80;
        qsizetype tailStart = pattern.size();
        while (tailStart > 0 && !QByteArrayView("*?]").contains(pattern[tailStart - 1])) --tailStart;
        const QString text = QString::fromUtf8(pattern);
        r.byFirstChar[wild ? 128 : std::tolower(first)].push_back(
            {caseSensitive ? text : text.toLower(), QString::fromUtf8(pattern.mid(tailStart)), caseSensitive, ++index});
      }
    }
    return r;
  }());
  return rules;
}

// The longest plain ending of the database that the name ends with, as the name writes it; empty
// for none. Only the last few dots can start one.
QString longestKnownEnding(const QString& name, const NameRules& rules) {
  qsizetype dots[8];
  const int wanted = std::min(rules.mostDotsInEnding, 8);
  int found = 0;
  // An ending stands for a pattern's "*" and more: a name that is nothing but the ending
  // (".tar.gz") only ends with the shorter ones.
  qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  while (dot > 0 && found < wanted) {
    dots[found++] = dot;
    dot = name.lastIndexOf(QLatin1Char('.'), dot - 1);
  }
  for (int k = found - 1; k >= 0; --k) {
    const QString ending = name.mid(dots[k]);
    if (rules.endings.contains(ending.toLower()) || rules.caseSensitiveEndings.contains(ending)) return ending;
  }
  return {};
}

// The name's signature (see NameRules); empty when no pattern matches it. Nullopt when the
// patterns could not be read.
std::optional<QString> signatureOf(const QString& name) {
  const NameRules& rules = nameRules();
  if (!rules.usable) return std::nullopt;
  QString signature = longestKnownEnding(name, rules);
  const ushort first = name.isEmpty() ? 0 : name.at(0).toLower().unicode();
  // The patterns for the name's first character, then those for any; a name that starts with
  // another character than ASCII has the latter alone.
  const std::vector<NamePattern>* any = &rules.byFirstChar[128];
  const std::vector<NamePattern>* own = first < 128 ? &rules.byFirstChar[first] : nullptr;
  for (const auto* list : {own, any}) {
    if (!list) continue;
    for (const NamePattern& p : *list) {
      if (!name.endsWith(p.tail, p.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)) continue;
      if (globMatches(p.pattern, name, p.caseSensitive)) signature += QChar(1) + QString::number(p.index);
    }
  }
  return signature;
}

}  // namespace

const QString& FileKindLookup::folderKind() {
  static const QString& kind = *new QString(QStringLiteral("Folder"));
  return kind;
}

const QString& FileKindLookup::fileKind() {
  static const QString& kind = *new QString(QStringLiteral("File"));
  return kind;
}

const QString& FileKindLookup::brokenLinkKind() {
  static const QString& kind = *new QString(QStringLiteral("Broken link"));
  return kind;
}

const QString& FileKindLookup::kindByName(const QString& name, bool* settled) {
  const std::optional<QString> signature = signatureOf(name);
  if (signature && signature->isEmpty()) {
    // No pattern of the database matches: the name says nothing.
    *settled = false;
    return fileKind();
  }
  if (signature) {
    auto it = kindBySignature_.constFind(*signature);
    if (it != kindBySignature_.constEnd()) {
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
  if (signature) kindBySignature_.insert(*signature, *settled ? std::optional<QString>(kind) : std::nullopt);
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
  static std::mutex& sharedMutex = *new std::mutex;
  static auto& sharedKinds = *new QHash<QString, QString>;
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
