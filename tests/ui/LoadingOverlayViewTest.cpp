#include <gtest/gtest.h>

#include <QAccessible>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "support/TestSupport.h"
#include "ui/LoadingOverlayView.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

// An overlay laid over a pane-sized widget, shown offscreen.
struct Pane {
  Pane() {
    window.resize(400, 300);
    overlay = new LoadingOverlayView(&window);
    overlay->setGeometry(window.rect());
    window.show();
  }
  // Processes events for `ms`, failing at once when the overlay becomes visible or starts spinning.
  void expectStaysHidden(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      QTest::qWait(10);
      ASSERT_EQ(overlay->alpha(), 0.0);
      ASSERT_FALSE(overlay->isSpinnerRunning());
    }
  }
  QWidget window;
  LoadingOverlayView* overlay = nullptr;
};

// Runs the application's animations on the test's time instead of the wall clock's: a test on a busy
// machine then sees every step of a fade, however late its own timers fire.
class AnimationClock : public QAnimationDriver {
 public:
  AnimationClock() { install(); }
  ~AnimationClock() override { uninstall(); }
  void advanceBy(int ms) {
    // An animation started this moment joins the running ones on a queued call.
    QCoreApplication::processEvents();
    elapsed_ += ms;
    advanceAnimation();
  }
  qint64 elapsed() const override { return elapsed_; }

 private:
  qint64 elapsed_ = 0;
};

TEST(LoadingOverlayView, StartsTransparentAndStill) {
  Pane pane;
  EXPECT_EQ(pane.overlay->alpha(), 0.0);
  EXPECT_FALSE(pane.overlay->isSpinnerRunning());
  EXPECT_FALSE(pane.overlay->isIconAnimating());
  EXPECT_EQ(pane.overlay->titleLabel()->text(), u"Loading\u2026"_s);
  EXPECT_FALSE(pane.overlay->subtitleLabel()->isVisible());
  // Clicks go through to the listing below.
  EXPECT_TRUE(pane.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(LoadingOverlayView, AppearsAfterTheDelayAndFadesOutOnHide) {
  Pane pane;
  pane.overlay->show(0.05);
  EXPECT_TRUE(pane.overlay->isShowPending());
  EXPECT_EQ(pane.overlay->alpha(), 0.0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 1.0; }, 2000));
  EXPECT_TRUE(pane.overlay->isSpinnerRunning());
  EXPECT_TRUE(pane.overlay->isIconAnimating());

  pane.overlay->hide();
  EXPECT_GT(pane.overlay->alpha(), 0.0);  // fading, not gone at once
  EXPECT_TRUE(pane.overlay->isSpinnerRunning());
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 0.0 && !pane.overlay->isSpinnerRunning(); }, 2000));
  EXPECT_FALSE(pane.overlay->isIconAnimating());
}

// A screen reader reads what is visible, whatever its opacity: a transparent overlay must not tell
// it that the pane is loading.
TEST(LoadingOverlayView, AScreenReaderHearsOfItOnlyWhileItShows) {
  Pane pane;
  const auto heard = [&] {
    QStringList texts;
    for (QWidget* part : {static_cast<QWidget*>(pane.overlay), pane.overlay->iconView(), pane.overlay->spinner(),
                          static_cast<QWidget*>(pane.overlay->titleLabel())}) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(part);
      if (node && !node->state().invisible)
        texts << QString::fromLatin1(part->metaObject()->className()) + u' ' + node->text(QAccessible::Name);
    }
    return texts.join(u", "_s).toStdString();
  };
  EXPECT_EQ(heard(), "");

  pane.overlay->show(0.05);
  EXPECT_EQ(heard(), "");  // not before it appears
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 1.0; }, 2000));
  EXPECT_NE(heard().find("Loading\u2026"), std::string::npos) << heard();

  pane.overlay->hide();
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 0.0 && !pane.overlay->isSpinnerRunning(); }, 2000));
  EXPECT_EQ(heard(), "");

  // A show dropped before its delay leaves it unheard.
  pane.overlay->show(0.05);
  pane.overlay->hide();
  QTest::qWait(100);
  EXPECT_EQ(heard(), "");
}

TEST(LoadingOverlayView, AHideBeforeTheDelayShowsNothing) {
  Pane pane;
  pane.overlay->show(0.25);
  pane.expectStaysHidden(100);
  pane.overlay->hide();
  EXPECT_FALSE(pane.overlay->isShowPending());
  pane.expectStaysHidden(350);

  // A hide on a hidden overlay does nothing either.
  pane.overlay->hide();
  EXPECT_EQ(pane.overlay->alpha(), 0.0);
}

TEST(LoadingOverlayView, OnlyTheLastShowCounts) {
  Pane pane;
  pane.overlay->show(0.05);
  pane.overlay->show(0.4);
  pane.expectStaysHidden(200);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 1.0; }, 2000));
}

