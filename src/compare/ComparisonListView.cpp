#include "compare/ComparisonListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "compare/ComparisonListModel.h"
#include "compare/ComparisonRowDelegate.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/QuickToolTipStyle.h"
#include "platform/NativeFileSystem.h"
#include "platform/Symbols.h"
#include "platform/widgets/Workspace.h"
#include "ui/Colors.h"
#include "ui/ContextMenuKey.h"

namespace korvale {

namespace {
// A row button's symbol and tint, so that it can be drawn again on the selection.
const char* const kSymbolProperty = "rowButtonSymbol";
const char* const kTintProperty = "rowButtonTint";
}  // namespace

ComparisonListView::ComparisonListView(FolderComparisonEngine* engine, QWidget* parent)
    : QListView(parent), engine_(engine), model_(new ComparisonListModel(this)) {
  setModel(model_);
  setItemDelegate(new ComparisonRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  // The buttons lie over the list rather than inside it: a list tells a screen reader of its rows
  // only, and the buttons must be found too.
  actions_ = new QWidget(parent ? parent : this);
  actions_->installEventFilter(this);
  auto* layout = new QHBoxLayout(actions_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addStretch();
  copyToRight_ = makeButton(QStringLiteral("arrow.right.circle.fill"), 14, systemColor(SystemColor::blue),
                            QStringLiteral("Copy to Right"));
  copyToLeft_ = makeButton(QStringLiteral("arrow.left.circle.fill"), 14, systemColor(SystemColor::green),
                           QStringLiteral("Copy to Left"));
  divider_ = new QWidget(actions_);
  divider_->setFixedSize(1, 12);
  divider_->setAutoFillBackground(true);
  QColor line = palette().color(QPalette::Mid);
  line.setAlphaF(0.5f);
  QPalette dividerPalette = divider_->palette();
  dividerPalette.setColor(QPalette::Window, line);
  divider_->setPalette(dividerPalette);
  trashLeft_ = makeButton(QStringLiteral("trash.fill"), 13, systemColor(SystemColor::red),
                          QStringLiteral("Move Left file to Trash"));
  trashRight_ = makeButton(QStringLiteral("trash.fill"), 13, QColor::fromRgbF(0.55f, 0.0f, 0.08f),
                           QStringLiteral("Move Right file to Trash"));
  for (QWidget* w : {static_cast<QWidget*>(copyToRight_), static_cast<QWidget*>(copyToLeft_), divider_,
                     static_cast<QWidget*>(trashLeft_), static_cast<QWidget*>(trashRight_)})
    layout->addWidget(w);
  layout->addStretch();
  actions_->hide();

  // The buttons act on the row they were shown for; the engine compares again afterwards, which
  // rebuilds the list.
  const auto onButtonsRow = [this](RowCommand command) {
    return [this, command] { runOnRow(command, buttonsRow_, hasFocus()); };
  };
  connect(copyToRight_, &QToolButton::clicked, this, onButtonsRow(RowCommand::copyToRight));
  connect(copyToLeft_, &QToolButton::clicked, this, onButtonsRow(RowCommand::copyToLeft));
  connect(trashLeft_, &QToolButton::clicked, this, onButtonsRow(RowCommand::trashLeft));
  connect(trashRight_, &QToolButton::clicked, this, onButtonsRow(RowCommand::trashRight));

  // The selected row's commands: keys while the list has the focus, and its context menu.
  openAction_ = makeRowAction(RowCommand::open, QStringLiteral("Open"), {});
  copyToRightAction_ = makeRowAction(RowCommand::copyToRight, copyToRight_->toolTip(), Qt::CTRL | Qt::Key_Right);
  copyToLeftAction_ = makeRowAction(RowCommand::copyToLeft, copyToLeft_->toolTip(), Qt::CTRL | Qt::Key_Left);
  trashLeftAction_ = makeRowAction(RowCommand::trashLeft, trashLeft_->toolTip(), Qt::Key_Delete);
  trashRightAction_ = makeRowAction(RowCommand::trashRight, trashRight_->toolTip(), Qt::SHIFT | Qt::Key_Delete);
  rowMenu_ = new QMenu(this);
  rowMenu_->addAction(openAction_);
  rowMenu_->addSeparator();
  rowMenu_->addAction(copyToRightAction_);
  rowMenu_->addAction(copyToLeftAction_);
  rowMenu_->addSeparator();
  rowMenu_->addAction(trashLeftAction_);
  rowMenu_->addAction(trashRightAction_);
  refreshRowCommands();

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    refreshRowCommands();
    refreshButtons();
  });
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    hoveredRow_ = QPersistentModelIndex();
    buttonsRow_ = QPersistentModelIndex();
    // The list is made again for every filter and every comparison: the selected row stays chosen.
    if (const int row = selectedRow(); row >= 0 && !resume_)
      resume_ = Resume{model_->entry(row).relativePath(), row, false, false};
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    resumeAfterRebuild();
    refreshRowCommands();
    refreshButtons();
  });
}

