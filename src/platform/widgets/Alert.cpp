#include "platform/widgets/Alert.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/BidiText.h"
#include "platform/Symbols.h"

namespace korvale {

// The alert's window: icon, bold message, informative text, accessory, check box, and the buttons
// with the first one at the right; the alert's default button has the keyboard.
class AlertDialog : public QDialog {
 public:
  AlertDialog(QWidget* parent, const Alert& alert, QWidget* accessory) : QDialog(parent) {
    setWindowTitle(QCoreApplication::applicationName());
    setObjectName(QStringLiteral("korvaleAlert"));
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("alertIcon"));
    iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    const qreal dpr = devicePixelRatioF();
    QPixmap icon;
    if (Symbols::exists(alert.iconSymbol())) {
      icon = Symbols::image(alert.iconSymbol(), 48, palette().windowText().color(), dpr);
    } else {
      const QStyle::StandardPixmap which = alert.style() == Alert::Style::Critical ? QStyle::SP_MessageBoxCritical
                                           : alert.style() == Alert::Style::Informational
                                               ? QStyle::SP_MessageBoxInformation
                                               : QStyle::SP_MessageBoxWarning;
      icon = style()->standardIcon(which, nullptr, this).pixmap(QSize(48, 48), dpr);
    }
    iconLabel->setPixmap(icon);
    // A screen reader reads the picture as what it says of the message, before the message.
    iconLabel->setAccessibleName(Symbols::exists(alert.iconSymbol())       ? Symbols::spokenName(alert.iconSymbol())
                                 : alert.style() == Alert::Style::Critical ? QStringLiteral("Error")
                                 : alert.style() == Alert::Style::Informational ? QStringLiteral("Information")
                                                                                : QStringLiteral("Warning"));
    body->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    // The texts name files and quote servers: never read as markup, nor as controls that reorder them.
    auto* message = new QLabel(BidiText::shownSentence(alert.messageText()), this);
    message->setObjectName(QStringLiteral("alertMessage"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(message);
    if (!alert.informativeText().isEmpty()) {
      auto* informative = new QLabel(BidiText::shownSentence(alert.informativeText()), this);
      informative->setObjectName(QStringLiteral("alertInformative"));
      informative->setWordWrap(true);
      informative->setTextFormat(Qt::PlainText);
      informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
      texts->addWidget(informative);
    }
    // The widget of the accessory that its maker gave the focus (a prompt's field), to be typed
    // into at once when the alert shows, rather than its first button.
    QWidget* wanted = accessory ? accessory->focusWidget() : nullptr;
    if (accessory) {
      accessory->setParent(this);
      texts->addWidget(accessory);
      accessory->show();
    }
    if (alert.hasCheckBox()) {
      checkBox_ = new QCheckBox(alert.checkBoxTitle(), this);
      checkBox_->setObjectName(QStringLiteral("alertCheckBox"));
      checkBox_->setChecked(alert.isChecked());
      texts->addWidget(checkBox_);
    }
    texts->addStretch();
    body->addLayout(texts, 1);
    outer->addLayout(body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    const QStringList titles = alert.buttons().isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons();
    for (int i = titles.size() - 1; i >= 0; --i) {
      auto* button = new QPushButton(titles[i], this);
      button->setObjectName(QStringLiteral("alertButton%1").arg(i));
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, i] {
        answer_ = i;
        done(QDialog::Accepted);
      });
      row->addWidget(button);
      buttons_.insert(buttons_.begin(), button);
      if (titles[i] == QLatin1String("Cancel")) cancelIndex_ = i;
    }
    const int defaultIndex = alert.defaultButton() >= 0 && alert.defaultButton() < static_cast<int>(buttons_.size())
                                 ? alert.defaultButton()
                                 : 0;
    buttons_.at(size_t(defaultIndex))->setDefault(true);
    if (wanted && wanted->isEnabled() && (wanted == accessory || accessory->isAncestorOf(wanted)))
      wanted->setFocus();
    else
      buttons_.at(size_t(defaultIndex))->setFocus();
    outer->addLayout(row);
    setMinimumWidth(380);
  }

  int answer() const { return answer_; }
  QCheckBox* checkBox() const { return checkBox_; }
  QPushButton* button(int index) const { return buttons_.at(index); }

