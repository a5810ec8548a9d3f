#include "compare/ComparisonListView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>

#include "compare/ComparisonListModel.h"
#include "compare/ComparisonRowDelegate.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/QuickToolTipStyle.h"
#include "platform/NativeFileSystem.h"
#include "platform/Symbols.h"
#include "platform/widgets/Workspace.h"
#include "ui/Colors.h"

namespace korvale {

ComparisonListView::ComparisonListView(FolderComparisonEngine* engine, QWidget* parent)
    : QListView(parent), engine_(engine), model_(new ComparisonListModel(this)) {
  setModel(model_);
  setItemDelegate(new ComparisonRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  actions_ = new QWidget(viewport());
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
  auto hovered = [this]() -> const ComparisonEntry* {
    return hoveredRow_.isValid() ? &model_->entry(hoveredRow_.row()) : nullptr;
  };
  connect(copyToRight_, &QToolButton::clicked, this, [this, hovered] {
    if (const ComparisonEntry* e = hovered()) engine_->copyToRight(*e);
  });
  connect(copyToLeft_, &QToolButton::clicked, this, [this, hovered] {
    if (const ComparisonEntry* e = hovered()) engine_->copyToLeft(*e);
  });
  connect(trashLeft_, &QToolButton::clicked, this, [this, hovered] {
    if (const ComparisonEntry* e = hovered()) engine_->moveToTrash(*e, ComparisonSide::left);
  });
  connect(trashRight_, &QToolButton::clicked, this, [this, hovered] {
    if (const ComparisonEntry* e = hovered()) engine_->moveToTrash(*e, ComparisonSide::right);
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { setHoveredRow({}); });
}

QToolButton* ComparisonListView::makeButton(const QString& symbol, int size, const QColor& tint,
                                            const QString& toolTip) {
  auto* button = new QToolButton(actions_);
  button->setAutoRaise(true);
  button->setIcon(Symbols::tintedIcon(symbol, tint));
  button->setIconSize(QSize(size + 2, size + 2));
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::ArrowCursor);
  QuickToolTipStyle::apply(button);
  return button;
}

void ComparisonListView::setHoveredRow(const QModelIndex& index) {
  if (QModelIndex(hoveredRow_) == index) return;
  if (hoveredRow_.isValid()) viewport()->update(visualRect(hoveredRow_));
  hoveredRow_ = index;
  if (!index.isValid()) {
    actions_->hide();
    return;
  }
  const ComparisonEntry& entry = model_->entry(index.row());
  copyToRight_->setVisible(entry.hasLeft());
  trashLeft_->setVisible(entry.hasLeft());
  copyToLeft_->setVisible(entry.hasRight());
  trashRight_->setVisible(entry.hasRight());
  placeActions();
  actions_->show();
  actions_->raise();
  viewport()->update(visualRect(index));
}

void ComparisonListView::placeActions() {
  if (!hoveredRow_.isValid()) return;
  actions_->setGeometry(ComparisonRowDelegate::actionsRect(visualRect(hoveredRow_)));
}

void ComparisonListView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  // Over the buttons themselves the row stays hovered.
  if (actions_->isVisible() && actions_->geometry().contains(event->position().toPoint())) return;
  setHoveredRow(indexAt(event->position().toPoint()));
}

void ComparisonListView::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  const QPoint inside = viewport()->mapFromGlobal(QCursor::pos());
  if (!actions_->isVisible() || !actions_->geometry().contains(inside)) setHoveredRow({});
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
  setHoveredRow(indexAt(viewport()->mapFromGlobal(QCursor::pos())));
  placeActions();
}

void ComparisonListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  placeActions();
}

}  // namespace korvale

#include "moc_ComparisonListView.cpp"
