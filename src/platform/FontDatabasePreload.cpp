#include "platform/FontDatabasePreload.h"

#include <pthread.h>

#include <QFontDatabase>

namespace korvale {

FontDatabasePreload::FontDatabasePreload() {
  thread_ = std::thread([] {
    pthread_setname_np(pthread_self(), "font database");  // as ps -L and perf show it
    // Any question to the database fills it first.
    static_cast<void>(QFontDatabase::families());
  });
}

FontDatabasePreload::~FontDatabasePreload() {
  thread_.join();
}

}  // namespace korvale
