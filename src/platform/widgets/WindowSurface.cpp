#include "platform/widgets/WindowSurface.h"

#include <pthread.h>
#include <unistd.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

namespace korvale {

WindowSurface::WindowSurface(QWidget* window) {
  if (!window || !window->isWindow() || window->isVisible() || window->size().isEmpty()) return;
  // Only where the surface is an image in memory from its resize on: another platform's surface
  // may be made only as its first paint begins, and asked for before that, be none at all.
  static const bool imageFromResize = QGuiApplication::platformName() == QLatin1String("xcb") ||
                                      QGuiApplication::platformName() == QLatin1String("offscreen");
  if (!imageFromResize) return;
  // The surface belongs to the native window, which a window otherwise gets only when shown.
  window->winId();
  QBackingStore* store = window->backingStore();
  if (!store) return;
  // The first paint resizes the surface only when its size differs from the window's: the surface
  // made here is the one that paint draws into.
  if (store->size() != window->size()) store->resize(window->size());
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  if (image->isNull()) return;
  // Not bits(), which may copy a shared image; nobody else holds this one yet.
  auto* bits = const_cast<uchar*>(image->constBits());
  const auto bytes = size_t(image->sizeInBytes());
  writer_ = std::thread([bits, bytes] {
    pthread_setname_np(pthread_self(), "window surface");
    const auto page = size_t(::sysconf(_SC_PAGESIZE));
    // A write of what a page holds already: the byte is read and written back in one step, so the
    // pixel stays as it is.
    for (size_t at = 0; at < bytes; at += page) __atomic_fetch_or(bits + at, uchar(0), __ATOMIC_RELAXED);
  });
}

WindowSurface::~WindowSurface() {
  if (writer_.joinable()) writer_.join();
}

}  // namespace korvale
