// Part of each test program whose cases need a screen other than the offscreen platform's own one
// (800 x 800): korvale_test's SCREEN, which CTest names in QT_QPA_PLATFORM. Run by hand with the
// platform unset or plain "offscreen", the program takes the same screen before its application is
// made, so that its cases meet the screen they were written for however it is started.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool screenChosen = [] {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen")
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=" KORVALE_TEST_SCREEN));
  return true;
}();

}  // namespace
