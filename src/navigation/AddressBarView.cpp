#include "navigation/AddressBarView.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/RemoteServices.h"
#include "navigation/PathButton.h"
#include "platform/Symbols.h"
#include "platform/Trash.h"
#include "platform/widgets/Alert.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

using namespace Qt::StringLiterals;

namespace korvale {

namespace {

constexpr int kCornerRadius = 8;
constexpr int kInset = 8;
constexpr int kIconSize = 16;
constexpr int kIconGap = 4;

// The name a cloud path component shows: components are "itemID|Display Name".
QString cloudTitle(const QString& component) {
  const QStringList parts = component.split(u'|');
  return parts.size() >= 2 ? parts.at(1) : component;
}

// Controls that take a click while the field is edited, so that editing goes on (the navigation
// buttons beside the bar, for instance).
bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

// The name a server place is shown under: its connection's name (else its host) for a folder of
// an FTP, FTPS or SFTP server; nothing for any other place.
std::optional<QString> serverPlaceName(const Url& url) {
  const QString scheme = url.scheme();
  if (scheme != u"sftp" && scheme != u"ftp" && scheme != u"ftps") return std::nullopt;
  if (RemoteServices* services = RemoteServices::installed())
    for (const RemoteServerInfo& server : services->connections())
      if (server.holds(url)) return server.displayName.isEmpty() ? server.host : server.displayName;
  return url.host();
}

const QString kServerPathSeparator = u" \u2014 "_s;

}  // namespace

AddressBarView::AddressBarView(QWidget* parent) : QWidget(parent) {
  iconImageView_ = new QLabel(this);
  iconImageView_->setFixedSize(kIconSize, kIconSize);
  iconImageView_->setAccessibleName(u"Folder"_s);

  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidgetResizable(false);
  scrollView_->setFocusPolicy(Qt::NoFocus);
  stackView_ = new QWidget;
  stackLayout_ = new QHBoxLayout(stackView_);
  stackLayout_->setContentsMargins(0, 0, 0, 0);
  stackLayout_->setSpacing(2);
  scrollView_->setWidget(stackView_);
  hiddenSegments_ = new PathButton(u"\u2026"_s, std::nullopt, stackView_);
  connect(hiddenSegments_, &QPushButton::clicked, this, [this] {
    if (hiddenSegments_->pathURL()) Q_EMIT pathEntered(*hiddenSegments_->pathURL());
  });
  stackLayout_->addWidget(hiddenSegments_, 0, Qt::AlignVCenter);
  hiddenSegmentsSeparator_ = makeSeparator();
  hiddenSegments_->hide();
  hiddenSegmentsSeparator_->hide();
  // The bar's rounded background shows through: setWidget() turns the row's own fill on.
  scrollView_->viewport()->setAutoFillBackground(false);
  stackView_->setAutoFillBackground(false);

  pathTextField_ = new QLineEdit(this);
  pathTextField_->setFrame(false);
  pathTextField_->setAttribute(Qt::WA_MacShowFocusRect, false);
  QFont fieldFont = pathTextField_->font();
  fieldFont.setPixelSize(13);
  pathTextField_->setFont(fieldFont);
  pathTextField_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
  pathTextField_->setVisible(false);
  pathTextField_->installEventFilter(this);
  pathTextField_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pathTextField_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(u"Edit Menu"_s, pathTextField_);
    menu.addAction(u"Copy"_s, QKeySequence::Copy, pathTextField_, &QLineEdit::copy);
    menu.addSeparator();
    menu.addAction(u"Paste"_s, QKeySequence::Paste, pathTextField_, &QLineEdit::paste);
    menu.addAction(u"Select All"_s, QKeySequence::SelectAll, pathTextField_, &QLineEdit::selectAll);
    menu.exec(pathTextField_->mapToGlobal(at));
  });
  connect(pathTextField_, &QLineEdit::returnPressed, this, &AddressBarView::returnPressed);

  setMinimumHeight(24);
  applyColours();
}

AddressBarView::~AddressBarView() {
  removeClickMonitor();
}

QSize AddressBarView::sizeHint() const {
  return {240, 28};
}

