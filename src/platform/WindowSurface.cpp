#include "platform/WindowSurface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>

namespace korvale {

void WindowSurface::prepareFirstFrame(QBackingStore* store, const QSize& size) {
  if (!store || size.isEmpty()) return;
  // Only where the surface is an image in memory from its resize on: another platform's surface
  // may be made only as its first paint begins, and asked for before that, be none at all.
  static const bool imageFromResize = QGuiApplication::platformName() == QLatin1String("xcb") ||
                                      QGuiApplication::platformName() == QLatin1String("offscreen");
  if (!imageFromResize) return;
  // The first paint resizes the surface to the window's size only when it differs: the surface
  // made here is the one it paints into.
  if (store->size() != size) store->resize(size);
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  if (image->isNull()) return;
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(image->constBits()) & ~(page - 1);
  const auto to = reinterpret_cast<uintptr_t>(image->constBits()) + uintptr_t(image->sizeInBytes());
  // Faulting in without writing: the contents stay what they are (a kernel before 5.14 refuses the
  // advice, and the paint takes its pages as before).
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace korvale
