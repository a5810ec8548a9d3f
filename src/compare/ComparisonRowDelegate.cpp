#include "compare/ComparisonRowDelegate.h"

#include <QLocale>
#include <QPainter>

#include "compare/ComparisonListModel.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The list's dimmer text: the text at 55 %, or as much more as it takes to read on `behind`.
QColor dimText(const QPalette& palette, QPalette::ColorRole behind, double minimumRatio = 4.5) {
  QColor grey = palette.color(behind == QPalette::Base ? QPalette::Text : QPalette::WindowText);
  grey.setAlphaF(0.55f);
  return readableOn(grey, palette.color(behind), minimumRatio);
}

}  // namespace

QString ComparisonRowDelegate::statusTitle(ComparisonStatus status) {
  switch (status) {
    case ComparisonStatus::identical:
      return QStringLiteral("=");
    case ComparisonStatus::different:
      return QStringLiteral("\u2260");
    case ComparisonStatus::leftOnly:
      return QStringLiteral("\u2190");
    case ComparisonStatus::rightOnly:
      return QStringLiteral("\u2192");
  }
  return {};
}

QString ComparisonRowDelegate::statusSymbol(ComparisonStatus status) {
  switch (status) {
    case ComparisonStatus::identical:
      return QStringLiteral("equal.circle.fill");
    case ComparisonStatus::different:
      return QStringLiteral("exclamationmark.circle.fill");
    case ComparisonStatus::leftOnly:
      return QStringLiteral("arrow.left.circle.fill");
    case ComparisonStatus::rightOnly:
      return QStringLiteral("arrow.right.circle.fill");
  }
  return {};
}

QColor ComparisonRowDelegate::statusColor(ComparisonStatus status, const QPalette& palette, QPalette::ColorRole behind,
                                          double minimumRatio) {
  switch (status) {
    case ComparisonStatus::identical:
      return dimText(palette, behind, minimumRatio);
    case ComparisonStatus::different:
      return readableTint(systemColor(SystemColor::orange), palette, behind, minimumRatio);
    case ComparisonStatus::leftOnly:
      return readableTint(systemColor(SystemColor::blue), palette, behind, minimumRatio);
    case ComparisonStatus::rightOnly:
      return readableTint(systemColor(SystemColor::green), palette, behind, minimumRatio);
  }
  return {};
}

QStringList ComparisonRowDelegate::sideLines(const std::optional<qint64>& size, const std::optional<QDateTime>& date) {
  QStringList lines;
  if (size) lines << ByteCountFormatter::fileSize(*size);
  if (date) lines << QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
  if (lines.isEmpty()) lines << QStringLiteral("\u2014");
  return lines;
}

QRect ComparisonRowDelegate::actionsRect(const QRect& rowRect) {
  const QRect inner = rowRect.adjusted(kHorizontalInset, 1, -kHorizontalInset, -1);
  return QRect(inner.right() - kActionsWidth + 1, inner.top(), kActionsWidth, inner.height());
}

QSize ComparisonRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {2 * kHorizontalInset + kStatusWidth + kNameMinWidth + 2 * kSideWidth + kActionsWidth, kRowHeight};
}

void ComparisonRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* model = qobject_cast<const ComparisonListModel*>(index.model());
  if (!model) return;
  const ComparisonEntry& entry = model->entry(index.row());
  const QPalette& palette = option.palette;
  painter->save();
  // The selected row (the one the keys and the menu act on) in the selection's colours, its texts
  // and symbols all in the selection's text colour.
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    painter->fillRect(option.rect, palette.color(QPalette::Highlight));
  } else if (option.state & QStyle::State_MouseOver) {
    QColor hover = palette.color(QPalette::Highlight);
    hover.setAlphaF(0.08f);
    painter->fillRect(option.rect, hover);
  }
  // Identical items step back, so the rows that need attention stand out: their symbols faded,
  // their texts as faint as the list's base lets them be and still read.
  const bool stepsBack = entry.status == ComparisonStatus::identical && !selected;
  const QColor base = palette.color(QPalette::Base);
  const QColor onSelection = palette.color(QPalette::HighlightedText);
  const auto ink = [&](QColor color) {
    if (selected) return onSelection;
    if (!stepsBack) return color;
    color.setAlphaF(color.alphaF() * float(kIdenticalOpacity));
    return readableOn(color, base);
  };
  const auto tint = [&](const QColor& color) { return selected ? onSelection : color; };
  const auto drawSymbol = [&](int x, int y, const QPixmap& symbol) {
    const qreal before = painter->opacity();
    if (stepsBack) painter->setOpacity(before * kIdenticalOpacity);
    painter->drawPixmap(x, y, symbol);
    painter->setOpacity(before);
  };

  const QRect inner = option.rect.adjusted(kHorizontalInset, 1, -kHorizontalInset, -1);
  int x = inner.left();
  const int nameWidth = std::max(kNameMinWidth, inner.width() - kStatusWidth - 2 * kSideWidth - kActionsWidth);

  // Status: symbol and short title in the status colour.
  const QColor statusTint = statusColor(entry.status, palette);
  const QRect statusRect(x, inner.top(), kStatusWidth, inner.height());
  const QPixmap statusIcon =
      Symbols::image(statusSymbol(entry.status), 12, tint(statusTint), painter->device()->devicePixelRatioF());
  drawSymbol(statusRect.left(), statusRect.center().y() - 6, statusIcon);
  painter->setFont(sized(option.font, 11, QFont::DemiBold));
  painter->setPen(ink(statusTint));
  painter->drawText(statusRect.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, statusTitle(entry.status));
  x += kStatusWidth;

  // Name with its symbol.
  const QRect nameRect(x, inner.top(), nameWidth, inner.height());
  const QColor iconTint = entry.isDirectory ? folderSymbolColor() : dimText(palette, QPalette::Base);
  const QPixmap icon = Symbols::image(entry.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"), 14,
                                      tint(iconTint), painter->device()->devicePixelRatioF());
  drawSymbol(nameRect.left(), nameRect.center().y() - 7, icon);
  const QFont nameFont = sized(option.font, 12);
  painter->setFont(nameFont);
  painter->setPen(ink(palette.color(QPalette::Text)));
  const QRect nameText = nameRect.adjusted(14 + 5, 0, -4, 0);
  // Drawn as the pane draws names: a control in the path shows, and turns none of it around (the
  // model keeps the path as it is, for a screen reader).
  const QString name = WidgetText::shownName(index.data(Qt::DisplayRole).toString());
  painter->drawText(nameText, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(nameFont).elidedText(name, Qt::ElideMiddle, nameText.width()));
  x += nameWidth;

  // The two sides.
  const std::optional<ComparisonSide> newer = entry.newerSide();
  for (int side = 0; side < 2; ++side) {
    const bool isLeft = side == 0;
    const QRect column(x, inner.top(), kSideWidth, inner.height());
    const QStringList lines =
        isLeft ? sideLines(entry.leftSize(), entry.leftDate()) : sideLines(entry.rightSize(), entry.rightDate());
    const bool present = isLeft ? entry.hasLeft() : entry.hasRight();
    const bool isNewer = newer == (isLeft ? ComparisonSide::left : ComparisonSide::right);
    const QFont plain = sized(option.font, 10);
    const int lineHeight = QFontMetrics(plain).height();
    const int total = static_cast<int>(lines.size()) * lineHeight + (static_cast<int>(lines.size()) - 1);
    int y = column.center().y() - total / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const bool isDate = present && i == 1;
      painter->setFont(isDate && isNewer ? sized(option.font, 10, QFont::Medium) : plain);
      painter->setPen(
          ink(!present || (isDate && !isNewer) ? dimText(palette, QPalette::Base) : palette.color(QPalette::Text)));
      painter->drawText(QRect(column.left(), y, column.width() - 6, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                        lines[i]);
      y += lineHeight + 1;
    }
    x += kSideWidth;
  }
  painter->restore();
}

}  // namespace korvale

#include "moc_ComparisonRowDelegate.cpp"
