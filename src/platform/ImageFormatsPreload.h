// Loads Qt's image format plugins on a thread of its own while the first window is being built. The
// first look at the clipboard (what Paste would paste) asks Qt which image formats it can read, and
// Qt loads every image plugin to answer: the SVG, GIF, ICO and JPEG readers and the libraries they
// need, about 6 ms that the first window would otherwise wait for on the main thread. Qt's plugin
// loader serialises its loading and hands each plugin to the main thread, so the window's own look
// meets the plugins loaded, or waits for the rest of the loading.
#pragma once

#include <thread>

namespace korvale {

class ImageFormatsPreload {
 public:
  // Starts the loading: made after the application object, which names the folders the plugins are
  // found in, and before it goes away.
  ImageFormatsPreload();
  // Waits until the loading has ended.
  ~ImageFormatsPreload();
  ImageFormatsPreload(const ImageFormatsPreload&) = delete;
  ImageFormatsPreload& operator=(const ImageFormatsPreload&) = delete;

 private:
  std::thread thread_;
};

}  // namespace korvale
