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
  // In a window, as it is shown: a plain widget that is a window of its own reads as a window.
  QWidget window;
  auto* label = new ElidedLabel(text, &window);
  EXPECT_EQ(spokenName(label), text);
  label->resize(40, label->sizeHint().height());
  EXPECT_NE(label->shownText(), text);
  EXPECT_EQ(spokenName(label), text);

  // It is a text to the reader, not a filler that holds other things.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(label);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::StaticText);

  // A new text is heard as soon as it is set; an empty one says nothing.
  label->setText(QStringLiteral("Copying 3 items"));
  EXPECT_EQ(spokenName(label), QStringLiteral("Copying 3 items"));
  label->setText(QString());
  EXPECT_TRUE(spokenName(label).isEmpty());
}

// Given two lines, the label wraps at word boundaries and shortens only what the second line cannot
// hold, in its own way: a name keeps its start and its end, a value its start. Every line fits, the
// label asks for the height of its lines, and the whole text is the tooltip only when shortened.
TEST(ElidedLabel, TwoLinesWrapAtWordsBeforeAnythingIsShortened) {
  const QString date = QStringLiteral("15 Dec 2026 17:12");
  const QString name = QStringLiteral("a quarterly report with a name far longer than two lines hold.pdf");
  struct Case {
    QString text;
    Qt::TextElideMode mode;
    bool shortened;
  };
  const Case cases[] = {{date, Qt::ElideRight, false}, {name, Qt::ElideMiddle, true}, {name, Qt::ElideRight, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + (c.mode == Qt::ElideMiddle ? " middle" : " right"));
    ElidedLabel label(c.text);
    label.setElideMode(c.mode);
    label.setMaximumLineCount(2);
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("15 Dec 2026")) + 4;
    ASSERT_LT(width, label.fontMetrics().horizontalAdvance(date));  // one line cannot hold the date
    label.resize(width, label.heightForWidth(width));
    label.show();
    const QStringList lines = label.shownLines();
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), width);
    EXPECT_EQ(label.heightForWidth(width), 2 * label.fontMetrics().lineSpacing());
    EXPECT_EQ(label.shownText().contains(QChar(0x2026)), c.shortened);
    EXPECT_EQ(label.toolTip(), c.shortened ? c.text : QString());
    if (!c.shortened) {
      EXPECT_EQ(lines, (QStringList{QStringLiteral("15 Dec 2026"), QStringLiteral("17:12")}));
    } else {
      EXPECT_TRUE(c.text.startsWith(lines.first()));
    }
    if (c.mode == Qt::ElideMiddle) {
      EXPECT_TRUE(c.text.endsWith(lines.last().section(QChar(0x2026), -1)));
    }
  }
}

}  // namespace
}  // namespace korvale