QToolButton* ComparisonListView::makeButton(const QString& symbol, int size, const QColor& tint,
                                            const QString& toolTip) {
  auto* button = new QToolButton(actions_);
  button->setAutoRaise(true);
  button->setIcon(Symbols::tintedIcon(symbol, tint));
  button->setProperty(kSymbolProperty, symbol);
  button->setProperty(kTintProperty, tint);
  button->setIconSize(QSize(size + 2, size + 2));
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  // The keyboard reaches the same commands through the row's keys and menu.
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::ArrowCursor);
  QuickToolTipStyle::apply(button);
  return button;
}

QAction* ComparisonListView::makeRowAction(RowCommand command, const QString& title, const QKeySequence& key) {
  auto* action = new QAction(title, this);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetShortcut);
  addAction(action);
  connect(action, &QAction::triggered, this, [this, command] {
    const int row = selectedRow();
    // Chosen by the list's key or in its menu: the keyboard stays with the list.
    if (row >= 0) runOnRow(command, model_->index(row, 0), true);
  });
  return action;
}

int ComparisonListView::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void ComparisonListView::runOnRow(RowCommand command, const QModelIndex& row, bool keepFocus) {
  if (!row.isValid() || row.model() != model_) return;
  const ComparisonEntry entry = model_->entry(row.row());
  if (command == RowCommand::open) return openEntry(entry);
  resume_ = Resume{entry.relativePath(), row.row(), true, keepFocus};
  switch (command) {
    case RowCommand::copyToRight:
      if (entry.hasLeft()) engine_->copyToRight(entry);
      break;
    case RowCommand::copyToLeft:
      if (entry.hasRight()) engine_->copyToLeft(entry);
      break;
    case RowCommand::trashLeft:
      if (entry.hasLeft()) engine_->moveToTrash(entry, ComparisonSide::left);
      break;
    case RowCommand::trashRight:
      if (entry.hasRight()) engine_->moveToTrash(entry, ComparisonSide::right);
      break;
    case RowCommand::open:
      break;
  }
}

void ComparisonListView::refreshRowCommands() {
  const int row = selectedRow();
  const ComparisonEntry* entry = row >= 0 ? &model_->entry(row) : nullptr;
  openAction_->setEnabled(entry != nullptr);
  // What a row's buttons offer, its menu offers: an item missing on a side is neither copied from
  // there nor moved to the Trash.
  const bool left = entry && entry->hasLeft();
  const bool right = entry && entry->hasRight();
  for (const auto& [action, offered] : {std::pair{copyToRightAction_, left}, std::pair{trashLeftAction_, left},
                                        std::pair{copyToLeftAction_, right}, std::pair{trashRightAction_, right}}) {
    action->setVisible(offered);
    action->setEnabled(offered);
  }
}

void ComparisonListView::resumeAfterRebuild() {
  // The list is emptied while the engine compares again: the place is kept for the list that follows.
  if (!resume_ || model_->rowCount() == 0) return;
  int row = resume_->afterCommand ? std::min(resume_->row, model_->rowCount() - 1) : -1;
  for (int i = 0; i < model_->rowCount(); ++i)
    if (model_->entry(i).relativePath() == resume_->relativePath) {
      row = i;
      break;
    }
  if (row >= 0) selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect);
  if (resume_->hadFocus) {
    if (isVisible())
      setFocus(Qt::OtherFocusReason);
    else
      focusWhenShown_ = true;
  }
  resume_.reset();
}

void ComparisonListView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  if (focusWhenShown_) {
    focusWhenShown_ = false;
    setFocus(Qt::OtherFocusReason);
    scrollTo(currentIndex());
  }
  refreshButtons();
}

void ComparisonListView::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // Coming in by the keyboard, the user is on a row at once (a click selects its own).
  if (event->reason() != Qt::MouseFocusReason && selectedRow() < 0 && model_->rowCount() > 0) {
    const QModelIndex row = currentIndex().isValid() ? currentIndex() : model_->index(0, 0);
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
  }
}

void ComparisonListView::keyPressEvent(QKeyEvent* event) {
  if (ContextMenuKey::matches(event)) {
    QModelIndex row;
    const QPoint at = ContextMenuKey::anchor(this, &row);
    if (row.isValid()) showRowMenu(at);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void ComparisonListView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Mouse) {
    QModelIndex row;
    const QPoint at = ContextMenuKey::anchor(this, &row);
    if (row.isValid()) showRowMenu(at);
    event->accept();
    return;
  }
  // A right click chooses the row it is on, as a left click would.
  const QModelIndex row = indexAt(event->pos());
  if (!row.isValid()) return;
  selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
  showRowMenu(event->globalPos());
  event->accept();
}

