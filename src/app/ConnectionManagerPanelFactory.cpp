#include "app/ConnectionManagerPanelFactory.h"

#include "remote/ConnectionManagerView.h"

namespace korvale {

QWidget* ConnectionManagerPanelFactory::makeConnectionManagerView(QWidget* parent) {
  return new ConnectionManagerView(parent);
}

}  // namespace korvale
