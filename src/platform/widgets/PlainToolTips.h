// Tooltips are shown as the text they hold.
//
// Qt takes any tooltip whose first line looks like markup for markup: a path, a name or a sentence
// that quotes a name from outside (a file of a server or a drive, a folder of the disk, a sync's
// row) such as "<font color=red size=7>BIG.bin" would be drawn large and red, restyling Korvale's
// own words or hiding them. Every tooltip of the application goes through one filter, which shows
// such a text as it is, whichever widget, model or delegate gives it. A name's bidirectional
// controls would reorder the tooltip around it, or disguise its extension: the filter draws every
// tooltip as BidiText::shownSentence does. Texts that need neither are left to Qt as they are.
#pragma once

#include <QString>

class QApplication;

namespace korvale::PlainToolTips {

// A widget with this property set to true has its tooltip's long lines wrapped.
inline constexpr char kWrappedLinesProperty[] = "korvaleToolTipWrapsLines";

// Shows every tooltip of the application as plain text from now on; a second call does nothing.
void install(QApplication* application);

// Markup that shows `text` as it is: its characters, blanks and line breaks kept. Its lines stay
// whole, as Qt shows a plain tooltip, or long ones wrap.
enum class Lines { whole, wrapped };
QString markupShowing(const QString& text, Lines lines = Lines::whole);

}  // namespace korvale::PlainToolTips
