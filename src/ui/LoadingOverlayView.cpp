#include "ui/LoadingOverlayView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

#include "platform/Symbols.h"
#include "ui/Colors.h"

using namespace Qt::StringLiterals;

namespace korvale {

namespace {
constexpr int kIconWidth = 48;
constexpr int kIconHeight = 40;
constexpr int kIconAboveCentre = 38;
constexpr int kSpinnerSize = 16;
constexpr int kSpinnerGap = 14;
constexpr int kTitleGap = 10;
constexpr int kSubtitleGap = 3;
constexpr qreal kIconLift = 5;
constexpr qreal kIconDimmest = 0.4;
constexpr qreal kIconTintAlpha = 0.72;
}  // namespace

// The symbol, drawn with the pulse applied: at pulse p it is drawn at opacity 1 − 0.6·p and p·5 px
// higher. Painting it ourselves keeps the float smooth (no whole-pixel jumps of a moved child).
// The symbol's picture is made at its first paint: an overlay that never shows (most of them)
// never looks its symbol up in the icon theme.
class LoadingOverlayView::PulsingIcon : public QWidget {
 public:
  explicit PulsingIcon(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setSymbol(const QString& name, const QColor& tint) {
    symbolName_ = name;
    tint_ = tint;
    pixmap_ = QPixmap();
    update();
  }
  void setPulse(qreal pulse) {
    pulse_ = pulse;
    update();
  }
  qreal pulse() const { return pulse_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (pixmap_.isNull()) pixmap_ = Symbols::image(symbolName_, iconPointSize, tint_, devicePixelRatioF());
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(1.0 - (1.0 - kIconDimmest) * pulse_);
    // Proportional scaling into the icon's box, centred.
    const QSizeF size = QSizeF(pixmap_.deviceIndependentSize()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QPointF topLeft((width() - size.width()) / 2, (height() - size.height()) / 2 - kIconLift * pulse_);
    painter.drawPixmap(QRectF(topLeft, size), pixmap_, QRectF(pixmap_.rect()));
  }

 private:
  QString symbolName_;
  QColor tint_;
  QPixmap pixmap_;
  qreal pulse_ = 0;
};

// An indeterminate spinner: twelve spokes, the brightest one turning once a second.
class LoadingOverlayView::Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(1000 / kSpokes);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % kSpokes;
      update();
    });
  }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }
  bool isRunning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor colour = secondaryLabelColor(palette());
    for (int i = 0; i < kSpokes; ++i) {
      const int age = (step_ - i + kSpokes) % kSpokes;
      colour.setAlphaF(static_cast<float>(1.0 - 0.75 * age / kSpokes));
      painter.setPen(QPen(colour, radius / 4, Qt::SolidLine, Qt::RoundCap));
      painter.save();
      painter.rotate(360.0 * i / kSpokes);
      painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
      painter.restore();
    }
  }

 private:
  static constexpr int kSpokes = 12;
  QTimer timer_;
  int step_ = 0;
};

LoadingOverlayView::LoadingOverlayView(QWidget* parent) : QWidget(parent) {
  // Draws no background and takes no click: the content below stays usable while it loads.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);

  iconView_ = new PulsingIcon(this);
  spinner_ = new Spinner(this);
  titleLabel_ = new QLabel(u"Loading\u2026"_s, this);
  subtitleLabel_ = new QLabel(this);
  for (QLabel* label : {titleLabel_, subtitleLabel_}) {
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
  }
  QFont titleFont = titleLabel_->font();
  titleFont.setPixelSize(13);
  titleFont.setWeight(QFont::Medium);
  titleLabel_->setFont(titleFont);
  QFont subtitleFont = subtitleLabel_->font();
  subtitleFont.setPixelSize(11);
  subtitleLabel_->setFont(subtitleFont);
  subtitleLabel_->setVisible(false);

  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(0);
  setGraphicsEffect(opacity_);
  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  fade_->setEasingCurve(QEasingCurve::OutCubic);

  // One cycle: rest → dimmest and highest at the middle → rest, eased in and out, for ever.
  iconAnimation_ = new QVariantAnimation(this);
  iconAnimation_->setStartValue(0.0);
  iconAnimation_->setEndValue(1.0);
  iconAnimation_->setDuration(iconCycleMs);
  iconAnimation_->setLoopCount(-1);
  iconAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(iconAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const qreal t = value.toReal();
    iconView_->setPulse(t <= 0.5 ? t * 2 : (1 - t) * 2);
  });

  pendingShow_.setSingleShot(true);
  connect(&pendingShow_, &QTimer::timeout, this, &LoadingOverlayView::appear);

  applyColours();
  configure(u"icloud"_s, titleLabel_->text(), {});
  QWidget::setVisible(false);
}

