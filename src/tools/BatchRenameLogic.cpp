#include "tools/BatchRenameLogic.h"

#include <QSet>
#include <limits>

namespace korvale {

namespace {

bool isSpace(QChar c) {
  return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The name a file is split by: from its URL, so that a shown name without the extension (as some
// listings give) still keeps the extension on disk.
struct Split {
  QString base;
  QString extensionSuffix;  // "." + extension, or empty
};

Split split(const FileItem& item) {
  if (item.isDirectory) return {item.name, {}};
  const QString extension = item.url.pathExtension();
  if (extension.isEmpty()) return {item.name, {}};
  return {PathString::deletingExtension(item.url.lastPathComponent()), QLatin1Char('.') + extension};
}

QString replaced(const QString& text, const BatchRenameLogic::Parameters& p) {
  QString result = text;
  return result.replace(p.findString, p.replaceString, p.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// The widest counter we print: no file system takes a longer name, and a huge width must not
// allocate a huge string.
constexpr qint64 maximumCounterWidth = 255;

}  // namespace

std::optional<BatchRenameLogic::Mode> BatchRenameLogic::modeFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<Mode>(raw);
}

std::optional<BatchRenameLogic::AddPosition> BatchRenameLogic::addPositionFromRaw(int raw) {
  if (raw < 0 || raw > 1) return std::nullopt;
  return static_cast<AddPosition>(raw);
}

std::optional<BatchRenameLogic::NameFormat> BatchRenameLogic::nameFormatFromRaw(int raw) {
  if (raw < 0 || raw > 1) return std::nullopt;
  return static_cast<NameFormat>(raw);
}

QStringList BatchRenameLogic::modeTitles() {
  return {QStringLiteral("Replace Text"), QStringLiteral("Add Text"), QStringLiteral("Format")};
}

QStringList BatchRenameLogic::addPositionTitles() {
  return {QStringLiteral("After Name"), QStringLiteral("Before Name")};
}

QStringList BatchRenameLogic::nameFormatTitles() {
  return {QStringLiteral("Name and Index"), QStringLiteral("Name and Counter")};
}

bool BatchRenameLogic::isBlank(const QString& text) {
  for (QChar c : text)
    if (!isSpace(c)) return false;
  return true;
}

QString BatchRenameLogic::zeroFilled(qint64 value, qint64 width) {
  const bool negative = value < 0;
  // Through the unsigned value, so that the smallest integer has a magnitude too.
  const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
  QString digits = QString::number(magnitude);
  const qint64 w = std::min(width, maximumCounterWidth);
  const qint64 fill = w - (negative ? 1 : 0) - digits.size();
  if (fill > 0) digits.prepend(QString(static_cast<qsizetype>(fill), QLatin1Char('0')));
  return negative ? QLatin1Char('-') + digits : digits;
}

std::vector<BatchRenameLogic::Rename> BatchRenameLogic::computeNewNames(const FileItemList& items,
                                                                        const Parameters& p) {
  std::vector<Rename> result;
  result.reserve(items.size());
  qint64 counter = p.startNumber;
  for (const FileItemPtr& item : items) {
    Split parts = split(*item);
    const QString oldBase = parts.base;
    QString text;
    switch (p.mode) {
      case Mode::replaceText:
        if (p.findString.isEmpty()) {
          text = parts.base;
        } else if (!p.includeExtension) {
          text = replaced(parts.base, p);
        } else {
          const QString whole = replaced(item->name, p);
          const QString newBase = PathString::deletingExtension(whole);
          if (isBlank(newBase)) {
            text = oldBase;
          } else {
            const QString newExtension = PathString::extension(whole);
            text = newBase;
            parts.extensionSuffix = newExtension.isEmpty() ? QString() : QLatin1Char('.') + newExtension;
          }
        }
        break;
      case Mode::addText:
        if (p.addString.isEmpty())
          text = parts.base;
        else if (p.addPosition == AddPosition::afterName)
          text = parts.base + p.addString;
        else
          text = p.addString + parts.base;
        break;
      case Mode::format: {
        const QString label = p.customFormatName.isEmpty() ? QStringLiteral("Untitled") : p.customFormatName;
        const QString number = p.formatType == NameFormat::nameAndIndex
                                   ? QString::number(counter)
                                   : zeroFilled(counter, p.counterPadding >= 1 ? p.counterPadding : 1);
        text = label + QLatin1Char(' ') + number;
        // The largest counter has no next value: it stays there rather than wrap around.
        if (counter < std::numeric_limits<qint64>::max()) ++counter;
        break;
      }
    }
    if (isBlank(text)) text = oldBase;
    result.emplace_back(item, text + parts.extensionSuffix);
  }
  return result;
}

QString BatchRenameLogic::refusalReason(const QString& newName) {
  if (newName.contains(QLatin1Char('/'))) return QStringLiteral("A name can't contain \u201C/\u201D");
  if (newName.contains(QChar(0))) return QStringLiteral("A name can't contain a NUL character");
  if (newName == QLatin1String(".") || newName == QLatin1String(".."))
    return QStringLiteral("\u201C") + newName + QStringLiteral("\u201D can't be used as a name");
  if (newName.isEmpty()) return QStringLiteral("A name can't be empty");
  return {};
}

std::vector<BatchRenameLogic::Rename> BatchRenameLogic::confirmedPairs(const std::vector<Rename>& preview) {
  std::vector<Rename> pairs;
  for (const Rename& pair : preview)
    if (pair.second != pair.first->name && refusalReason(pair.second).isEmpty()) pairs.push_back(pair);
  return pairs;
}

QString BatchRenameLogic::warningText(const FileItemList& items, const Parameters& p,
                                      const std::vector<Rename>& preview,
                                      const std::function<bool(const Url&, const QString&)>& existsInFolder) {
  QStringList warnings;
  if (p.mode == Mode::replaceText && !p.findString.isEmpty() && !p.includeExtension) {
    for (const FileItemPtr& item : items) {
      const QString base =
          item->isDirectory ? item->name : PathString::deletingExtension(item->url.lastPathComponent());
      if (isBlank(replaced(base, p))) {
        warnings << QStringLiteral("some files would result in an empty name and will be skipped");
        break;
      }
    }
  }
  QStringList changed;
  for (const Rename& pair : preview)
    if (pair.second != pair.first->name) changed << pair.second;
  if (!changed.isEmpty()) {
    const QSet<QString> distinct(changed.begin(), changed.end());
    if (distinct.size() < changed.size()) warnings << QStringLiteral("duplicate names within selection");
    if (!items.empty() && existsInFolder) {
      // The renames run in preview order: a name is free for a pair only once an earlier pair has
      // taken its item away from it; a selected item that keeps its name, or is renamed later,
      // still holds it.
      QSet<QString> freed;
      const Url folder = items.front()->url.deletingLastPathComponent();
      QSet<QString> asked;
      for (const Rename& pair : preview) {
        const QString& name = pair.second;
        if (name == pair.first->name) continue;
        const bool lookUp = !freed.contains(name) && !asked.contains(name);
        freed.insert(pair.first->name);
        if (!lookUp) continue;
        asked.insert(name);
        // A refused name is never looked up: "../x" would ask about another folder.
        if (!refusalReason(name).isEmpty()) continue;
        if (existsInFolder(folder, name)) {
          warnings << QStringLiteral("some names already exist on disk");
          break;
        }
      }
    }
  }
  if (warnings.isEmpty()) return {};
  return QStringLiteral("Warning: ") + warnings.join(QStringLiteral("; ")) +
         QStringLiteral(". Affected files will be renamed with a suffix.");
}

}  // namespace korvale
