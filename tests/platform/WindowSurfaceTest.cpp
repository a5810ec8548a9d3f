#include <gtest/gtest.h>
#include <unistd.h>

#include <QBackingStore>
#include <QImage>
#include <QWindow>

#include "platform/WindowSurface.h"
#include "support/TestSupport.h"

using namespace korvale;

// A window just shown has its surface made at its size and in memory before its first paint, so
// that the paint does not take its pages one fault at a time; what the surface holds is not drawn
// over. A window with no size and no surface at all are left alone.
TEST(WindowSurface, AShownWindowsSurfaceIsMadeAndInMemoryBeforeItsFirstPaint) {
  QWindow window;
  window.setSurfaceType(QSurface::RasterSurface);
  // Larger than any block glibc would take from memory it used before: fresh pages.
  window.resize(1600, 1000);
  window.show();
  QBackingStore store(&window);
  ASSERT_NE(store.size(), window.size());

  WindowSurface::prepareFirstFrame(&store, window.size());
  EXPECT_EQ(store.size(), window.size());
  ASSERT_NE(store.paintDevice(), nullptr);
  ASSERT_EQ(store.paintDevice()->devType(), QInternal::Image);
  const auto* image = static_cast<const QImage*>(store.paintDevice());
  ASSERT_EQ(image->size(), window.size() * window.devicePixelRatio());
  const size_t bytes = size_t(image->sizeInBytes());
  const size_t pages = bytes / size_t(::sysconf(_SC_PAGESIZE));
  EXPECT_GE(test::residentPages(image->constBits(), bytes), pages) << "of " << pages;

  // Prepared again (the window raised later): the same surface, its contents kept.
  const uchar* bits = image->constBits();
  QImage* painted = static_cast<QImage*>(store.paintDevice());
  painted->fill(Qt::red);
  WindowSurface::prepareFirstFrame(&store, window.size());
  EXPECT_EQ(static_cast<const QImage*>(store.paintDevice())->constBits(), bits);
  EXPECT_EQ(static_cast<const QImage*>(store.paintDevice())->pixelColor(800, 500), QColor(Qt::red));

  WindowSurface::prepareFirstFrame(&store, QSize());
  EXPECT_EQ(store.size(), window.size());
  WindowSurface::prepareFirstFrame(nullptr, window.size());
}
