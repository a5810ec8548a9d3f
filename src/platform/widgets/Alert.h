// The system's alert: a message, an informative text, a style, buttons in order (the first sits at
// the right and is the default, unless a question that destroys makes Cancel the default), an optional symbol as icon,
// and an optional accessory (a check box such as "Apply to all", or any widget). Shown application-modal (runModal) or
// as a sheet on a window (beginSheet). Escape presses a button titled "Cancel" when there is one; any other end that is
// not a button (Escape without such a button, closing the window, endSheet) answers -1.
//
// Tests answer alerts without showing anything through setTestResponder.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;

namespace korvale {

class AlertDialog;

class Alert {
 public:
  enum class Style { Warning, Informational, Critical };

  // What an alert showed, for tests.
  struct Record {
    QString messageText;
    QString informativeText;
    Style style = Style::Warning;
    QStringList buttons;
    QString iconSymbol;
    QString checkBoxTitle;
    bool sheet = false;
    int defaultButton = 0;
  };

  Alert() = default;
  Alert(const QString& messageText, const QString& informativeText, const QStringList& buttons,
        Style style = Style::Warning);
  ~Alert();
  Alert(const Alert&) = delete;
  Alert& operator=(const Alert&) = delete;

  void setMessageText(const QString& text) { messageText_ = text; }
  QString messageText() const { return messageText_; }
  void setInformativeText(const QString& text) { informativeText_ = text; }
  QString informativeText() const { return informativeText_; }
  void setStyle(Style style) { style_ = style; }
  Style style() const { return style_; }
  void addButton(const QString& title) { buttons_ << title; }
  QStringList buttons() const { return buttons_; }
  // The button that Return presses and that has the keyboard when the alert shows; the first
  // unless set. A question whose first button destroys something for good makes it its Cancel, so
  // that a Return typed a moment too late keeps the user's files.
  void setDefaultButton(int index) { defaultButton_ = index; }
  int defaultButton() const { return defaultButton_; }
  // A symbol name (see Symbols) shown instead of the style's icon.
  void setIconSymbol(const QString& name) { iconSymbol_ = name; }
  QString iconSymbol() const { return iconSymbol_; }

  // A check box under the texts, e.g. "Apply to all"; its state is readable after the alert ends.
  void setCheckBox(const QString& title, bool checked = false);
  bool hasCheckBox() const { return !checkBoxTitle_.isEmpty(); }
  QString checkBoxTitle() const { return checkBoxTitle_; }
  bool isChecked() const;
  void setChecked(bool checked);

  // Any widget under the texts; the alert owns it from now on (it lives as long as the alert).
  void setAccessoryWidget(QWidget* widget);
  QWidget* accessoryWidget() const { return accessory_; }

  // Shows the alert application-modal and answers the index of the button pressed, or -1.
  int runModal(QWidget* parent = nullptr);

  // Shows the alert modal to `window` only and returns at once; `completion` gets the answer on the
  // main thread. Without a window the alert is shown application-modal, still without blocking.
  void beginSheet(QWidget* window, std::function<void(int)> completion);
  // Ends an open sheet as if it had been closed: the completion gets -1.
  void endSheet();
  bool isSheetOpen() const { return sheetOpen_; }

  // The dialog while it exists (from the first showing until the alert is destroyed).
  QDialog* dialog() const;

  // Tests: while set, runModal and beginSheet ask the responder instead of showing anything. It may
  // change the alert (tick the check box). An answer of nullopt ends runModal with -1 and leaves a
  // sheet open until endSheet. Pass {} to show real alerts again.
  static void setTestResponder(std::function<std::optional<int>(Alert&)> responder);
  // The alerts shown or answered since the last clear, oldest first (at most the last 64).
  static const std::vector<Record>& shownForTesting();
  static std::optional<Record> lastShownForTesting();
  static void clearShownForTesting();

 private:
  Record record(bool sheet) const;
  int buttonCount() const { return buttons_.isEmpty() ? 1 : static_cast<int>(buttons_.size()); }
  AlertDialog* buildDialog(QWidget* parent);
  void finishSheet(int answer);

  QString messageText_;
  QString informativeText_;
  Style style_ = Style::Warning;
  QStringList buttons_;
  int defaultButton_ = 0;
  QString iconSymbol_;
  QString checkBoxTitle_;
  bool checked_ = false;
  QPointer<QWidget> accessory_;
  QPointer<AlertDialog> dialog_;
  std::function<void(int)> completion_;
  bool sheetOpen_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvale
