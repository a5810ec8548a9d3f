#include "tools/DropStackView.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "files/model/FileTypeIcon.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Symbols.h"
#include "platform/widgets/Workspace.h"
#include "tools/DropStackList.h"
#include "tools/DropStackManager.h"
#include "ui/Colors.h"
#include "ui/HintButton.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::systemFont;

namespace {

void tint(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QPushButton* plainButton(const QString& title, const QString& symbol) {
  auto* button = new QPushButton(title);
  button->setFlat(true);
  button->setFont(systemFont(11));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::TabFocus);
  if (Symbols::exists(symbol))
    button->setIcon(Symbols::tintedIcon(symbol, QApplication::palette().color(QPalette::Highlight)));
  // The accent as a text: on a light window it reads at about 3:1 as it is.
  tint(button, readableTint(QApplication::palette().color(QPalette::Highlight), QApplication::palette()));
  return button;
}

}  // namespace

QString DropStackItemRow::displayFolder(const QString& folderPath, const QString& home) {
  if (!home.isEmpty() && home != QLatin1String("/")) {
    if (folderPath == home) return QStringLiteral("~");
    if (folderPath.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + folderPath.mid(home.size());
  }
  return folderPath;
}

DropStackItemRow::DropStackItemRow(const Url& url, QWidget* parent) : QWidget(parent), url_(url) {
  setAttribute(Qt::WA_Hover);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setSpacing(8);
  auto* icon = new QLabel;
  icon->setPixmap(FileTypeIcon::forLocalFile(url.path()).pixmap(22, 22));
  icon->setFixedSize(22, 22);
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // The name and its folder are drawn as the pane draws names, their controls shown; a screen
  // reader reads them as they are.
  name_ = new QLabel(WidgetText::shownName(url.lastPathComponent()));
  name_->setAccessibleName(url.lastPathComponent());
  name_->setFont(systemFont(12));
  name_->setTextFormat(Qt::PlainText);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name_);
  const QString folder = url.deletingLastPathComponent().path();
  const QString shownFolder = displayFolder(
      folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder, QDir::homePath());
  folder_ = new QLabel(WidgetText::shownName(shownFolder));
  folder_->setAccessibleName(shownFolder);
  folder_->setFont(systemFont(10));
  folder_->setTextFormat(Qt::PlainText);
  folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tint(folder_, secondaryLabelColor(palette()));
  texts->addWidget(folder_);
  layout->addLayout(texts, 1);
  reveal_ = new QPushButton;
  reveal_->setFlat(true);
  reveal_->setToolTip(QStringLiteral("Reveal in File Manager"));
  reveal_->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.right.circle"), secondaryLabelColor(palette())));
  if (reveal_->icon().isNull()) reveal_->setText(QStringLiteral("\u2192"));
  connect(reveal_, &QPushButton::clicked, this, [this] { Workspace::showItems({url_.toQUrl()}); });
  remove_ = new QPushButton;
  remove_->setFlat(true);
  remove_->setToolTip(QStringLiteral("Remove from Drop Stack"));
  remove_->setIcon(Symbols::tintedIcon(QStringLiteral("xmark.circle.fill"), secondaryLabelColor(palette())));
  if (remove_->icon().isNull()) remove_->setText(QStringLiteral("\u00D7"));
  connect(remove_, &QPushButton::clicked, this, [this] { DropStackManager::shared().removeAll(url_); });
  layout->addWidget(reveal_);
  layout->addWidget(remove_);
  setHovering(false);
}

void DropStackItemRow::setHovering(bool hovering) {
  hovering_ = hovering;
  // Hidden but still taking their room, so the name does not jump.
  QSizePolicy keep = reveal_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  reveal_->setSizePolicy(keep);
  remove_->setSizePolicy(keep);
  reveal_->setVisible(hovering);
  remove_->setVisible(hovering);
}

void DropStackItemRow::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void DropStackItemRow::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

QString DropStackView::countText(qsizetype count) {
  return QString::number(count) + QStringLiteral(" item") + (count == 1 ? QString() : QStringLiteral("s"));
}