QSize AddressBarView::minimumSizeHint() const {
  return {kInset + kIconSize + kIconGap + 40 + kInset, 24};
}

void AddressBarView::setRow(const QList<Segment>& segments) {
  // The row's widgets stay where it has them: a segment that stands for the same folder is left as
  // it is, one that now stands for another folder takes that folder's name and place (a screen
  // reader is told the new name), and only the segments beyond the old row's end are made, or
  // those beyond the new row's end deleted (now, not later: a stale segment must not take the next
  // click). A segment made and shown in a shown window asks the display server where the pointer
  // is, and a folder change within a path changes one or two of them.
  const qsizetype common = std::min(buttons_.size(), segments.size());
  for (qsizetype i = 0; i < common; ++i) {
    PathButton* button = buttons_.at(i);
    const Segment& wanted = segments.at(i);
    if (button->pathURL() != wanted.url || button->accessibleName() != wanted.title ||
        button->isEnabled() != wanted.enabled)
      showSegment(i, wanted);
  }
  for (qsizetype i = common; i < buttons_.size(); ++i) delete buttons_.at(i);
  const qsizetype separators = std::max<qsizetype>(0, segments.size() - 1);
  for (qsizetype i = separators; i < separators_.size(); ++i) delete separators_.at(i);
  buttons_.resize(common);
  titles_.resize(common);
  if (separators_.size() > separators) separators_.resize(separators);
  for (qsizetype i = common; i < segments.size(); ++i) {
    if (separators_.size() < i) addSeparator();
    addSegment(segments.at(i));
  }
}

// A place named apart from its path (a server, a share): its name opens its top folder, then a
// segment for each folder below.
void AddressBarView::showPlaceAndBelow(const QString& name, Url top, const QString& below) {
  QList<Segment> segments{{name, top, true}};
  for (const QString& component : below.split(u'/', Qt::SkipEmptyParts)) {
    top = top.appendingPathComponent(component);
    segments.append({component, top, true});
  }
  setRow(segments);
  layOutRow();
  QTimer::singleShot(0, this, &AddressBarView::scrollToEnd);
}

void AddressBarView::addSegment(const Segment& segment) {
  auto* button = new PathButton({}, std::nullopt, stackView_);
  connect(button, &QPushButton::clicked, this, [this, button] {
    if (button->pathURL()) Q_EMIT pathEntered(*button->pathURL());
  });
  stackLayout_->addWidget(button, 0, Qt::AlignVCenter);
  buttons_.append(button);
  titles_.append(QString());
  showSegment(buttons_.size() - 1, segment);
  button->show();  // now, so that the row's width counts it at once
}

void AddressBarView::showSegment(qsizetype index, const Segment& segment) {
  PathButton* button = buttons_.at(index);
  // A folder's name is drawn as the pane draws it, its line breaks and bidirectional controls shown:
  // a segment never reads as another name. A screen reader reads the name as it is.
  titles_[index] = WidgetText::shownName(segment.title);
  button->setText(titles_.at(index));
  button->setAccessibleName(segment.title);
  button->setPathURL(segment.url);
  button->setEnabled(segment.enabled);
  // A disabled segment (Recents) lets the click through to the bar, which opens the field.
  button->setAttribute(Qt::WA_TransparentForMouseEvents, !segment.enabled);
}

QLabel* AddressBarView::makeSeparator() {
  auto* separator = new QLabel(u"\u203A"_s, stackView_);
  QFont font = separator->font();
  font.setPixelSize(14);
  WidgetText::setWeight(font, QFont::Medium);
  separator->setFont(font);
  QPalette palette = separator->palette();
  QColor tertiary = labelColor(this->palette());
  tertiary.setAlphaF(0.26f);
  palette.setColor(QPalette::WindowText, tertiary);
  separator->setPalette(palette);
  stackLayout_->addWidget(separator, 0, Qt::AlignVCenter);
  return separator;
}

void AddressBarView::addSeparator() {
  QLabel* separator = makeSeparator();
  separator->show();
  separators_.append(separator);
}

