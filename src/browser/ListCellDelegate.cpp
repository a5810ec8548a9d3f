#include "browser/ListCellDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>

#include "browser/DetailItemModel.h"

namespace korvale {

namespace {

// Lays the text out in lines of `lineWidth` as the common style does; with `maxHeight`, stops at the
// line after the last one that fits and tells which that is (-1 when all fit).
QSizeF layOutLines(QTextLayout& layout, int lineWidth, int maxHeight = -1, int* lastVisibleLine = nullptr) {
  if (lastVisibleLine) *lastVisibleLine = -1;
  qreal height = 0;
  qreal widthUsed = 0;
  layout.beginLayout();
  for (int i = 0;; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, height));
    height += line.height();
    widthUsed = std::max(widthUsed, line.naturalTextWidth());
    // The next line is taken to be as high as this one.
    if (maxHeight > 0 && lastVisibleLine && height + line.height() > maxHeight) {
      const QTextLine next = layout.createLine();
      *lastVisibleLine = next.isValid() ? i : -1;
      break;
    }
  }
  layout.endLayout();
  return {widthUsed, height};
}

// The styles whose item drawing is the common style's own, line for line: their cells can be drawn
// here from kept texts with the same pixels.
bool drawsItemsCommonly(const QStyle* style) {
  const char* name = style->metaObject()->className();
  return qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QCommonStyle") == 0;
}

}  // namespace

bool ListCellDelegate::isPendingCut(const QModelIndex& index) {
  return index.data(DetailItemModel::PendingCutRole).toBool();
}

bool ListCellDelegate::isEditorFilled(const QWidget* editor) {
  const auto* field = qobject_cast<const QLineEdit*>(editor);
  return field && !field->text().isEmpty();
}

size_t qHash(const ListCellDelegate::SizeKey& key, size_t seed) {
  return qHashMulti(seed, key.text, key.features, key.decorationSize.width(), key.decorationSize.height(),
                    key.decorationPosition, key.direction, key.wrapWidth);
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant given = index.data(Qt::SizeHintRole);
  if (given.isValid()) return given.toSize();
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const int dpi = widget ? widget->logicalDpiX() : 0;
  // Enough for the texts of many listings; a larger set starts again rather than grow without end.
  constexpr qsizetype kMostSizes = 4096;
  // Fonts compared as fonts: the text of a font's key is written anew at every call.
  if (opt.font != sizesFont_ || style != sizesStyle_ || dpi != sizesDpi_ || sizes_.size() >= kMostSizes) {
    sizes_.clear();
    sizesFont_ = opt.font;
    sizesStyle_ = style;
    sizesDpi_ = dpi;
  }
  const SizeKey key{opt.text,
                    int(opt.features),
                    opt.decorationSize,
                    int(opt.decorationPosition),
                    int(opt.direction),
                    !opt.features.testFlag(QStyleOptionViewItem::WrapText) ? -1
                    : opt.rect.isValid()                                   ? opt.rect.width()
                                                                           : -2};
  if (const auto kept = sizes_.constFind(key); kept != sizes_.constEnd()) return *kept;
  const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
  sizes_.insert(key, size);
  return size;
}

void ListCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (!isEditorFilled(editor)) QStyledItemDelegate::setEditorData(editor, index);
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == DetailItemModel::LocationColumn) option->textElideMode = Qt::ElideMiddle;
}

size_t qHash(const ListCellDelegate::TextKey& key, size_t seed) {
  return qHashMulti(seed, key.text, key.room.width(), key.room.height(), key.alignment, key.elideMode, key.direction);
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (isPendingCut(index)) return paintCell(painter, option, index, option.rect);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  drawItem(painter, opt);
}

void ListCellDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                 const QRect& content, const std::function<void(QPainter*)>& after) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  painter->save();
  if (isPendingCut(index)) painter->setOpacity(painter->opacity() * cutOpacity);
  // The item's drawing paints the background again: the same colour over itself, at any opacity,
  // leaves it as it was.
  opt.rect = content;
  drawItem(painter, opt);
  if (after) after(painter);
  painter->restore();
}

bool ListCellDelegate::drawsLikeTheStyle(const QStyle* style, const QStyleOptionViewItem& option) {
  // Asked of the style object each time (a class name compared): a style set anew may take the
  // place of one gone.
  if (!drawsItemsCommonly(style)) return false;
  // The list's cells: one line beside an icon, the selection under the whole cell. Anything else
  // (check boxes, wrapped text, an open editor's frame, a text of alternatives) the style draws.
  constexpr auto kDrawnHere =
      QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::Alternate;
  return !(option.features & ~kDrawnHere) && option.showDecorationSelected &&
         (option.decorationPosition == QStyleOptionViewItem::Left ||
          option.decorationPosition == QStyleOptionViewItem::Right) &&
         !(option.state & QStyle::State_Editing) && !option.text.contains(QChar(0x9c));
}

