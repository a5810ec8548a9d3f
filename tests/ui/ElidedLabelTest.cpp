// The one-line label that shortens its text: what it draws, and what a screen reader hears.
#include <gtest/gtest.h>

#include <QAccessible>

#include "ui/ElidedLabel.h"

namespace korvale {
namespace {

QString spokenName(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node ? node->text(QAccessible::Name) : QString();
}

TEST(ElidedLabel, AScreenReaderHearsTheWholeTextWhateverIsDrawn) {
  const QString text = QStringLiteral("12 items, 3 selected, 4.2 GB available");
  ElidedLabel label(text);
  EXPECT_EQ(spokenName(&label), text);
  label.resize(40, label.sizeHint().height());
  EXPECT_NE(label.shownText(), text);
  EXPECT_EQ(spokenName(&label), text);

  // A new text is heard as soon as it is set; an empty one says nothing.
  label.setText(QStringLiteral("Copying 3 items"));
  EXPECT_EQ(spokenName(&label), QStringLiteral("Copying 3 items"));
  label.setText(QString());
  EXPECT_TRUE(spokenName(&label).isEmpty());
}

}  // namespace
}  // namespace korvale
