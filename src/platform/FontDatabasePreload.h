// Reads the system's fonts into Qt's font database on a thread of its own while the application
// starts. The first text the window measures has Qt ask fontconfig for every installed font (its
// configuration, its caches, then each face registered): about 34 million instructions, nearly half
// of the first window's own work, which the main thread would otherwise do in the middle of making
// the window. Started as soon as the application object exists, the reading runs beside the rest of
// the start (the single-instance check, the services, the session bus the event loop connects to).
// Qt's font database is safe to use from any thread and locks itself: a window that needs a font
// before the reading has ended waits for it rather than reading the fonts a second time.
#pragma once

#include <thread>

namespace korvale {

class FontDatabasePreload {
 public:
  // Starts the reading: made after the application object, whose platform lists the fonts, and
  // before it goes away.
  FontDatabasePreload();
  // Waits until the reading has ended.
  ~FontDatabasePreload();
  FontDatabasePreload(const FontDatabasePreload&) = delete;
  FontDatabasePreload& operator=(const FontDatabasePreload&) = delete;

 private:
  std::thread thread_;
};

}  // namespace korvale