TEST(LoadingOverlayView, HideDuringTheFadeInFadesOutFromWhereItIs) {
  AnimationClock clock;
  Pane pane;
  pane.overlay->show(0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->isSpinnerRunning(); }, 2000));  // it appeared
  clock.advanceBy(LoadingOverlayView::fadeInMs / 4);
  const qreal reached = pane.overlay->alpha();
  ASSERT_GT(reached, 0.2);
  ASSERT_LT(reached, 1.0);

  pane.overlay->hide();
  // Down from where it was, never up to 1 first, and over the whole fade-out rather than at once.
  qreal last = reached;
  int faded = 0;
  while (pane.overlay->isSpinnerRunning() && faded < 10 * LoadingOverlayView::fadeOutMs) {
    clock.advanceBy(10);
    faded += 10;
    ASSERT_LT(pane.overlay->alpha(), last) << "after " << faded << " ms";
    last = pane.overlay->alpha();
  }
  EXPECT_EQ(pane.overlay->alpha(), 0.0);
  EXPECT_FALSE(pane.overlay->isSpinnerRunning());
  EXPECT_GE(faded, LoadingOverlayView::fadeOutMs);
  EXPECT_LT(faded, LoadingOverlayView::fadeOutMs + 10);
}

TEST(LoadingOverlayView, ShowingAgainWhileFadingOutKeepsItSpinning) {
  Pane pane;
  pane.overlay->show(0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 1.0; }, 2000));
  pane.overlay->hide();
  pane.overlay->show(0);
  // The fade-out's end must not stop what the new appearance started.
  QTest::qWait(LoadingOverlayView::fadeOutMs + 150);
  EXPECT_EQ(pane.overlay->alpha(), 1.0);
  EXPECT_TRUE(pane.overlay->isSpinnerRunning());
  EXPECT_TRUE(pane.overlay->isIconAnimating());
}

TEST(LoadingOverlayView, ShowOnAVisibleOverlayRestartsThePulseAndStaysOpaque) {
  Pane pane;
  pane.overlay->show(0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->iconPulse() > 0.3; }, 3000));
  ASSERT_EQ(pane.overlay->alpha(), 1.0);
  pane.overlay->show(0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->iconPulse() < 0.05; }, 200));
  EXPECT_EQ(pane.overlay->alpha(), 1.0);
  EXPECT_TRUE(pane.overlay->isIconAnimating());
}

TEST(LoadingOverlayView, ConfigureSetsTextsAndHidesAnEmptySubtitle) {
  Pane pane;
  // Whether the subtitle shows with the overlay (which is itself hidden until it appears).
  const auto subtitleShown = [&] { return !pane.overlay->subtitleLabel()->isHidden(); };
  pane.overlay->configure(u"server.rack"_s, u"Connecting\u2026"_s, u"files.example.net"_s);
  EXPECT_EQ(pane.overlay->symbolName(), u"server.rack"_s);
  EXPECT_EQ(pane.overlay->titleLabel()->text(), u"Connecting\u2026"_s);
  EXPECT_EQ(pane.overlay->subtitleLabel()->text(), u"files.example.net"_s);
  EXPECT_TRUE(subtitleShown());
  pane.overlay->configure(u"icloud"_s, u"Loading\u2026"_s, {});
  EXPECT_FALSE(subtitleShown());
  pane.overlay->configure(u"icloud"_s, u"Loading\u2026"_s, u"Dropbox"_s);
  EXPECT_TRUE(subtitleShown());

  // Configuring a shown overlay keeps it shown.
  pane.overlay->show(0);
  ASSERT_TRUE(test::waitUntil([&] { return pane.overlay->alpha() == 1.0; }, 2000));
  pane.overlay->configure(u"icloud"_s, u"Loading\u2026"_s, {});
  EXPECT_EQ(pane.overlay->alpha(), 1.0);
  EXPECT_FALSE(pane.overlay->subtitleLabel()->isVisible());
  pane.overlay->configure(u"icloud"_s, u"Loading\u2026"_s, u"Dropbox"_s);
  EXPECT_TRUE(pane.overlay->subtitleLabel()->isVisible());
}

TEST(LoadingOverlayView, PartsAreCentredAndStackedBelowTheIcon) {
  Pane pane;
  pane.overlay->configure(u"icloud"_s, u"Loading\u2026"_s, u"A subtitle"_s);
  const LoadingOverlayView& o = *pane.overlay;
  const QRect icon = o.iconView()->geometry();
  const QRect spinner = o.spinner()->geometry();
  const QRect title = o.titleLabel()->geometry();
  const QRect subtitle = o.subtitleLabel()->geometry();
  EXPECT_EQ(icon.size(), QSize(48, 40));
  EXPECT_EQ(icon.center().y() + 1, 150 - 38);  // 38 above the middle (QRect's centre rounds down)
  EXPECT_EQ(spinner.size(), QSize(16, 16));
  EXPECT_EQ(spinner.top(), icon.bottom() + 1 + 14);
  EXPECT_EQ(title.top(), spinner.bottom() + 1 + 10);
  EXPECT_EQ(subtitle.top(), title.bottom() + 1 + 3);
  for (const QRect& r : {icon, spinner, title, subtitle}) EXPECT_NEAR(r.center().x(), 200, 1);
}

}  // namespace
