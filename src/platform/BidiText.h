// Unicode's bidirectional controls in text from outside (a file's name, a server's words). A right-
// to-left override (U+202E) reverses what follows it as drawn: a file named "invoice", U+202E,
// "gpj.exe" is drawn as "invoiceexe.jpg", and in a sentence the override also turns Korvale's own
// words after the name around. Shown to the user, such controls are made visible, and the names in
// a sentence are kept apart from its words.
#pragma once

#include <QString>

namespace korvale::BidiText {

// Whether `c` is a bidirectional formatting character: a mark (LRM, RLM, ALM), an embedding or
// override or its end (LRE, RLE, LRO, RLO, PDF), or an isolate or its end (LRI, RLI, FSI, PDI).
bool isControl(char16_t c);
// The text with each of them shown as its abbreviation between single angle quotes ("‹RLO›"), so
// that the text is drawn in the order its characters are in; the same text when it holds none.
QString visibleControls(const QString& text);
// A sentence of Korvale's that quotes names from outside between “ and ” or between straight double
// quotes, as it is to be drawn: the controls made visible (Korvale's own words hold none), and each
// quoted name isolated (U+2068 … U+2069), so that right-to-left letters in it keep to the name and
// never reorder the words around it. A line break ends an isolate; the quote goes on isolated on the
// next line. A line that begins with a right-to-left name begins with a left-to-right mark, so that
// it is laid out as Korvale's words read, not from the right. Any text that may hold an outside
// name can be drawn through it: one without controls, quotes or right-to-left letters stays as it is.
QString shownSentence(const QString& sentence);
// One name from outside as it is drawn among Korvale's words without quotes (a row's "name — why"):
// its controls made visible, the whole isolated.
QString isolated(const QString& name);

}  // namespace korvale::BidiText