Url AddressBarView::shownURL(const FileItem& folder) {
  const StorageType type = StorageType::fromUrl(folder.url);
  // The drives' own entries carry their names already.
  if (!type.isCloud() || folder.name.isEmpty() || folder.url.lastPathComponent().contains(u'|')) return folder.url;
  // A "/" in the name (a drive allows it) would split the address: it shows as a look-alike.
  return cloudItemURL(type.provider, type.accountID,
                      type.remoteID + u'|' + QString(folder.name).replace(u'/', QChar(0x2215)));
}

void AddressBarView::updatePath(const std::optional<Url>& url) {
  url_ = url && !url->isEmpty() ? url : std::nullopt;
  exitEditMode();
  if (!url_) {
    currentPathString_ = u"Recents"_s;
    setRow({{u"Recents"_s, std::nullopt, false}});
    layOutRow();
    return;
  }

  if (const std::optional<QString> server = serverPlaceName(*url_)) {
    // A server folder shows its server first, and each segment opens that folder on the server.
    const QString path = url_->path().isEmpty() ? u"/"_s : url_->path();
    currentPathString_ = *server + kServerPathSeparator + path;
    showPlaceAndBelow(*server, Url::make(url_->scheme(), url_->host(), u"/"_s), path);
    return;
  }
  if (url_->isLocalFile() && Trash::isTrashFilesFolder(QFile::encodeName(url_->path()))) {
    // The Trash reads as the sidebar names it, not as the folder its items are kept in; the field
    // still gives its path to copy or change.
    currentPathString_ = url_->path();
    setRow({{u"Trash"_s, *url_, true}});
    layOutRow();
    return;
  }
  const std::optional<MountedShareInfo> share = url_->isLocalFile() && RemoteServices::installed()
                                                    ? RemoteServices::installed()->shareHolding(url_->path())
                                                    : std::nullopt;
  if (share) {
    // A mounted share's folder shows its connection's name, not the mount service's folder (whose
    // name is made of the server's address and options), and the folders below the share's top.
    const QString below = url_->path().mid(share->rootFolder.size());
    currentPathString_ = url_->path();
    showPlaceAndBelow(share->name, Url::fromLocalFile(share->rootFolder), below);
    return;
  }
  const bool cloud = isCloudLocation(*url_);
  const QString path = url_->path();  // kept decoded by Url
  currentPathString_ = cloud ? QString(path).replace(u'|', u" - "_s) : path;
  const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
  Url step = cloud ? Url::make(url_->scheme(), url_->host(), u"/"_s) : Url::fromLocalFile(u"/"_s);
  QList<Segment> segments;
  for (const QString& component : components) {
    step = step.appendingPathComponent(component);
    segments.append({cloud ? cloudTitle(component) : component, step, true});
  }
  setRow(segments);
  layOutRow();
  QTimer::singleShot(0, this, &AddressBarView::scrollToEnd);
}

void AddressBarView::layOutRow() {
  placeParts();
  fitRow();
  stackLayout_->invalidate();
  stackLayout_->activate();
  stackView_->resize(stackLayout_->sizeHint().width(), scrollView_->viewport()->height());
}

void AddressBarView::fitRow() {
  for (qsizetype i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setText(titles_[i]);
    buttons_[i]->setCompact(false);
    buttons_[i]->setVisible(true);
  }
  for (QLabel* separator : std::as_const(separators_)) separator->setVisible(true);
  hiddenSegments_->setVisible(false);
  hiddenSegmentsSeparator_->setVisible(false);
  // From the row's geometry, not its viewport's: before the bar is first shown the viewport is laid
  // out late, and a stale width would shorten the path for good.
  const int available = scrollView_->contentsRect().width();
  if (buttons_.isEmpty() || available <= 0) return;

  // The row's width from the widths its parts ask for (hidden parts take none).
  const int spacing = stackLayout_->spacing();
  auto rowWidth = [&] {
    int width = 0;
    int shown = 0;
    for (int i = 0; i < stackLayout_->count(); ++i) {
      QWidget* part = stackLayout_->itemAt(i)->widget();
      if (!part || part->isHidden()) continue;
      width += part->sizeHint().width();
      ++shown;
    }
    return width + std::max(0, shown - 1) * spacing;
  };
  if (rowWidth() <= available) return;
  // Whole segments give way from the start; the "…" enters the deepest of them.
  hiddenSegments_->setVisible(true);
  hiddenSegmentsSeparator_->setVisible(true);
  for (qsizetype i = 0; i + 1 < buttons_.size() && rowWidth() > available; ++i) {
    buttons_[i]->setVisible(false);
    separators_[i]->setVisible(false);
    hiddenSegments_->setPathURL(buttons_[i]->pathURL());
  }
  // Still too wide: the current folder's segment matters more than the "…".
  if (rowWidth() > available) {
    hiddenSegments_->setVisible(false);
    hiddenSegmentsSeparator_->setVisible(false);
  }
  // The last segment alone is still too wide: its title is shortened to what is left, with as
  // little air as it can do with.
  PathButton* last = buttons_.last();
  if (rowWidth() > available) {
    last->setCompact(true);
    const int over = rowWidth() - available;
    const int room = std::max(0, last->fontMetrics().horizontalAdvance(last->text()) - over);
    last->setText(last->fontMetrics().elidedText(titles_.last(), Qt::ElideMiddle, room));
  }
}

void AddressBarView::scrollToEnd() {
  QScrollBar* bar = scrollView_->horizontalScrollBar();
  bar->setValue(bar->maximum());
}

bool AddressBarView::isEditing() const {
  return !pathTextField_->isHidden();
}

void AddressBarView::enterEditMode() {
  if (isEditing()) return;
  QWidget* focused = QApplication::focusWidget();
  focusBeforeEditing_ = focused && focused != pathTextField_ && focused->window() == window() ? focused : nullptr;
  pathTextField_->setText(currentPathString_);
  scrollView_->setVisible(false);
  pathTextField_->setVisible(true);
  QPointer<AddressBarView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->window() || !self->isEditing()) return;
    self->pathTextField_->setFocus(Qt::MouseFocusReason);
    self->pathTextField_->selectAll();
    self->installClickMonitor();
  });
}

void AddressBarView::exitEditMode() {
  removeClickMonitor();
  // The keyboard goes back to where it was before the field opened (the list, mostly). Hiding the
  // focused field would otherwise hand it to the next widget in the window, the sidebar, where the
  // next keys would go unnoticed.
  if (pathTextField_->hasFocus()) {
    QWidget* previous = focusBeforeEditing_;
    if (previous && previous->isVisible() && previous->isEnabled())
      previous->setFocus(Qt::OtherFocusReason);
    else
      pathTextField_->clearFocus();
  }
  focusBeforeEditing_ = nullptr;
  scrollView_->setVisible(true);
  pathTextField_->setVisible(false);
}

void AddressBarView::returnPressed() {
  const QString text = pathTextField_->text().trimmed();
  if (text.isEmpty()) {
    exitEditMode();
    return;
  }
  if (const std::optional<QString> server = url_ ? serverPlaceName(*url_) : std::nullopt) {
    // On a server pane a path names a folder of that server, never a local one: absolute, or from
    // the folder shown; the pane opens it if the server has it.
    // The server's name before the path, as the field starts, is no part of the path.
    QString path = text;
    if (const QString rest = text.mid(server->size()).trimmed();
        text.startsWith(*server) && rest.startsWith(kServerPathSeparator.trimmed()))
      path = rest.mid(1).trimmed();
    // "~" is the login's own folder, which only the connection knows: it goes on as typed.
    if (path == u"~" || path.startsWith(u"~/")) {
      Q_EMIT pathEntered(Url::make(url_->scheme(), url_->host(), path));
      exitEditMode();
      return;
    }
    if (!path.startsWith(u'/')) path = (url_->path().isEmpty() ? u"/"_s : url_->path()) + u'/' + path;
    Q_EMIT pathEntered(Url::make(url_->scheme(), url_->host(), QDir::cleanPath(path)));
    exitEditMode();
    return;
  }
  // "~" stands for the home folder, as in every Linux shell and file manager; a relative path is
  // taken from the current folder of the process.
  QString path = text;
  if (path == u"~" || path.startsWith(u"~/")) path = QDir::homePath() + path.mid(1);
  const QFileInfo info(path);
  if (!info.isDir()) {
    QApplication::beep();
    Q_EMIT pathRejected(text);
    sayNotAFolder(text, info.exists());
    return;
  }
  Q_EMIT pathEntered(Url::fromLocalFile(QDir::cleanPath(info.absoluteFilePath())));
  exitEditMode();
}

