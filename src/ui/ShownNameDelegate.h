// A list's column of names from outside (a server's files, a sync's paths), drawn as the pane draws
// its names: line breaks and bidirectional controls shown, so that no name reads as another or
// hides its extension. The model keeps the names as they are, for a screen reader and for the code.
#pragma once

#include <QStyledItemDelegate>

namespace korvale {

class ShownNameDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override;
};

}  // namespace korvale
