// A top-level window's surface: the memory its frames are drawn into before the display shows
// them (Qt's backing store; under X with shared memory, a segment the X server reads as well).
#pragma once

class QBackingStore;
class QSize;

namespace korvale {

class WindowSurface {
 public:
  // Readies the surface of a window just shown for its first frame: sized as the first paint would
  // size it, its memory taken from the system in one call. Left alone, the first paint's fill of
  // the window's background takes it a page at a time, one fault each: 1,260 faults for a window
  // of 1536 x 840, a tenth of a start's processor time in a virtual machine. Nothing is drawn. A
  // surface that is not an image in memory before its first paint (a platform other than X's or
  // the offscreen one) is left as it is.
  static void prepareFirstFrame(QBackingStore* store, const QSize& size);
};

}  // namespace korvale