LoadingOverlayView::~LoadingOverlayView() = default;

void LoadingOverlayView::configure(const QString& symbolName, const QString& title, const QString& subtitle) {
  symbolName_ = symbolName;
  updateIcon();
  titleLabel_->setText(title);
  subtitleLabel_->setText(subtitle);
  subtitleLabel_->setVisible(!subtitle.isEmpty());
  layOut();
}

void LoadingOverlayView::show(double delaySeconds) {
  pendingShow_.start(std::max(0, static_cast<int>(std::lround(delaySeconds * 1000))));
}

void LoadingOverlayView::appear() {
  QWidget::setVisible(true);
  layOutIfPending();
  spinner_->start();
  // A show on a visible overlay starts the pulse again from rest.
  iconAnimation_->stop();
  iconView_->setPulse(0);
  iconAnimation_->start();
  // Stopping a fade-out here also keeps its end from stopping the spinner just started.
  fade_->stop();
  fade_->setDuration(fadeInMs);
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(1.0);
  disconnect(fade_, &QPropertyAnimation::finished, this, nullptr);
  fade_->start();
}

void LoadingOverlayView::hide() {
  pendingShow_.stop();
  if (alpha() <= 0) {
    // Appeared this very moment, with its fade-in not yet begun.
    fade_->stop();
    stopAnimations();
    return;
  }
  fade_->stop();
  fade_->setDuration(fadeOutMs);
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(0.0);
  disconnect(fade_, &QPropertyAnimation::finished, this, nullptr);
  connect(fade_, &QPropertyAnimation::finished, this, &LoadingOverlayView::stopAnimations);
  fade_->start();
}

void LoadingOverlayView::stopAnimations() {
  spinner_->stop();
  iconAnimation_->stop();
  iconView_->setPulse(0);
  QWidget::setVisible(false);
}

qreal LoadingOverlayView::alpha() const {
  return opacity_->opacity();
}

bool LoadingOverlayView::isSpinnerRunning() const {
  return spinner_->isRunning();
}

bool LoadingOverlayView::isIconAnimating() const {
  return iconAnimation_->state() == QAbstractAnimation::Running;
}

QLabel* LoadingOverlayView::titleLabel() const {
  layOutIfPending();
  return titleLabel_;
}

QLabel* LoadingOverlayView::subtitleLabel() const {
  layOutIfPending();
  return subtitleLabel_;
}

QWidget* LoadingOverlayView::iconView() const {
  layOutIfPending();
  return iconView_;
}

QWidget* LoadingOverlayView::spinner() const {
  layOutIfPending();
  return spinner_;
}

qreal LoadingOverlayView::iconPulse() const {
  return iconView_->pulse();
}

void LoadingOverlayView::updateIcon() {
  QColor tint = systemColor(SystemColor::blue);
  tint.setAlphaF(static_cast<float>(kIconTintAlpha));
  iconView_->setSymbol(symbolName_, tint);
}

void LoadingOverlayView::layOut() {
  layoutPending_ = true;
  if (alpha() > 0 || pendingShow_.isActive()) layOutIfPending();
}

void LoadingOverlayView::layOutIfPending() const {
  if (!std::exchange(layoutPending_, false)) return;
  layOutNow();
}

void LoadingOverlayView::layOutNow() const {
  // The four parts are centred horizontally and stacked downwards from the icon, whose centre sits
  // 38 px above the middle of the overlay.
  const int centreX = width() / 2;
  const int iconCentreY = height() / 2 - kIconAboveCentre;
  iconView_->setGeometry(centreX - kIconWidth / 2, iconCentreY - kIconHeight / 2, kIconWidth, kIconHeight);
  spinner_->setGeometry(centreX - kSpinnerSize / 2, iconView_->geometry().bottom() + 1 + kSpinnerGap, kSpinnerSize,
                        kSpinnerSize);
  int top = spinner_->geometry().bottom() + 1 + kTitleGap;
  for (QLabel* label : {titleLabel_, subtitleLabel_}) {
    const QSize size = label->sizeHint();
    // Never wider than the overlay: a long name is cut at the edges rather than pushed off centre.
    const int w = std::min(size.width(), width());
    label->setGeometry(centreX - w / 2, top, w, size.height());
    top += size.height() + kSubtitleGap;
  }
}

void LoadingOverlayView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void LoadingOverlayView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColours();
}

void LoadingOverlayView::applyColours() {
  QPalette secondary = subtitleLabel_->palette();
  secondary.setColor(QPalette::WindowText, secondaryLabelColor(palette()));
  subtitleLabel_->setPalette(secondary);
}

}  // namespace korvale

#include "moc_LoadingOverlayView.cpp"
