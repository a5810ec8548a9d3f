#include "sync/FolderSyncRowView.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include "platform/Symbols.h"
#include "sync/SyncEntryListModel.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

struct RowLabel {
  QString symbol;
  QColor color;
};

// The symbol and colour of an action, as the summary bar shows them too.
RowLabel actionLook(SyncAction action, const QPalette& palette) {
  switch (action) {
    case SyncAction::copyLeftToRight:
      return {QStringLiteral("arrow.right.circle.fill"), palette.color(QPalette::Highlight)};
    case SyncAction::copyRightToLeft:
      return {QStringLiteral("arrow.left.circle.fill"), systemColor(SystemColor::green)};
    case SyncAction::deleteOnRight:
    case SyncAction::deleteOnLeft:
      return {QStringLiteral("trash.fill"), systemColor(SystemColor::red)};
    case SyncAction::skip:
      return {QStringLiteral("minus.circle"), secondaryLabelColor(palette)};
    case SyncAction::conflict:
      return {QStringLiteral("exclamationmark.triangle.fill"), systemColor(SystemColor::orange)};
  }
  return {};
}

RowLabel statusLook(const SyncEntry& entry, const QPalette& palette) {
  switch (entry.statusKind()) {
    case SyncEntryStatus::Kind::pending:
      return actionLook(entry.action, palette);
    case SyncEntryStatus::Kind::inProgress:
      return {QStringLiteral("arrow.triangle.2.circlepath"), secondaryLabelColor(palette)};
    case SyncEntryStatus::Kind::completed:
      return {QStringLiteral("checkmark.circle.fill"), systemColor(SystemColor::green)};
    case SyncEntryStatus::Kind::skipped:
      return {QStringLiteral("minus.circle"), secondaryLabelColor(palette)};
    case SyncEntryStatus::Kind::failed:
      return {QStringLiteral("xmark.circle.fill"), systemColor(SystemColor::red)};
  }
  return {};
}

QFont smallerFont(const QFont& base, qreal by) {
  QFont font = base;
  font.setPointSizeF(std::max(7.0, base.pointSizeF() - by));
  return font;
}

}  // namespace

