#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUrl>

namespace korvale {

namespace {

// The escapes of a string value: \s, \n, \t, \r and \\. An unknown escape keeps its backslash, so the
// Exec quoting below still sees it.
QString unescapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value[++i];
    switch (next.unicode()) {
      case 's':
        out += QLatin1Char(' ');
        break;
      case 'n':
        out += QLatin1Char('\n');
        break;
      case 't':
        out += QLatin1Char('\t');
        break;
      case 'r':
        out += QLatin1Char('\r');
        break;
      case '\\':
        out += QLatin1Char('\\');
        break;
      default:
        out += QLatin1Char('\\');
        out += next;
    }
  }
  return out;
}

// A list value: items separated by ";", "\;" standing for a semicolon inside an item.
QStringList splitList(const QString& value) {
  QStringList items;
  QString current;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('\\') && i + 1 < value.size() && value[i + 1] == QLatin1Char(';')) {
      current += QLatin1Char(';');
      ++i;
    } else if (value[i] == QLatin1Char(';')) {
      if (!current.isEmpty()) items << current;
      current.clear();
    } else {
      current += value[i];
    }
  }
  if (!current.isEmpty()) items << current;
  return items;
}

bool isTrue(const QString& value) {
  return value == QLatin1String("true");
}

bool programExists(const QString& program) {
  if (program.contains(QLatin1Char('/'))) {
    const QFileInfo info(program);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
  }
  return !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

std::optional<QStringList> DesktopEntry::splitExec(const QString& exec) {
  QStringList args;
  QString current;
  bool inArgument = false;
  bool quoted = false;
  QList<bool> wasQuoted;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\')) {
        if (i + 1 == exec.size()) return std::nullopt;
        const QChar next = exec[++i];
        if (next != QLatin1Char('"') && next != QLatin1Char('`') && next != QLatin1Char('$') &&
            next != QLatin1Char('\\'))
          return std::nullopt;
        current += next;
      } else {
        current += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArgument) {
        args << current;
        current.clear();
        inArgument = false;
      }
      continue;
    }
    inArgument = true;
    if (c == QLatin1Char('"')) {
      quoted = true;
      if (wasQuoted.size() <= args.size()) wasQuoted.resize(args.size() + 1);
      wasQuoted[args.size()] = true;
    } else if (c == QLatin1Char('\\')) {
      // Outside quotes a backslash is a reserved character: the format asks for quoting.
      return std::nullopt;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  if (inArgument) args << current;
  if (args.isEmpty() || args.front().isEmpty() || args.front().startsWith(QLatin1Char('%'))) return std::nullopt;

  for (qsizetype a = 0; a < args.size(); ++a) {
    const QString& arg = args[a];
    for (qsizetype i = 0; i < arg.size(); ++i) {
      if (arg[i] != QLatin1Char('%')) continue;
      if (i + 1 == arg.size()) return std::nullopt;
      const QChar code = arg[++i];
      if (!QStringLiteral("fFuUickdDnNvm%").contains(code)) return std::nullopt;
      const bool listCode = code == QLatin1Char('F') || code == QLatin1Char('U');
      const bool quotedArg = a < wasQuoted.size() && wasQuoted[a];
      if (listCode && (arg.size() != 2 || quotedArg)) return std::nullopt;
    }
  }
  return args;
}

std::optional<DesktopEntry> DesktopEntry::load(const QString& path, const QString& desktopId) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Application entries are small; a huge file is not one.
  if (file.size() > 1024 * 1024) return std::nullopt;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

  QHash<QString, QString> values;
  bool inMainGroup = false;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    // The first occurrence of a key counts; localized keys ("Name[de]") are not read.
    if (!values.contains(key)) values.insert(key, line.mid(equals + 1).trimmed());
  }

  if (values.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
  if (isTrue(values.value(QStringLiteral("Hidden")))) return std::nullopt;
  const QString tryExec = unescapeValue(values.value(QStringLiteral("TryExec")));
  if (!tryExec.isEmpty() && !programExists(tryExec)) return std::nullopt;
  const std::optional<QStringList> exec = splitExec(unescapeValue(values.value(QStringLiteral("Exec"))));
  if (!exec) return std::nullopt;

  DesktopEntry entry;
  entry.id_ = desktopId;
  entry.path_ = path;
  entry.name_ = unescapeValue(values.value(QStringLiteral("Name")));
  if (entry.name_.isEmpty()) entry.name_ = QFileInfo(desktopId).completeBaseName();
  entry.icon_ = unescapeValue(values.value(QStringLiteral("Icon")));
  entry.mimeTypes_ = splitList(values.value(QStringLiteral("MimeType")));
  entry.execArgs_ = *exec;
  entry.workingDirectory_ = unescapeValue(values.value(QStringLiteral("Path")));
  entry.terminal_ = isTrue(values.value(QStringLiteral("Terminal")));
  entry.noDisplay_ = isTrue(values.value(QStringLiteral("NoDisplay")));
  return entry;
}

QStringList DesktopEntry::commandForFile(const QString& filePath) const {
  const QString fileUrl = QString::fromUtf8(QUrl::fromLocalFile(filePath).toEncoded());
  QStringList command;
  bool fileGiven = false;
  for (const QString& arg : execArgs_) {
    if (arg == QLatin1String("%F") || arg == QLatin1String("%f")) {
      command << filePath;
      fileGiven = true;
      continue;
    }
    if (arg == QLatin1String("%U") || arg == QLatin1String("%u")) {
      command << fileUrl;
      fileGiven = true;
      continue;
    }
    if (arg == QLatin1String("%i")) {
      if (!icon_.isEmpty()) command << QStringLiteral("--icon") << icon_;
      continue;
    }
    QString expanded;
    bool onlyDeprecatedCodes = !arg.isEmpty();
    for (qsizetype i = 0; i < arg.size(); ++i) {
      if (arg[i] != QLatin1Char('%') || i + 1 == arg.size()) {
        expanded += arg[i];
        onlyDeprecatedCodes = false;
        continue;
      }
      const QChar code = arg[++i];
      if (code != QLatin1Char('d') && code != QLatin1Char('D') && code != QLatin1Char('n') &&
          code != QLatin1Char('N') && code != QLatin1Char('v') && code != QLatin1Char('m'))
        onlyDeprecatedCodes = false;
      switch (code.unicode()) {
        case '%':
          expanded += QLatin1Char('%');
          break;
        case 'f':
          expanded += filePath;
          fileGiven = true;
          break;
        case 'u':
          expanded += fileUrl;
          fileGiven = true;
          break;
        case 'c':
          expanded += name_;
          break;
        case 'k':
          expanded += path_;
          break;
        default:
          break;  // the deprecated codes and an embedded %i expand to nothing
      }
    }
    if (!onlyDeprecatedCodes) command << expanded;
  }
  if (!fileGiven) command << filePath;
  return command;
}

}  // namespace korvale
