// One row of the connection list, drawn by the list's delegate: the protocol's symbol (in the
// accent colour while connected), the label over the detail line, and at the right the status dot,
// whose tooltip is the state text. Drawn, not made of widgets, so that a list of hundreds of
// connections opens at once.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "files/seams/ConnectionState.h"

namespace korvale {

class ConnectionRowView : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kDotSize = 7;

  explicit ConnectionRowView(QObject* parent = nullptr);

  // "Connected", "Connecting…", "Disconnected", "Reconnecting (attempt N)", "Failed: <reason>".
  static QString stateText(const ConnectionState& state);
  // Green while connected, yellow while on the way, grey otherwise.
  static QColor dotColor(const ConnectionState& state, const QPalette& palette);
  // Where the dot sits in a row's rectangle.
  static QRect dotRect(const QRect& row);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace korvale
