// The new names of a batch rename: for each item, in order, the name it would receive under one set
// of rename settings. Pure: it touches neither the file system nor the items, so the sheet runs it
// again on every change of its settings.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/FileOperationManager.h"

namespace korvale {

class BatchRenameLogic {
 public:
  // Raw values are the positions in the pop-up buttons that choose them.
  enum class Mode { replaceText = 0, addText = 1, format = 2 };
  enum class AddPosition { afterName = 0, beforeName = 1 };
  enum class NameFormat { nameAndIndex = 0, nameAndCounter = 1 };

  static std::optional<Mode> modeFromRaw(int raw);
  static std::optional<AddPosition> addPositionFromRaw(int raw);
  static std::optional<NameFormat> nameFormatFromRaw(int raw);
  static QStringList modeTitles();         // "Replace Text", "Add Text", "Format"
  static QStringList addPositionTitles();  // "After Name", "Before Name"
  static QStringList nameFormatTitles();   // "Name and Index", "Name and Counter"

  struct Parameters {
    Mode mode = Mode::replaceText;
    QString findString;
    QString replaceString;
    bool caseSensitive = true;
    bool includeExtension = false;
    QString addString;
    AddPosition addPosition = AddPosition::afterName;
    NameFormat formatType = NameFormat::nameAndIndex;
    QString customFormatName;
    qint64 startNumber = 1;
    qint64 counterPadding = 3;
  };

  using Rename = FileOperationManager::RenamePair;

  // One pair per item, in item order; a pair whose name equals the item's name means no change.
  static std::vector<Rename> computeNewNames(const FileItemList& items, const Parameters& parameters);

  // Why a computed name cannot be used, or an empty text. A name holding "/" or NUL, or equal to
  // "." or "..", would move the item into another folder or break it: such a pair is shown with
  // this reason and never renamed.
  static QString refusalReason(const QString& newName);

  // The pairs that Rename applies: changed and usable, in preview order.
  static std::vector<Rename> confirmedPairs(const std::vector<Rename>& preview);

  // The sheet's warning line ("Warning: ... Affected files will be renamed with a suffix."), or an
  // empty text. existsInFolder answers whether the first item's folder holds an item of a name.
  static QString warningText(const FileItemList& items, const Parameters& parameters,
                             const std::vector<Rename>& preview,
                             const std::function<bool(const Url& folder, const QString& name)>& existsInFolder);

  // Empty once the space characters (not line breaks) are removed from both ends.
  static bool isBlank(const QString& text);
  // The counter of the "Name and Counter" format: zero-filled to at least `width` characters,
  // the sign first, as printf's "%0*lld" does.
  static QString zeroFilled(qint64 value, qint64 width);
};

}  // namespace korvale