FolderSyncRowView::FolderSyncRowView(const SyncEntryListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

int FolderSyncRowView::sideWidth(const QFont& listFont) {
  const QFontMetrics metrics(smallerFont(listFont, 2));
  // Month names differ in width; a late day and hour have as wide digits as any.
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    widest = std::max(widest, metrics.horizontalAdvance(
                                  SyncEntryListModel::dateText(QDateTime(QDate(2000, month, 28), QTime(20, 58, 58)))));
  // A gap between the two sides' dates, as wide as the caption's blank.
  return std::max(kSideWidth, widest + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
}

QSize FolderSyncRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {kHorizontalPadding * 2 + kActionWidth + kNameMinimumWidth + 2 * sideWidth(option.font), kRowHeight};
}

void FolderSyncRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SyncEntry* entry = model_->entry(index.row());
  if (!entry) return;
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  background.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  painter->save();
  const QPalette& palette = option.palette;
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const bool selected = option.state & QStyle::State_Selected;
  // A skip that will stay a skip recedes: its symbols faded, its texts as faint as the list's base
  // lets them be and still read (the captions, smaller, a step stronger).
  const bool recedes =
      entry->action == SyncAction::skip && entry->statusKind() == SyncEntryStatus::Kind::pending && !selected;
  const QColor base = palette.color(QPalette::Base);
  const auto ink = [&](QColor color, double minimumRatio) {
    if (recedes) color.setAlphaF(color.alphaF() * float(kRecedingOpacity));
    return readableOn(color, base, minimumRatio);
  };
  const auto drawSymbol = [&](const QRect& where, const QPixmap& symbol) {
    painter->setOpacity(recedes ? kRecedingOpacity : 1.0);
    painter->drawPixmap(where, symbol);
    painter->setOpacity(1.0);
  };
  const QRect row = option.rect.adjusted(kHorizontalPadding, 2, -kHorizontalPadding, -2);
  const int sides = sideWidth(option.font);
  const int nameWidth = std::max(kNameMinimumWidth, row.width() - kActionWidth - 2 * sides);
  const QRect actionCell(row.left(), row.top(), kActionWidth, row.height());
  const QRect nameCell(actionCell.right() + 1, row.top(), nameWidth, row.height());
  const QRect leftCell(nameCell.right() + 1, row.top(), sides, row.height());
  const QRect rightCell(leftCell.right() + 1, row.top(), sides, row.height());
  const QFont caption = smallerFont(option.font, 2);

  // The action, or the status once the run has reached the entry.
  const RowLabel look = statusLook(*entry, palette);
  painter->setFont(caption);
  const int symbolSize = 12;
  drawSymbol(QRect(actionCell.left(), actionCell.center().y() - symbolSize / 2, symbolSize, symbolSize),
             Symbols::image(look.symbol, symbolSize, look.color, dpr));
  painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                           : ink(readableTint(look.color, palette, QPalette::Base, kSmallTextRatio), kSmallTextRatio));
  painter->drawText(actionCell.adjusted(symbolSize + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    SyncEntryListModel::statusText(*entry));

  // The name, with a folder or a document symbol, and a warning after a failure.
  const bool failed = entry->statusKind() == SyncEntryStatus::Kind::failed;
  const QColor iconColor = entry->isDirectory ? folderSymbolColor() : secondaryLabelColor(palette);
  drawSymbol(QRect(nameCell.left(), nameCell.center().y() - 7, 14, 14),
             Symbols::image(entry->isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"), 14, iconColor, dpr));
  const int warning = failed ? 18 : 0;
  QRect text = nameCell.adjusted(22, 0, -6 - warning, 0);
  painter->setFont(option.font);
  painter->setPen(selected ? palette.color(QPalette::HighlightedText) : ink(labelColor(palette), 4.5));
  // Drawn as the pane draws names: a control in it shows, and reorders nothing (the model keeps the
  // path as it is, for a screen reader).
  const QString name = WidgetText::shownName(index.data(Qt::DisplayRole).toString());
  // A note ("a Drive shortcut: not synced") follows the name in the secondary colour; the name
  // gives up its middle first, the note its end once the name is down to a few letters.
  const QFontMetrics metrics = painter->fontMetrics();
  const QString note = entry->note().isEmpty() ? QString() : QStringLiteral("  ") + entry->note();
  const int noteWidth = std::min(metrics.horizontalAdvance(note), std::max(0, text.width() - 60));
  const QString shown = metrics.elidedText(name, Qt::ElideMiddle, text.width() - noteWidth);
  painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
  int drawn = metrics.horizontalAdvance(shown);
  if (!note.isEmpty()) {
    // The note tells why the row recedes: it does not fade with it.
    if (!selected) painter->setPen(readableOn(secondaryLabelColor(palette), base));
    const QString shownNote = metrics.elidedText(note, Qt::ElideRight, text.width() - drawn);
    painter->drawText(text.adjusted(drawn, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shownNote);
    drawn += metrics.horizontalAdvance(shownNote);
  }
  if (failed) {
    const int x = text.left() + drawn + 6;
    painter->drawPixmap(
        QRect(x, nameCell.center().y() - 6, 12, 12),
        Symbols::image(QStringLiteral("exclamationmark.triangle.fill"), 12, systemColor(SystemColor::red), dpr));
  }

  // Each side: its size ("—" without an item) over its date.
  const auto side = [&](const QRect& cell, const std::optional<qint64>& size, const std::optional<QDateTime>& date) {
    painter->setFont(caption);
    const QString dateText = SyncEntryListModel::dateText(date);
    const int half = cell.height() / 2;
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : ink(labelColor(palette), kSmallTextRatio));
    painter->drawText(dateText.isEmpty() ? cell : QRect(cell.left(), cell.top(), cell.width(), half),
                      (dateText.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom) | Qt::AlignRight,
                      SyncEntryListModel::sizeText(size));
    if (!dateText.isEmpty()) {
      painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                               : ink(secondaryLabelColor(palette), kSmallTextRatio));
      painter->drawText(QRect(cell.left(), cell.top() + half, cell.width(), cell.height() - half),
                        Qt::AlignTop | Qt::AlignRight, dateText);
    }
  };
  side(leftCell, entry->leftSize(), entry->leftModDate());
  side(rightCell, entry->rightSize(), entry->rightModDate());
  painter->restore();
}

}  // namespace korvale

#include "moc_FolderSyncRowView.cpp"