// The common style's drawing of an item view's cell, for the cells drawsLikeTheStyle() admits: the
// same rectangles, colours and calls in the same order, the text from shownText().
void ListCellDelegate::drawItem(QPainter* painter, const QStyleOptionViewItem& option) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  if (!drawsLikeTheStyle(style, option)) return style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

  painter->save();
  painter->setClipRect(option.rect, Qt::IntersectClip);
  // Where the icon and the text go: the icon with a margin on each side at the leading (or given)
  // edge, the text in the rest.
  const QSize iconSize =
      option.features.testFlag(QStyleOptionViewItem::HasDecoration) ? option.decorationSize : QSize(0, 0);
  const bool hasIcon = iconSize.width() > 0 && iconSize.height() > 0;
  const bool hasText = option.features.testFlag(QStyleOptionViewItem::HasDisplay);
  const int margin = hasIcon || hasText ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, widget) + 1 : 0;
  const QRect& cell = option.rect;
  const int iconWidth = hasIcon ? iconSize.width() + 2 * margin : 0;
  const bool iconFirst =
      (option.decorationPosition == QStyleOptionViewItem::Left) == (option.direction == Qt::LeftToRight);
  const QRect display(iconFirst ? cell.left() + iconWidth : cell.left(), cell.top(), cell.width() - iconWidth,
                      cell.height());
  const QRect decoration(iconFirst ? cell.left() : display.right() + 1, cell.top(), iconWidth, cell.height());

  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

  if (!option.icon.isNull()) {
    QIcon::Mode mode = QIcon::Normal;
    if (!(option.state & QStyle::State_Enabled))
      mode = QIcon::Disabled;
    else if (option.state & QStyle::State_Selected)
      mode = QIcon::Selected;
    const QIcon::State state = option.state & QStyle::State_Open ? QIcon::On : QIcon::Off;
    const QRect iconRect = QStyle::alignedRect(option.direction, option.decorationAlignment, iconSize, decoration);
    option.icon.paint(painter, iconRect, option.decorationAlignment, mode, state);
  }

  if (!option.text.isEmpty()) {
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) group = QPalette::Inactive;
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = display.adjusted(textMargin, 0, -textMargin, 0);
    const ShownText& shown = shownText(option, room.size());
    shown.layout->draw(painter, QPointF(room.left(), room.top() + shown.top));
  }

  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(option);
    frame.rect = display;
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor =
        option.palette.color(group, option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, widget);
  }
  painter->restore();
}

// The text as the common style shows it in a room of `room`: laid out on one line per line of the
// text, the lines that do not fit cut short with an ellipsis in the cell's manner, the last line
// that fits cut when more follow, and placed as the vertical alignment asks.
const ListCellDelegate::ShownText& ListCellDelegate::shownText(const QStyleOptionViewItem& option,
                                                               const QSize& room) const {
  // The style lays its texts out for the font alone (not for the widget's resolution): so are they kept.
  // Enough for the cells of many listings; a larger set starts again rather than grow without end.
  constexpr qsizetype kMostTexts = 2048;
  if (option.font != textsFont_ || texts_.size() >= kMostTexts) {
    texts_.clear();
    textsFont_ = option.font;
  }
  TextKey key{option.text, room, int(option.displayAlignment), int(option.textElideMode), int(option.direction)};
  if (const auto kept = texts_.constFind(key); kept != texts_.constEnd()) return *kept;

  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(option.direction);
  textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
  const QRect textRect(QPoint(0, 0), room);
  const Qt::Alignment vertical = option.displayAlignment;

  QTextLayout whole(option.text, option.font);
  whole.setTextOption(textOption);
  // Centred vertically, the lines that fit are the first ones, not some from the middle.
  const bool firstLinesOnly = vertical.testFlag(Qt::AlignVCenter);
  int lastVisibleLine = -1;
  layOutLines(whole, textRect.width(), firstLinesOnly ? textRect.height() : -1, &lastVisibleLine);
  const QRect layoutRect =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, vertical, whole.boundingRect().size().toSize(), textRect);
  qreal top = layoutRect.top();
  QString text;
  const QFontMetrics metrics(option.font);
  qreal height = 0;
  const int lineCount = whole.lineCount();
  for (int i = 0; i < lineCount; ++i) {
    const QTextLine line = whole.lineAt(i);
    height += line.height();
    // Above the room.
    if (height + layoutRect.top() <= textRect.top()) {
      top += line.height();
      continue;
    }
    const bool tooWide = line.naturalTextWidth() > textRect.width();
    bool cutLastVisible = lastVisibleLine == i;
    if (!tooWide && i + 1 < lineCount) {
      const QTextLine next = whole.lineAt(i + 1);
      const int nextHeight = int(height + next.height() / 2);
      // Cut when less than half of the next line would show.
      if (nextHeight + layoutRect.top() > textRect.height() + textRect.top()) cutLastVisible = true;
    }
    QString part = whole.text().mid(line.textStart(), line.textLength());
    if (tooWide || cutLastVisible) {
      if (cutLastVisible) {
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        part += QChar(0x2026);
      }
      text += metrics.elidedText(part, option.textElideMode, textRect.width());
      if (i < lineCount - 1 && !text.endsWith(QChar::LineSeparator)) text += QChar::LineSeparator;
    } else {
      text += part;
    }
    // Below the room.
    if (height + layoutRect.top() >= textRect.bottom() || (lastVisibleLine >= 0 && lastVisibleLine == i)) break;
  }

  auto layout = std::make_shared<QTextLayout>(text, option.font);
  layout->setTextOption(textOption);
  // With its glyphs: drawing shapes the text again otherwise.
  layout->setCacheEnabled(true);
  layOutLines(*layout, textRect.width());
  return *texts_.insert(key, {std::move(layout), top});
}

}  // namespace korvale

#include "moc_ListCellDelegate.cpp"