  void reject() override {
    answer_ = -1;
    QDialog::reject();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel) && cancelIndex_ >= 0) {
      buttons_.at(cancelIndex_)->click();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
  std::vector<QPushButton*> buttons_;
  QCheckBox* checkBox_ = nullptr;
  int cancelIndex_ = -1;
  int answer_ = -1;
};

namespace {

std::function<std::optional<int>(Alert&)>& testResponder() {
  static std::function<std::optional<int>(Alert&)> responder;
  return responder;
}

std::vector<Alert::Record>& shownList() {
  static std::vector<Alert::Record> list;
  return list;
}

void remember(Alert::Record record) {
  auto& list = shownList();
  list.push_back(std::move(record));
  if (list.size() > 64) list.erase(list.begin());
}

int clampAnswer(std::optional<int> answer, int buttonCount) {
  if (!answer || *answer < 0 || *answer >= buttonCount) return -1;
  return *answer;
}

}  // namespace

Alert::Alert(const QString& messageText, const QString& informativeText, const QStringList& buttons, Style style)
    : messageText_(messageText), informativeText_(informativeText), style_(style), buttons_(buttons) {}

Alert::~Alert() {
  *alive_ = false;
  delete dialog_.data();
  if (accessory_ && !accessory_->parent()) delete accessory_.data();
}

void Alert::setCheckBox(const QString& title, bool checked) {
  checkBoxTitle_ = title;
  checked_ = checked;
}

bool Alert::isChecked() const {
  if (dialog_ && dialog_->checkBox()) return dialog_->checkBox()->isChecked();
  return checked_;
}

void Alert::setChecked(bool checked) {
  checked_ = checked;
  if (dialog_ && dialog_->checkBox()) dialog_->checkBox()->setChecked(checked);
}

void Alert::setAccessoryWidget(QWidget* widget) {
  if (accessory_ && accessory_ != widget && !accessory_->parent()) delete accessory_.data();
  accessory_ = widget;
}

QDialog* Alert::dialog() const {
  return dialog_;
}

Alert::Record Alert::record(bool sheet) const {
  return Record{messageText_, informativeText_, style_, buttons_, iconSymbol_, checkBoxTitle_, sheet, defaultButton_};
}

AlertDialog* Alert::buildDialog(QWidget* parent) {
  if (dialog_) {
    // Shown again: keep the accessory, rebuild the rest.
    checked_ = isChecked();
    if (accessory_) accessory_->setParent(nullptr);
    delete dialog_.data();
  }
  dialog_ = new AlertDialog(parent, *this, accessory_);
  return dialog_;
}

int Alert::runModal(QWidget* parent) {
  if (auto& responder = testResponder()) {
    remember(record(false));
    return clampAnswer(responder(*this), buttonCount());
  }
  // Without a window manager nobody hands the keyboard back to the window the user was in, and
  // its key commands would go nowhere until the next click.
  const QPointer<QWidget> wasActive = QApplication::activeWindow();
  AlertDialog* dialog = buildDialog(parent);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->exec();
  if (wasActive && wasActive->isVisible() && wasActive != dialog) wasActive->activateWindow();
  remember(record(false));
  checked_ = isChecked();
  return dialog->answer();
}

void Alert::beginSheet(QWidget* window, std::function<void(int)> completion) {
  if (sheetOpen_) endSheet();
  completion_ = std::move(completion);
  sheetOpen_ = true;
  remember(record(true));
  if (auto& responder = testResponder()) {
    const std::optional<int> answer = responder(*this);
    if (!answer) return;  // stays open until endSheet
    const int index = clampAnswer(answer, buttonCount());
    // Like a real sheet, the answer comes after beginSheet has returned.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(alive_), index] {
      if (alive.lock() && sheetOpen_) finishSheet(index);
    });
    return;
  }
  AlertDialog* dialog = buildDialog(window);
  dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
    if (dialog_ == dialog && sheetOpen_) finishSheet(dialog->answer());
  });
  dialog->open();
}

void Alert::endSheet() {
  if (!sheetOpen_) return;
  if (dialog_ && dialog_->isVisible()) {
    dialog_->reject();  // finished() ends the sheet with -1
    if (!sheetOpen_) return;
  }
  finishSheet(-1);
}

void Alert::finishSheet(int answer) {
  sheetOpen_ = false;
  checked_ = isChecked();
  auto completion = std::exchange(completion_, {});
  if (completion) completion(answer);
}

void Alert::setTestResponder(std::function<std::optional<int>(Alert&)> responder) {
  testResponder() = std::move(responder);
}

const std::vector<Alert::Record>& Alert::shownForTesting() {
  return shownList();
}

std::optional<Alert::Record> Alert::lastShownForTesting() {
  if (shownList().empty()) return std::nullopt;
  return shownList().back();
}

void Alert::clearShownForTesting() {
  shownList().clear();
}

}  // namespace korvale
