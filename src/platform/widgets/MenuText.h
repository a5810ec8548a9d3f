// Names that come from the user's data (an application, a drive, a saved profile, a server) shown as
// the text of a menu entry or a button.
//
// Qt reads "&" in such a text as the mark of the next letter's keyboard mnemonic: a drive named
// "Tom & Jerry" would show as "Tom  Jerry" with an underlined space, and a screen reader would read
// it without its "&". Doubling it shows the name as it is. A bidirectional control in a name would
// turn the entry around or disguise an extension ("invoice", U+202E, "gpj.exe" reads as
// "invoiceexe.jpg"): it shows as its abbreviation, as the pane shows it.
#pragma once

#include <QString>

namespace korvale::MenuText {

// `name` as the text of a menu entry or button that shows it literally, with no mnemonic.
QString literal(const QString& name);

}  // namespace korvale::MenuText
