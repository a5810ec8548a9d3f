/*
 * Checks the search options in three layers: the plain value, the state object that announces
 * changes to it, and the bar whose controls edit that state. Data runs both ways: a click in the
 * bar changes the state, which reports the full set of options, and a change made on the state
 * directly shows in the bar's dots, error and reset button. The last tests check the layout of the
 * pickers, what a screen reader is told, and the contrast of the captions under changing palettes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "files/search/SearchOptions.h"
#include "files/search/SearchOptionsState.h"
#include "navigation/SearchFiltersBarView.h"
#include "support/DrawnContrast.h"
#include "ui/Colors.h"
#include "ui/SegmentedControl.h"

using namespace korvale;

TEST(SearchOptions, DefaultsAreNameNormalSubfoldersAnyDateAnySize) {
  const SearchOptions options;
  EXPECT_EQ(options.searchIn, SearchOptions::SearchIn::name);
  EXPECT_EQ(options.patternMode, SearchOptions::PatternMode::normal);
  EXPECT_TRUE(options.includeSubdirectories);
  EXPECT_EQ(options.dateFilter, SearchOptions::DateFilter::any);
  EXPECT_EQ(options.sizeFilter, SearchOptions::SizeFilter::any);
  EXPECT_FALSE(options.hasActiveFilters());

  // Any one field off its default counts as an active filter.
  const std::function<void(SearchOptions&)> changes[] = {
      [](SearchOptions& o) { o.searchIn = SearchOptions::SearchIn::content; },
      [](SearchOptions& o) { o.patternMode = SearchOptions::PatternMode::regex; },
      [](SearchOptions& o) { o.includeSubdirectories = false; },
      [](SearchOptions& o) { o.dateFilter = SearchOptions::DateFilter::today; },
      [](SearchOptions& o) { o.sizeFilter = SearchOptions::SizeFilter::huge; },
  };
  // Each change starts from fresh defaults, so just one field is off at a time. On a shared
  // object, a field that hasActiveFilters() overlooked would be hidden by the ones changed before
  // it.
  for (const auto& change : changes) {
    SearchOptions changed;
    change(changed);
    EXPECT_TRUE(changed.hasActiveFilters());
  }
}

TEST(SearchOptions, TextsOfTheEnumerationsInPickerOrder) {
  // The bar's buttons stand in this order too: the tests below take button 2 for Regex and button
  // 0 for Normal.
  EXPECT_EQ(SearchOptions::patternModeTexts(), (QStringList{"Normal", "Wildcard", "Regex"}));
  EXPECT_EQ(SearchOptions::searchInTexts(), (QStringList{"Name", "Content", "Both"}));
  EXPECT_EQ(SearchOptions::text(SearchOptions::DateFilter::thisWeek), QStringLiteral("This week"));
  EXPECT_EQ(SearchOptions::text(SearchOptions::SizeFilter::small), QString::fromUtf8("10 KB \u2013 1 MB"));
  EXPECT_EQ(SearchOptions::sizeFilterTexts().size(), 6);
}

TEST(SearchOptionsState, ReportsRealChangesOnlyAndResetReportsEachChangedField) {
  SearchOptionsState state;
  // Holds copies, so a later change of the state cannot alter a report already taken.
  std::vector<SearchOptions> reports;
  QObject::connect(&state, &SearchOptionsState::optionsChanged,
                   [&](const SearchOptions& options) { reports.push_back(options); });

  state.setPatternMode(SearchOptions::PatternMode::normal);  // same value: no change
  EXPECT_TRUE(reports.empty());
  state.setPatternMode(SearchOptions::PatternMode::wildcard);
  state.setSizeFilter(SearchOptions::SizeFilter::large);
  ASSERT_EQ(reports.size(), 2u);
  // A report carries the whole set: the second one, sent for the size, still holds the wildcard
  // mode set before it.
  EXPECT_EQ(reports[1].patternMode, SearchOptions::PatternMode::wildcard);
  EXPECT_EQ(reports[1].sizeFilter, SearchOptions::SizeFilter::large);

  state.setRegexError(QStringLiteral("bad pattern"));
  EXPECT_EQ(reports.size(), 2u);  // the error is not an option
  reports.clear();
  state.reset();
  // Two fields were off their defaults, so two reports come. Both already show the full defaults,
  // so reset() has restored every field before it announces the first.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], SearchOptions{});
  EXPECT_EQ(reports[1], SearchOptions{});
  // reset() clears the error too, though it is not among the options.
  EXPECT_FALSE(state.regexError().has_value());
}

TEST(SearchFiltersBarView, EditsTheStateAndShowsTheRegexError) {
  // Declared before the bar and so destroyed after it: the bar works on this object through a
  // pointer.
  SearchOptionsState state;
  SearchFiltersBarView bar(&state);
  bar.show();
  std::vector<SearchOptions> reports;
  QObject::connect(&state, &SearchOptionsState::optionsChanged,
                   [&](const SearchOptions& options) { reports.push_back(options); });

  QTest::mouseClick(bar.patternGroup()->button(2), Qt::LeftButton);
  EXPECT_EQ(state.patternMode(), SearchOptions::PatternMode::regex);
  QTest::mouseClick(bar.subdirectoriesBox(), Qt::LeftButton);
  EXPECT_FALSE(state.includeSubdirectories());
  ASSERT_EQ(reports.size(), 2u);
  // The report of the checkbox click still holds the regex mode, so the second edit did not undo
  // the first.
  EXPECT_EQ(reports.back().patternMode, SearchOptions::PatternMode::regex);

  // isHidden() reads the widget's own hidden flag, so the answer does not depend on whether its
  // parents are on screen.
  EXPECT_TRUE(bar.regexErrorIcon()->isHidden());
  state.setRegexError(QStringLiteral("missing closing parenthesis"));
  EXPECT_FALSE(bar.regexErrorIcon()->isHidden());
  EXPECT_EQ(bar.regexErrorIcon()->toolTip(), QStringLiteral("missing closing parenthesis"));
  EXPECT_FALSE(bar.regexErrorLabel()->isHidden());
  EXPECT_EQ(bar.regexErrorLabel()->text(), QStringLiteral("missing closing parenthesis"));

  // Reset shows only while a filter is active, and brings the controls back with the state.
  ASSERT_FALSE(bar.resetButton()->isHidden());
  QTest::mouseClick(bar.resetButton(), Qt::LeftButton);
  EXPECT_EQ(state.options(), SearchOptions{});
  EXPECT_TRUE(bar.subdirectoriesBox()->isChecked());
  EXPECT_TRUE(bar.patternGroup()->button(0)->isChecked());
  EXPECT_TRUE(bar.resetButton()->isHidden());
  EXPECT_TRUE(bar.regexErrorIcon()->isHidden());
  EXPECT_TRUE(bar.regexErrorLabel()->isHidden());
}

TEST(SearchFiltersBarView, PickersShowTheirTextsWholeAndDotsMarkChangedOnes) {
  SearchOptionsState state;
  QWidget window;
  auto* bar = new SearchFiltersBarView(&state, &window);
  window.resize(620, 66);
  bar->resize(620, 66);
  window.show();
  for (SegmentedControl* control : {bar->searchInGroup(), bar->patternGroup()})
    for (int index = 0; index < control->count(); ++index) {
      const QAbstractButton* button = control->button(index);
      // 4 pixels to spare: a text 40 wide needs a button of at least 44.
      EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 4)
          << button->text().toStdString();
    }
  for (QComboBox* combo : {bar->datePicker(), bar->sizePicker()})
    for (int i = 0; i < combo->count(); ++i) {
      QStyleOptionComboBox option;
      // Copies the combo's rectangle and state into the option; without it the style would lay out
      // the edit field for an empty rectangle.
      option.initFrom(combo);
      const QRect text =
          combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      // Every entry is measured, not just the chosen one, since the user may pick any of them.
      EXPECT_GE(text.width(), combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
          << combo->itemText(i).toStdString();
    }

  EXPECT_TRUE(bar->dateDot()->isHidden());
  EXPECT_TRUE(bar->sizeDot()->isHidden());
  state.setDateFilter(SearchOptions::DateFilter::today);
  EXPECT_FALSE(bar->dateDot()->isHidden());
  // The dots are independent: a date filter leaves the size dot hidden.
  EXPECT_TRUE(bar->sizeDot()->isHidden());
  // At the picker's top-trailing corner, a little outside it.
  const QRect picker(bar->datePicker()->mapTo(bar, QPoint(0, 0)), bar->datePicker()->size());
  // With the picker's right edge at 300, the dot's centre may lie from 300 to 304; with its top at
  // 20, from 16 to 20.
  EXPECT_NEAR(bar->dateDot()->geometry().center().x(), picker.right() + 2, 2);
  EXPECT_NEAR(bar->dateDot()->geometry().center().y(), picker.top() - 2, 2);
  state.setSizeFilter(SearchOptions::SizeFilter::small);
  EXPECT_FALSE(bar->sizeDot()->isHidden());
  state.reset();
  EXPECT_TRUE(bar->dateDot()->isHidden());
  EXPECT_TRUE(bar->sizeDot()->isHidden());
}

// A screen reader hears each picker by the caption beside it: the segmented ones by name, the
// pop-up ones (whose name is their chosen value) through their label, "Modified" for "Today".
TEST(SearchFiltersBarView, EachPickerIsNamedByItsCaptionForAScreenReader) {
  SearchOptionsState state;
  SearchFiltersBarView bar(&state);
  // Set off its default, so that hearing "Today" below shows the picker's value following the
  // state.
  state.setDateFilter(SearchOptions::DateFilter::today);
  const auto labels = [](QWidget* widget) {
    QStringList texts;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    // Collects the names of the widgets that act as this one's label. As they are joined by
    // commas, a second label would lengthen the text and fail the comparison.
    for (const auto& [label, relation] : node->relations(QAccessible::Label)) texts << label->text(QAccessible::Name);
    return texts.join(u',').toStdString();
  };
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.searchInGroup())->text(QAccessible::Name).toStdString(), "In");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.patternGroup())->text(QAccessible::Name).toStdString(),
            "Pattern");
  EXPECT_EQ(labels(bar.datePicker()), "Modified");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.datePicker())->text(QAccessible::Value).toStdString(), "Today");
  EXPECT_EQ(labels(bar.sizePicker()), "Size");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.sizePicker())->text(QAccessible::Value).toStdString(),
            "Any size");
}

// The captions ("In", "Modified", "Size") are dim texts that read at 4.5:1 or better on the chrome,
// light and dark, and again after the theme changed under an open bar.
TEST(SearchFiltersBarView, ItsCaptionsReadOnTheChromeInLightAndDark) {
  std::vector<test::ThemeLook> looks = test::lightAndDarkLooks();
  looks.push_back({"light again", test::themePalette(QColor(239, 239, 239), Qt::black)});
  SearchOptionsState state;
  QWidget host;  // the window around the bar, whose palette the bar follows
  auto* bar = new SearchFiltersBarView(&state, &host);
  host.resize(620, 66);
  bar->resize(620, 66);
  host.show();
  for (const test::ThemeLook& look : looks) {
    SCOPED_TRACE(look.name);
    host.setPalette(look.palette);  // the same bar through each change of theme
    const QColor chrome = solidChromeColor(look.palette);
    // The contrast of full-strength text, which the captions have to stay below.
    const double text = contrastRatio(look.palette.color(QPalette::WindowText), chrome);
    int captions = 0;
    for (QLabel* caption : bar->findChildren<QLabel*>()) {
      // Labels that are empty or not on screen have nothing to read, so they are neither measured
      // nor counted.
      if (caption->text().isEmpty() || !caption->isVisible()) continue;
      SCOPED_TRACE(caption->text().toStdString());
      ++captions;
      // Measured in the colour the caption draws with: its 11-pixel glyphs show no pixel of it whole.
      const double contrast = test::blendedContrast(caption->palette().color(caption->foregroundRole()), chrome);
      EXPECT_GE(contrast, 4.5);
      // With full text at 15:1, a caption must stay under 14:1, which keeps it visibly weaker
      // while the line above holds the lower limit.
      EXPECT_LT(contrast, text - 1.0) << "no longer a dim text";
    }
    // Without this count, a bar whose captions were all skipped would pass with nothing measured.
    EXPECT_EQ(captions, 4);  // In, Pattern, Modified, Size
  }
}
