#include "settings/ConnectionManagerDetailVC.h"

#include <QVBoxLayout>

#include "settings/ConnectionManagerViewFactory.h"
#include "settings/PanelLabel.h"

namespace korvale {

ConnectionManagerDetailVC::ConnectionManagerDetailVC(ConnectionManagerViewFactory* factory, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ConnectionManagerDetailVC"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  hosted_ = factory ? factory->makeConnectionManagerView(this) : nullptr;
  if (!hosted_) {
    auto* note = PanelLabel::wrapping(QStringLiteral("Saved server connections cannot be managed in this window."),
                                      PanelLabel::Tone::secondary, this);
    note->setAlignment(Qt::AlignCenter);
    hosted_ = note;
  }
  layout->addWidget(hosted_);
}

}  // namespace korvale

#include "moc_ConnectionManagerDetailVC.cpp"
