#include "files/seams/NotificationHub.h"

namespace korvale {

NotificationHub& NotificationHub::shared() {
  // Never destroyed: listeners in static objects may still disconnect at exit.
  static auto* hub = new NotificationHub;
  return *hub;
}

}  // namespace korvale

#include "moc_NotificationHub.cpp"
