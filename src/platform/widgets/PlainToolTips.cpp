#include "platform/widgets/PlainToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include "platform/BidiText.h"

namespace korvale::PlainToolTips {

namespace {

const QLatin1String kFilterName("korvalePlainToolTips");

class Filter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    QRect area;
    // A list's rows take their tooltips from the model, through the view's delegate.
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (view && view->viewport() == widget) {
      const QModelIndex index = view->indexAt(help->pos());
      if (!index.isValid()) return false;
      text = index.data(Qt::ToolTipRole).toString();
      area = view->visualRect(index);
    } else {
      text = widget->toolTip();
    }
    // Qt shows the others as text already; an empty one goes on to the parent, as Qt does.
    if (text.isEmpty()) return false;
    const QString shown = BidiText::shownSentence(text);
    if (shown == text && !Qt::mightBeRichText(text)) return false;
    QToolTip::showText(
        help->globalPos(),
        markupShowing(shown, widget->property(kWrappedLinesProperty).toBool() ? Lines::wrapped : Lines::whole), widget,
        area);
    return true;
  }
};

}  // namespace

void install(QApplication* application) {
  if (application->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) return;
  auto* filter = new Filter(application);
  filter->setObjectName(kFilterName);
  application->installEventFilter(filter);
}

QString markupShowing(const QString& text, Lines lines) {
  return (lines == Lines::whole ? QStringLiteral("<p style=\"white-space:pre\">")
                                : QStringLiteral("<p style=\"white-space:pre-wrap\">")) +
         text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace korvale::PlainToolTips
