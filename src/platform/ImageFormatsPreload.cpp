#include "platform/ImageFormatsPreload.h"

#include <pthread.h>

#include <QImageReader>

namespace korvale {

ImageFormatsPreload::ImageFormatsPreload() {
  thread_ = std::thread([] {
    pthread_setname_np(pthread_self(), "image formats");  // as ps -L and perf show it
    static_cast<void>(QImageReader::supportedImageFormats());
    static_cast<void>(QImageReader::supportedMimeTypes());
  });
}

ImageFormatsPreload::~ImageFormatsPreload() {
  thread_.join();
}

}  // namespace korvale
