#include "navigation/AddressBarView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QToolButton>

namespace korvale {

namespace {

// The locations of the path buttons, root first: "/", "/home", "/home/me" for "/home/me".
QList<std::pair<QString, Url>> pathSteps(const Url& url) {
  QList<std::pair<QString, Url>> steps;
  const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  Url step = Url::make(url.scheme(), url.host(), QStringLiteral("/"));
  const QString rootTitle = url.isLocalFile() ? QStringLiteral("/") : url.host();
  steps.append({rootTitle.isEmpty() ? QStringLiteral("/") : rootTitle, step});
  for (const QString& part : parts) {
    step = step.appendingPathComponent(part);
    steps.append({part, step});
  }
  return steps;
}

// A typed path: "~" for the home folder, a bare path as a local file, or a full URL.
std::optional<Url> parseTyped(const QString& typed) {
  QString text = typed.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) text = QDir::homePath() + text.mid(1);
  if (text.startsWith(QLatin1Char('/'))) return Url::fromLocalFile(QDir::cleanPath(text));
  const Url url = Url::parse(text);
  if (url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

AddressBarView::AddressBarView(QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  buttonRow_ = new QWidget(this);
  buttonLayout_ = new QHBoxLayout(buttonRow_);
  buttonLayout_->setContentsMargins(4, 0, 4, 0);
  buttonLayout_->setSpacing(0);
  buttonLayout_->addStretch(1);
  stack_->addWidget(buttonRow_);

  editor_ = new QLineEdit(this);
  editor_->setPlaceholderText(QStringLiteral("Enter a path"));
  editor_->installEventFilter(this);
  stack_->addWidget(editor_);
  connect(editor_, &QLineEdit::returnPressed, this, &AddressBarView::commitEditing);
  connect(editor_, &QLineEdit::editingFinished, this, [this] {
    if (!editor_->hasFocus()) endEditing();
  });
  stack_->setCurrentWidget(buttonRow_);
}

void AddressBarView::updatePath(const std::optional<Url>& url) {
  url_ = url && !url->isEmpty() ? url : std::nullopt;
  for (QToolButton* button : std::as_const(buttons_)) button->deleteLater();
  buttons_.clear();
  // Drop the old separators too: everything but the trailing stretch.
  while (buttonLayout_->count() > 1) {
    QLayoutItem* item = buttonLayout_->takeAt(0);
    if (QWidget* widget = item->widget(); widget && !buttons_.contains(widget)) widget->deleteLater();
    delete item;
  }
  if (!url_) return;
  const auto steps = pathSteps(*url_);
  int index = 0;
  for (const auto& [title, location] : steps) {
    if (index > 0) {
      auto* chevron = new QToolButton(buttonRow_);
      chevron->setText(QStringLiteral("\u203A"));
      chevron->setAutoRaise(true);
      chevron->setEnabled(false);
      buttonLayout_->insertWidget(buttonLayout_->count() - 1, chevron);
    }
    auto* button = new QToolButton(buttonRow_);
    button->setText(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // a click target; Tab stops at the lists and the search box
    button->setToolTip(location.isLocalFile() ? location.toLocalFile() : location.toString());
    const Url target = location;
    connect(button, &QToolButton::clicked, this, [this, target] { Q_EMIT pathEntered(target); });
    buttonLayout_->insertWidget(buttonLayout_->count() - 1, button);
    buttons_.append(button);
    ++index;
  }
}

bool AddressBarView::isEditing() const {
  return stack_->currentWidget() == editor_;
}

void AddressBarView::beginEditing() {
  QString text;
  if (url_) text = url_->isLocalFile() ? url_->toLocalFile() : url_->toString();
  editor_->setText(text);
  stack_->setCurrentWidget(editor_);
  editor_->setFocus(Qt::OtherFocusReason);
  editor_->selectAll();
}

void AddressBarView::mouseDoubleClickEvent(QMouseEvent* event) {
  beginEditing();
  event->accept();
}

bool AddressBarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    endEditing();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void AddressBarView::commitEditing() {
  const std::optional<Url> url = parseTyped(editor_->text());
  endEditing();
  if (url) Q_EMIT pathEntered(*url);
}

void AddressBarView::endEditing() {
  stack_->setCurrentWidget(buttonRow_);
}

}  // namespace korvale
