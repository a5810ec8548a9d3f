#include <gtest/gtest.h>
#include <unistd.h>

#include <QBackingStore>
#include <QColor>
#include <QImage>
#include <QWidget>

#include "platform/widgets/WindowSurface.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

const QImage* surfaceImage(QWidget& window) {
  QBackingStore* store = window.backingStore();
  if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return nullptr;
  return static_cast<const QImage*>(store->paintDevice());
}

}  // namespace

// A window not shown yet gets its surface at its size, in memory once the readying ends, and its
// first paint draws into that surface rather than a new one; what the surface holds is not written
// over by the readying.
TEST(WindowSurface, AWindowsSurfaceIsMadeAndInMemoryBeforeItIsShown) {
  QWidget window;
  // Larger than any block glibc would take from memory it used before: fresh pages.
  window.resize(1600, 1000);
  {
    const WindowSurface surface(&window);
    EXPECT_TRUE(surface.preparing());
  }
  const QImage* image = surfaceImage(window);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(window.backingStore()->size(), window.size());
  ASSERT_EQ(image->size(), window.size() * window.devicePixelRatio());
  const size_t bytes = size_t(image->sizeInBytes());
  const size_t pages = bytes / size_t(::sysconf(_SC_PAGESIZE));
  EXPECT_GE(test::residentPages(image->constBits(), bytes), pages) << "of " << pages;

  // Readied again before it is shown: the same surface, its contents kept.
  const uchar* bits = image->constBits();
  const_cast<QImage*>(image)->fill(Qt::red);
  { const WindowSurface again(&window); }
  ASSERT_EQ(surfaceImage(window)->constBits(), bits);
  EXPECT_EQ(surfaceImage(window)->pixelColor(800, 500), QColor(Qt::red));

  window.show();
  window.update();
  ASSERT_TRUE(test::waitUntil([&] { return surfaceImage(window)->pixelColor(800, 500) != QColor(Qt::red); }));
  EXPECT_EQ(surfaceImage(window)->constBits(), bits) << "the first paint made a surface of its own";
}

// Nothing is made for what has no surface of its own to ready: no window, a widget inside a window,
// a window without a size, and one already shown (its surface is its paints' to replace).
TEST(WindowSurface, WhatHasNoSurfaceToReadyIsLeftAlone) {
  EXPECT_FALSE(WindowSurface(nullptr).preparing());

  QWidget parent;
  parent.resize(400, 300);
  auto* child = new QWidget(&parent);
  child->resize(200, 100);
  EXPECT_FALSE(WindowSurface(child).preparing());

  QWidget empty;
  empty.resize(0, 0);
  EXPECT_FALSE(WindowSurface(&empty).preparing());

  QWidget shown;
  shown.resize(400, 300);
  shown.show();
  EXPECT_FALSE(WindowSurface(&shown).preparing());
}
