#include "remote/ConnectionRowView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/BidiText.h"
#include "platform/Symbols.h"
#include "remote/ConnectionStore.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

constexpr int kRowSymbolWidth = 16;
constexpr int kRowSpacing = 8;
constexpr int kRowVerticalMargin = 2;
constexpr int kRowHorizontalMargin = 8;

QFont rowLabelFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  return font;
}

QFont rowDetailFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(10);
  font.setWeight(QFont::Normal);
  return font;
}

}  // namespace

ConnectionRowView::ConnectionRowView(QObject* parent) : QStyledItemDelegate(parent) {}

QString ConnectionRowView::stateText(const ConnectionState& state) {
  switch (state.kind) {
    case ConnectionState::Kind::reconnecting:
      return QStringLiteral("Reconnecting (attempt %1)").arg(state.attempt);
    case ConnectionState::Kind::failed:
      return QStringLiteral("Failed: ") + state.reason;
    case ConnectionState::Kind::disconnected:
      return QStringLiteral("Disconnected");
    case ConnectionState::Kind::connecting:
      return QStringLiteral("Connecting\u2026");
    case ConnectionState::Kind::connected:
      return QStringLiteral("Connected");
  }
  return {};
}

QColor ConnectionRowView::dotColor(const ConnectionState& state, const QPalette& palette) {
  switch (state.kind) {
    case ConnectionState::Kind::connected:
      return systemColor(SystemColor::green);
    case ConnectionState::Kind::connecting:
    case ConnectionState::Kind::reconnecting:
      return QColor(255, 204, 0);  // the system yellow
    case ConnectionState::Kind::failed:
    case ConnectionState::Kind::disconnected:
      break;
  }
  return secondaryLabelColor(palette);
}

QRect ConnectionRowView::dotRect(const QRect& row) {
  return QRect(row.right() - kRowHorizontalMargin - kDotSize + 1, row.center().y() - kDotSize / 2, kDotSize, kDotSize);
}

QSize ConnectionRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const int text =
      QFontMetrics(rowLabelFont(option.font)).height() + 1 + QFontMetrics(rowDetailFont(option.font)).height();
  return {200, text + 2 * kRowVerticalMargin + 6};
}

void ConnectionRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  background.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  const ConnectionState state = index.data(ConnectionStore::StateRole).value<ConnectionState>();
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  const QColor primary = selected ? palette.color(QPalette::HighlightedText) : labelColor(palette);
  const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : secondaryLabelColor(palette);
  const QColor accent = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Highlight);

  painter->save();
  const QRect row =
      option.rect.adjusted(kRowHorizontalMargin, kRowVerticalMargin, -kRowHorizontalMargin, -kRowVerticalMargin);
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QColor symbolTint = state.kind == ConnectionState::Kind::connected ? accent : secondary;
  const QPixmap symbol =
      Symbols::image(index.data(ConnectionStore::SymbolRole).toString(), kRowSymbolWidth, symbolTint, dpr);
  const QRect symbolRect(row.left(), row.center().y() - kRowSymbolWidth / 2, kRowSymbolWidth, kRowSymbolWidth);
  if (!symbol.isNull()) painter->drawPixmap(symbolRect, symbol);

  const QRect dot = dotRect(option.rect);
  const int textLeft = symbolRect.right() + 1 + kRowSpacing;
  const int textRight = dot.left() - kRowSpacing;
  const QFont labelFont = rowLabelFont(option.font);
  const QFont detailFont = rowDetailFont(option.font);
  const QFontMetrics labelMetrics(labelFont);
  const QFontMetrics detailMetrics(detailFont);
  const int textHeight = labelMetrics.height() + 1 + detailMetrics.height();
  int y = row.center().y() - textHeight / 2;
  const int width = std::max(0, textRight - textLeft);
  painter->setFont(labelFont);
  painter->setPen(primary);
  painter->drawText(QRect(textLeft, y, width, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    labelMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  y += labelMetrics.height() + 1;
  painter->setFont(detailFont);
  painter->setPen(secondary);
  painter->drawText(
      QRect(textLeft, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
      detailMetrics.elidedText(index.data(ConnectionStore::DetailRole).toString(), Qt::ElideRight, width));

  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(dotColor(state, palette));
  painter->drawEllipse(dot);
  painter->restore();
}

bool ConnectionRowView::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  // The state is the dot's tooltip, and shown nowhere else in the row.
  const QRect dot = dotRect(option.rect).adjusted(-4, -4, 4, 4);
  if (dot.contains(event->pos())) {
    // It may quote the server's answer: drawn so that no name in it reorders the rest.
    QToolTip::showText(event->globalPos(),
                       BidiText::shownSentence(index.data(ConnectionStore::StateTextRole).toString()), view, dot);
  } else {
    QToolTip::hideText();
  }
  return true;
}

}  // namespace korvale

#include "moc_ConnectionRowView.cpp"