void AddressBarView::sayNotAFolder(const QString& text, bool exists) {
  // A beep alone goes unheard (no sound here, a screen reader says nothing of it): the user reads
  // why, and goes on in the field with the text as typed.
  auto* alert = new Alert(exists ? QStringLiteral("\u201C%1\u201D is not a folder.").arg(text)
                                 : QStringLiteral("The folder \u201C%1\u201D can\u2019t be found.").arg(text),
                          QStringLiteral("Check the path and try again."), {QStringLiteral("OK")});
  QPointer<AddressBarView> self(this);
  alert->beginSheet(window(), [alert, self](int) {
    delete alert;
    if (self && self->isEditing()) self->pathTextField_->setFocus(Qt::OtherFocusReason);
  });
}

void AddressBarView::installClickMonitor() {
  removeClickMonitor();
  qApp->installEventFilter(this);
  clickMonitorInstalled_ = true;
}

void AddressBarView::removeClickMonitor() {
  if (!clickMonitorInstalled_) return;
  qApp->removeEventFilter(this);
  clickMonitorInstalled_ = false;
}

void AddressBarView::handleOutsideClick(QMouseEvent* event) {
  if (!window()) return;
  if (rect().contains(mapFromGlobal(event->globalPosition().toPoint()))) return;
  QWidget* hit = QApplication::widgetAt(event->globalPosition().toPoint());
  const bool outsideControl = hit && !isAncestorOf(hit) && hit != this &&
                              (isControl(hit) || (hit->parentWidget() && isControl(hit->parentWidget())));
  if (outsideControl) return;
  QPointer<AddressBarView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->exitEditMode();
  });
}

bool AddressBarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pathTextField_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape leaves the field for where the keyboard was; Tab and Shift+Tab walk on from it to the
    // window's next or previous place, and the field closes behind them.
    if (key == Qt::Key_Escape) {
      exitEditMode();
      return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      focusBeforeEditing_ = nullptr;
      focusNextPrevChild(key == Qt::Key_Tab);
      exitEditMode();
      return true;
    }
  }
  if (clickMonitorInstalled_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) handleOutsideClick(mouse);
  }
  return QWidget::eventFilter(watched, event);
}

void AddressBarView::mousePressEvent(QMouseEvent* event) {
  // Clicks on the segments are theirs; every other click on the bar opens the field.
  if (event->button() == Qt::LeftButton) {
    enterEditMode();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void AddressBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void AddressBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutRow();
  // A narrower bar keeps the end of the path in sight.
  scrollToEnd();
}

// The folder symbol gives its room to the shown folder's name in a bar too narrow for both.
void AddressBarView::placeParts() {
  if (!buttons_.isEmpty()) buttons_.last()->setCompact(false);
  const int lastNameWidth = buttons_.isEmpty() ? 0 : buttons_.last()->widthForTitle(titles_.last());
  const bool withIcon = width() - 2 * kInset - kIconSize - kIconGap >= lastNameWidth;
  iconImageView_->setVisible(withIcon);
  iconImageView_->move(kInset, (height() - kIconSize) / 2);
  const int left = withIcon ? kInset + kIconSize + kIconGap : kInset;
  const QRect content(left, 0, std::max(0, width() - left - kInset), height());
  scrollView_->setGeometry(content);
  const int fieldHeight = pathTextField_->sizeHint().height();
  pathTextField_->setGeometry(left, (height() - fieldHeight) / 2, content.width(), fieldHeight);
}

void AddressBarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColours();
}

void AddressBarView::applyColours() {
  iconImageView_->setPixmap(
      Symbols::image(u"folder"_s, kIconSize, secondaryLabelColor(palette()), devicePixelRatioF()));
}

}  // namespace korvale

#include "moc_AddressBarView.cpp"
