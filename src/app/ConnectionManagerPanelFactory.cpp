#include "app/ConnectionManagerPanelFactory.h"

namespace korvale {

QWidget* ConnectionManagerPanelFactory::makeConnectionManagerView(QWidget* parent) {
  // The remote subsystem has no connection manager view yet; the panel says so in its place.
  Q_UNUSED(parent);
  return nullptr;
}

}  // namespace korvale