DropStackView::DropStackView(DropStackManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 14, 16, 10);
  header->setSpacing(8);
  auto* symbol = new QLabel;
  WidgetText::setSymbol(symbol, QStringLiteral("tray.and.arrow.down.fill"), 16, labelColor(palette()));
  header->addWidget(symbol);
  auto* title = new QLabel(QStringLiteral("Drop Stack"));
  title->setFont(systemFont(QApplication::font().pointSizeF(), QFont::DemiBold));
  header->addWidget(title);
  header->addWidget(new HintButton(
      QStringLiteral("Drop Stack is a temporary holding area where you can collect files from different folders "
                     "before moving or copying them all at once.\n\nHow to add files:\n"
                     "\u2022 Right-click any file \u2192 \"Add to Drop Stack\"\n"
                     "\u2022 Drag files directly onto the Drop Stack button in the toolbar\n\n"
                     "Files are only referenced \u2014 nothing is moved until you drag them out to a destination.")));
  header->addStretch(1);
  clearAll_ = new QPushButton(QStringLiteral("Clear All"));
  clearAll_->setFlat(true);
  clearAll_->setFont(systemFont(11));
  // Red at 80 %, as far as the window lets it stay that faint and still read.
  QColor red = readableTint(systemColor(SystemColor::red), palette());
  red.setAlphaF(0.8f);
  tint(clearAll_, readableOn(red, palette().color(QPalette::Window)));
  connect(clearAll_, &QPushButton::clicked, this, [this] { manager_.clear(); });
  header->addWidget(clearAll_);
  column->addLayout(header);
  column->addWidget(divider());

  body_ = new QStackedWidget;
  emptyState_ = new QWidget;
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setContentsMargins(0, 0, 0, 0);
  empty->setSpacing(10);
  empty->setAlignment(Qt::AlignCenter);
  // 36 above and below where the popover has the room; in the short popover of an empty shelf the
  // padding gives way, never the texts (they were cut off at the bottom).
  auto padding = [] { return new QSpacerItem(0, 36, QSizePolicy::Minimum, QSizePolicy::Preferred); };
  empty->addItem(padding());
  auto* tray = new QLabel;
  QColor faint = secondaryLabelColor(palette());
  faint.setAlphaF(faint.alphaF() * 0.35f);
  WidgetText::setSymbol(tray, QStringLiteral("tray"), 34, faint);
  tray->setAlignment(Qt::AlignCenter);
  empty->addWidget(tray);
  auto* emptyTitle = new QLabel(QStringLiteral("Drop Stack is empty"));
  emptyTitle->setFont(systemFont(13, QFont::Medium));
  emptyTitle->setAlignment(Qt::AlignCenter);
  tint(emptyTitle, secondaryLabelColor(palette()));
  empty->addWidget(emptyTitle);
  auto* hint = new QLabel(
      QStringLiteral("Right-click any file \u2192 \"Add to Drop Stack\"\nor drag files onto the Drop Stack button."));
  hint->setFont(systemFont(11));
  hint->setAlignment(Qt::AlignCenter);
  tint(hint, secondaryLabelColor(palette()));
  empty->addWidget(hint);
  empty->addItem(padding());
  body_->addWidget(emptyState_);

  filled_ = new QWidget;
  auto* filled = new QVBoxLayout(filled_);
  filled->setContentsMargins(0, 0, 0, 0);
  filled->setSpacing(0);
  list_ = new DropStackList;
  list_->setFrameShape(QFrame::NoFrame);
  list_->setDragEnabled(true);
  list_->setDragDropMode(QAbstractItemView::DragOnly);
  list_->setDefaultDropAction(Qt::CopyAction);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setMinimumHeight(60);
  list_->setMaximumHeight(320);
  filled->addWidget(list_, 1);
  filled->addWidget(divider());
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 6, 12, 6);
  actions->setSpacing(8);
  batchRename_ = plainButton(QStringLiteral("Batch Rename"), QStringLiteral("pencil.and.list.clipboard"));
  connect(batchRename_, &QPushButton::clicked, this, &DropStackView::batchRenameItems);
  actions->addWidget(batchRename_);
  compress_ = plainButton(QStringLiteral("Compress"), QStringLiteral("doc.zipper"));
  connect(compress_, &QPushButton::clicked, this, &DropStackView::compressItems);
  actions->addWidget(compress_);
  actions->addStretch(1);
  filled->addLayout(actions);
  filled->addWidget(divider());
  auto* summary = new QHBoxLayout;
  summary->setContentsMargins(12, 8, 12, 8);
  summary->setSpacing(10);
  count_ = new QLabel;
  count_->setFont(systemFont(QApplication::font().pointSizeF() - 1));
  tint(count_, secondaryLabelColor(palette()));
  summary->addWidget(count_);
  auto* dot = new QLabel(QStringLiteral("\u00B7"));
  tint(dot, secondaryLabelColor(palette()));
  summary->addWidget(dot);
  size_ = new QLabel;
  size_->setFont(count_->font());
  tint(size_, secondaryLabelColor(palette()));
  summary->addWidget(size_);
  summary->addStretch(1);
  copyPaths_ = plainButton(QStringLiteral("Copy Paths"), QStringLiteral("doc.on.doc"));
  connect(copyPaths_, &QPushButton::clicked, this, [this] { manager_.copyPaths(); });
  summary->addWidget(copyPaths_);
  copyFiles_ = plainButton(QStringLiteral("Copy Files"), QStringLiteral("doc.on.clipboard"));
  connect(copyFiles_, &QPushButton::clicked, this, [this] { manager_.copyFiles(); });
  summary->addWidget(copyFiles_);
  filled->addLayout(summary);
  body_->addWidget(filled_);
  column->addWidget(body_, 1);

  // Queued: a row's own remove button changes the shelf, and the rows are rebuilt only once that
  // click has finished with the button.
  connect(&manager_, &DropStackManager::itemsChanged, this, &DropStackView::reload, Qt::QueuedConnection);
  reload();
}

DropStackItemRow* DropStackView::row(int index) const {
  QListWidgetItem* item = list_->item(index);
  return item ? static_cast<DropStackItemRow*>(list_->itemWidget(item)) : nullptr;
}

void DropStackView::reload() {
  const std::vector<Url>& items = manager_.items();
  clearAll_->setVisible(!items.empty());
  body_->setCurrentWidget(items.empty() ? emptyState_ : filled_);
  list_->clear();
  for (const Url& url : items) {
    auto* item = new QListWidgetItem(list_);
    item->setData(DropStackList::pathRole, url.path());
    auto* rowWidget = new DropStackItemRow(url);
    // The row's widget paints the name and the folder; the item itself says them to a screen reader.
    item->setData(Qt::AccessibleTextRole, rowWidget->nameLabel()->accessibleName());
    item->setData(Qt::AccessibleDescriptionRole, rowWidget->folderLabel()->accessibleName());
    item->setSizeHint(rowWidget->sizeHint());
    list_->setItemWidget(item, rowWidget);
  }
  count_->setText(countText(static_cast<qsizetype>(items.size())));
  size_->setText(ByteCountFormatter::fileSize(manager_.totalSize()));
}

void DropStackView::keyPressEvent(QKeyEvent* event) {
  // Delete removes the selected entries from the shelf (never the files).
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (!rows.empty()) {
      manager_.removeAt(rows);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace korvale

#include "moc_DropStackView.cpp"
