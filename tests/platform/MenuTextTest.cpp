#include <gtest/gtest.h>

#include "platform/widgets/MenuText.h"
#include "support/TestPrinters.h"

namespace korvale {

// A name from the user's data as a menu entry: its "&" is no mnemonic, and its bidirectional controls
// show, so that no entry reads as another name or hides an extension.
TEST(MenuText, ANameIsShownAsItIs) {
  struct Case {
    const char* what;
    QString name;
    QString text;
  } cases[] = {
      {"a plain name", "Projects", "Projects"},
      {"an ampersand", "Tom & Jerry", "Tom && Jerry"},
      {"a right-to-left override", "invoice\u202Egpj.exe", "invoice\u2039RLO\u203Agpj.exe"},
      {"both, and an isolate", "A&B\u2067x", "A&&B\u2039RLI\u203Ax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MenuText::literal(c.name), c.text);
  }
}

}  // namespace korvale
