#include "platform/WindowSurface.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>

#include "platform/HeapPolicy.h"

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
  const auto* image = static_cast<const QImage*>(device);
  if (image->isNull()) return;
  HeapPolicy::faultIn(image->constBits(), size_t(image->sizeInBytes()));
}

}  // namespace korvale
