#include "platform/StartupWarmUp.h"

#include <pthread.h>

namespace korvale {

StartupWarmUp::StartupWarmUp(const char* name, std::function<void()> work) {
  thread_ = std::thread([name, work = std::move(work)] {
    pthread_setname_np(pthread_self(), name);
    work();
  });
}

StartupWarmUp::~StartupWarmUp() {
  thread_.join();
}

}  // namespace korvale
