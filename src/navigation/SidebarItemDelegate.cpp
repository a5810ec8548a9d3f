#include "navigation/SidebarItemDelegate.h"

#include <QApplication>
#include <QPainter>

#include "navigation/SidebarModel.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

using RowKind = SidebarModel::RowKind;

}  // namespace

QRect SidebarItemDelegate::iconRect(const QRect& rect) {
  return QRect(rect.left() + 2, rect.center().y() - 9, 20, 20);
}

QRect SidebarItemDelegate::pinRect(const QRect& rect) {
  return QRect(rect.right() - 8 - 10 + 1, rect.center().y() - 5, 10, 10);
}

QRect SidebarItemDelegate::dotRect(const QRect& rect) {
  return QRect(rect.right() - 6 - 7 + 1, rect.center().y() - 3, 7, 7);
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(index.data(SidebarModel::HeightRole).toInt());
  return size;
}

void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto kind = static_cast<RowKind>(index.data(SidebarModel::RowKindRole).toInt());
  const QPalette& palette = option.palette;
  const QRect rect = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  if (kind == RowKind::spacerTop || kind == RowKind::spacerBottom) {
    painter->restore();
    return;
  }
  if (kind == RowKind::divider) {
    QColor line = labelColor(palette);
    line.setAlphaF(0.15f);
    painter->fillRect(QRectF(rect.left() + 15, rect.top() + rect.height() / 2.0 - 0.5, rect.width() - 30, 1), line);
    painter->restore();
    return;
  }

  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    painter->fillRect(rect, palette.color(QPalette::Active, QPalette::Highlight));
  } else if (option.state & QStyle::State_MouseOver && kind != RowKind::header) {
    QColor hover = labelColor(palette);
    hover.setAlphaF(0.05f);
    painter->fillRect(rect, hover);
  }

  // The keyboard is in the sidebar: its row shows a ring, as the focused lists show theirs.
  if (option.state & QStyle::State_HasFocus && kind != RowKind::header) {
    QColor ring = selected ? palette.color(QPalette::Active, QPalette::HighlightedText)
                           : palette.color(QPalette::Active, QPalette::Highlight);
    painter->setPen(QPen(ring, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
  }

  // A place's name (a folder's, a server's, a drive's) as the pane draws names: its controls shown.
  const QString text = WidgetText::shownName(index.data(Qt::DisplayRole).toString());
  QColor textColor = selected ? palette.color(QPalette::Active, QPalette::HighlightedText) : labelColor(palette);
  QFont font = option.font;
  int textLeft = rect.left() + 5;
  if (kind == RowKind::header) {
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 11.0 / 13.0));
    WidgetText::setWeight(font, QFont::DemiBold);
    textColor = secondaryLabelColor(palette);
  } else {
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QRect iconRect = SidebarItemDelegate::iconRect(rect);
    const QRect iconBox = iconRect.adjusted(1, 0, -1, -2);
    if (!icon.isNull() && selected) {
      // On the selection colour a coloured symbol (a blue document on a blue row) vanishes: the
      // selected row draws its symbol in the selection's text colour, like its name.
      const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
      QPixmap tinted = icon.pixmap(iconBox.size(), ratio);
      QPainter tint(&tinted);
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(tinted.rect(), textColor);
      tint.end();
      painter->drawPixmap(iconBox, tinted);
    } else if (!icon.isNull()) {
      icon.paint(painter, iconBox);
    }
    textLeft = iconRect.right() + 1 + 5;
  }

  int textRight = rect.right() - 4;
  if (index.data(SidebarModel::PinnedRole).toBool()) {
    const QRect pin = pinRect(rect);
    QColor tint = secondaryLabelColor(palette);
    tint.setAlphaF(0.6f);
    painter->drawPixmap(pin,
                        Symbols::image(QStringLiteral("pin.fill"), 10, tint, painter->device()->devicePixelRatioF()));
    textRight = pin.left() - 4;
  }
  const QColor dot = qvariant_cast<QColor>(index.data(SidebarModel::StatusColorRole));
  if (dot.isValid()) {
    const QRect dotArea = dotRect(rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    painter->drawEllipse(dotArea);
    textRight = std::min(textRight, dotArea.left() - 4);
  }

  painter->setFont(font);
  painter->setPen(textColor);
  const QRect textRect(textLeft, rect.top(), std::max(0, textRight - textLeft), rect.height());
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

}  // namespace korvale

#include "moc_SidebarItemDelegate.cpp"
