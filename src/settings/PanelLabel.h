// A label of the settings window and the first-run window whose text colour is a tone rather than a
// fixed colour: the palette's label colour, its dimmer secondary and tertiary forms, or a green or
// orange status colour moved as far towards the text colour as it takes to read on the window.
// The tone is resolved again whenever the application's palette changes (light to dark and back).
#pragma once

#include <QLabel>

namespace korvale {

class PanelLabel : public QLabel {
  Q_OBJECT
 public:
  enum class Tone { label, secondary, tertiary, green, orange };

  explicit PanelLabel(const QString& text = {}, Tone tone = Tone::label, QWidget* parent = nullptr);

  Tone tone() const { return tone_; }
  void setTone(Tone tone);
  // The colour of a tone in a palette.
  static QColor color(Tone tone, const QPalette& palette);
  // A wrapping label: word wrap on, and as tall as its text needs at its width.
  static PanelLabel* wrapping(const QString& text, Tone tone, QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyTone();
  Tone tone_;
};

}  // namespace korvale
