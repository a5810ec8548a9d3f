/*
 * Turns a tone into a concrete WindowText colour: construction, setTone and an application palette
 * change all end in applyTone, which recomputes the colour from the stored tone.
 */
#include "settings/PanelLabel.h"

#include <QApplication>
#include <QEvent>

#include "ui/Colors.h"

namespace korvale {

PanelLabel::PanelLabel(const QString& text, Tone tone, QWidget* parent) : QLabel(text, parent), tone_(tone) {
  setTextInteractionFlags(Qt::NoTextInteraction);
  applyTone();
}

PanelLabel* PanelLabel::wrapping(const QString& text, Tone tone, QWidget* parent) {
  auto* label = new PanelLabel(text, tone, parent);
  label->setWordWrap(true);
  // A Minimum height makes the size hint a floor, so a layout may stretch the label but not squash
  // its lines.
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return label;
}

void PanelLabel::setTone(Tone tone) {
  tone_ = tone;
  // Applied at once, since the onboarding view reads WindowText back right after setTone to tint
  // its status icon.
  applyTone();
}

QColor PanelLabel::color(Tone tone, const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor window = palette.color(QPalette::Window);
  switch (tone) {
    case Tone::label:
      return labelColor(palette);
    case Tone::secondary:
      return secondaryLabelColor(palette);
    case Tone::tertiary: {
      QColor faint = text;
      // Black text on white comes out near grey 140 (255 × 0.55).
      faint.setAlphaF(0.45f);
      return faint;
    }
    case Tone::green:
      return withReadableText(systemColor(SystemColor::green), text, window);
    case Tone::orange:
      return withReadableText(systemColor(SystemColor::orange), text, window);
  }
  return text;
}

void PanelLabel::applyTone() {
  // Resolved in the application's palette, not the label's own: setting the label's palette below
  // would otherwise feed back into the next resolution.
  QPalette own = palette();
  own.setColor(QPalette::WindowText, color(tone_, QApplication::palette(this)));
  setPalette(own);
}

void PanelLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The setPalette in applyTone sends PaletteChange, a different event, so this does not recurse.
  if (event->type() == QEvent::ApplicationPaletteChange) applyTone();
}

}  // namespace korvale

#include "moc_PanelLabel.cpp"
