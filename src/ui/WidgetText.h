// Fonts, text colours and symbol labels set on plain Qt widgets, the same way in every tool window
// (the checksum, comparison, snapshot, Quick Look, shelf and chart views each used their own copy).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace korvale::WidgetText {

// `weight` as a font of the application's family draws it: where the family has no face of that
// weight, the weight of the face the toolkit draws it with instead (a family of regular and bold
// faces only draws a medium text with the regular face, a demibold one with the bold face). Texts
// asking for different weights but drawn with one face then share one loaded font: the toolkit
// loads a font per size and weight asked for, each matched in fontconfig and set up for shaping
// anew, a large part of a start's text cost. A weight the family has, a font of another family
// or slant, and a bold the toolkit would embolden a lighter face for stay as asked.
QFont::Weight drawnWeight(const QFont& font, QFont::Weight weight);
// Sets the weight of `font` to `weight` as drawnWeight draws it.
void setWeight(QFont& font, QFont::Weight weight);
// The application's font at a point size and weight.
QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
// The system's fixed-width font at a point size.
QFont monospacedFont(qreal pointSize);
// The widget's own font at a pixel size and weight.
void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal);
// One colour for every text role a label, button or field draws with.
void setTextColor(QWidget* widget, const QColor& color);
// The text without the blanks and tabs at its ends (line breaks stay), as a typed name is taken.
QString trimmedBlanks(const QString& text);
// A file name as one line of text: every line break in it (Linux allows them in names) is drawn as
// "⏎", so that the whole name stays readable and never reads as a shorter name cut off; every other
// control character (a tab, \x01, DEL), which a font draws as nothing or as a blank, as its control
// picture ("␉", "␁", "␡"); every bidirectional control, which would reorder the name as drawn (a
// right-to-left override turns "gpj.exe" into "exe.jpg"), as its abbreviation ("‹RLO›").
QString shownName(const QString& name);
// Shows a text that may name something from outside (a sentence of Korvale's quoting a file, a
// server's answer, a path) in a plain-text label as BidiText::shownSentence draws it: no name in it
// reorders the words around it or hides its extension. A screen reader reads the text as it is
// given, the names as they are, not the abbreviations of their controls.
void showSentence(QLabel* label, const QString& text);
// The text a label was given by showSentence, as it was given.
QString sentenceOf(const QLabel* label);
// A folder's path as the user reads it, with the home folder `homePath` as "~": "~/Work/Projects".
// Only the home folder itself and what is inside it: "/home/al" does not shorten "/home/alice".
QString pathFromHome(const QString& path, const QString& homePath);
// A fixed-size label showing a symbol tinted in one colour, sharp on the parent's screen, and named
// by what it shows (see setSymbol).
QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent);
// Shows a symbol tinted in one colour in `label`, sharp on its screen, and names the label by what
// the symbol shows ("Warning", "Camera"): a screen reader meets no unnamed picture. A caller whose
// symbol means more than it shows (which way a transfer goes) names the label itself afterwards.
void setSymbol(QLabel* label, const QString& symbol, int size, const QColor& tint);

}  // namespace korvale::WidgetText
