#include "settings/FlippedView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace korvale {

FlippedView::FlippedView(QScrollArea* area) : QWidget(area), scrollArea_(area) {}

FlippedView* FlippedView::install(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea(panel);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The panel's own background shows through: the area and its viewport paint none.
  area->viewport()->setAutoFillBackground(false);
  area->setWidgetResizable(true);
  auto* document = new FlippedView(area);
  document->setAutoFillBackground(false);
  area->setWidget(document);
  layout->addWidget(area);
  return document;
}

}  // namespace korvale

#include "moc_FlippedView.cpp"