void ComparisonListView::showRowMenu(const QPoint& globalPos) {
  if (selectedRow() < 0) return;
  refreshRowCommands();
  rowMenu_->popup(globalPos);
}

void ComparisonListView::setHoveredRow(const QModelIndex& index) {
  if (QModelIndex(hoveredRow_) == index) return;
  if (hoveredRow_.isValid()) viewport()->update(visualRect(hoveredRow_));
  hoveredRow_ = index;
  refreshButtons();
  if (index.isValid()) viewport()->update(visualRect(index));
}

void ComparisonListView::refreshButtons() {
  const int selected = selectedRow();
  const QModelIndex row = hoveredRow_.isValid() ? QModelIndex(hoveredRow_)
                          : selected >= 0       ? model_->index(selected, 0)
                                                : QModelIndex();
  buttonsRow_ = row;
  if (!row.isValid() || !isVisible()) {
    actions_->hide();
    return;
  }
  const ComparisonEntry& entry = model_->entry(row.row());
  // On the selected row the symbols take the selection's text colour: blue on the selection's blue
  // would not show.
  const bool onSelection = selectionModel()->isSelected(row);
  for (QToolButton* button : {copyToRight_, copyToLeft_, trashLeft_, trashRight_}) {
    const QColor tint =
        onSelection ? palette().color(QPalette::HighlightedText) : button->property(kTintProperty).value<QColor>();
    button->setIcon(Symbols::tintedIcon(button->property(kSymbolProperty).toString(), tint));
  }
  copyToRight_->setVisible(entry.hasLeft());
  trashLeft_->setVisible(entry.hasLeft());
  copyToLeft_->setVisible(entry.hasRight());
  trashRight_->setVisible(entry.hasRight());
  placeActions();
}

void ComparisonListView::placeActions() {
  if (!buttonsRow_.isValid() || !isVisible()) return;
  QWidget* over = actions_->parentWidget();
  const QRect inRow = ComparisonRowDelegate::actionsRect(visualRect(buttonsRow_));
  const QRect shown = inRow.intersected(viewport()->rect());
  if (shown.isEmpty()) {
    actions_->hide();
    return;
  }
  actions_->setGeometry(QRect(viewport()->mapTo(over, inRow.topLeft()), inRow.size()));
  // A row half scrolled out shows only the part of its buttons that lies on the list.
  if (shown != inRow)
    actions_->setMask(QRegion(shown.translated(-inRow.topLeft())));
  else
    actions_->clearMask();
  actions_->show();
  actions_->raise();
}

void ComparisonListView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  setHoveredRow(indexAt(event->position().toPoint()));
}

void ComparisonListView::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  // Onto the row's own buttons, which lie over the list: the row stays hovered.
  if (!actions_->isVisible() || !actions_->rect().contains(actions_->mapFromGlobal(QCursor::pos()))) setHoveredRow({});
}

bool ComparisonListView::eventFilter(QObject* watched, QEvent* event) {
  // Off the buttons and not back onto the list: no row is hovered any more.
  if (watched == actions_ && event->type() == QEvent::Leave &&
      !viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
    setHoveredRow({});
  return QListView::eventFilter(watched, event);
}

bool ComparisonListView::event(QEvent* event) {
  // The buttons stay with the widget that holds the list.
  if (event->type() == QEvent::ParentChange && parentWidget() && actions_->parentWidget() != parentWidget())
    actions_->setParent(parentWidget());
  return QListView::event(event);
}

void ComparisonListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) openEntry(model_->entry(index.row()));
  event->accept();
}

void ComparisonListView::openEntry(const ComparisonEntry& entry) {
  const std::optional<Url>& folder = entry.hasLeft() ? engine_->leftURL() : engine_->rightURL();
  if (!folder || !(entry.hasLeft() || entry.hasRight())) return;
  // Built from the native bytes, so that a name that is not UTF-8 still opens.
  QByteArray path = NativeFileSystem::encode(folder->toLocalFile());
  if (!path.endsWith('/')) path += '/';
  path += entry.nativeRelativePath();
  Workspace::openUrl(QUrl::fromEncoded(QByteArrayLiteral("file://") + path.toPercentEncoding("/")));
}

void ComparisonListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
  setHoveredRow(viewport()->rect().contains(pointer) ? indexAt(pointer) : QModelIndex());
  placeActions();
}

void ComparisonListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  placeActions();
}

}  // namespace korvale

#include "moc_ComparisonListView.cpp"
