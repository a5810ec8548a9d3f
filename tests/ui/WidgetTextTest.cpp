// Weights as the application's family draws them: texts that look alike share one loaded font,
// and no text is drawn otherwise than it was asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "ui/WidgetText.h"

namespace korvale {
namespace {

// The application's font in another family for one test, the old font back after it.
class ApplicationFamily {
 public:
  explicit ApplicationFamily(const QString& family) : saved_(QApplication::font()) {
    QFont font(family);
    font.setPixelSize(13);
    QApplication::setFont(font);
  }
  ~ApplicationFamily() { QApplication::setFont(saved_); }
  ApplicationFamily(const ApplicationFamily&) = delete;
  ApplicationFamily& operator=(const ApplicationFamily&) = delete;

 private:
  QFont saved_;
};

QImage drawnText(const QFont& font) {
  QImage image(200, 28, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvale Wg 0123 ÄÖ"));
  return image;
}

QFont withWeight(QFont font, int weight) {
  font.setWeight(QFont::Weight(weight));
  return font;
}

TEST(WidgetTextWeight, TextsDrawnWithOneFaceShareOneWeightAndEachIsDrawnAsAsked) {
  // Families of different faces (scripts/install-deps installs them): regular, bold and extra
  // light; light and demibold; regular and bold; a regular face alone, which a bold text is drawn
  // with emboldened.
  struct Case {
    const char* family;
    QList<QPair<int, int>> shared;  // weights asked for, drawn with one face at the second weight
  };
  const QList<Case> cases = {
      {"DejaVu Sans",
       {{QFont::Normal, QFont::Normal},
        {QFont::Medium, QFont::Normal},
        {QFont::DemiBold, QFont::Bold},
        {QFont::Bold, QFont::Bold},
        {QFont::Black, QFont::Bold}}},
      {"URW Bookman", {{QFont::Normal, QFont::Light}, {QFont::Medium, QFont::DemiBold}}},
      {"Nimbus Sans", {{QFont::Medium, QFont::Normal}, {QFont::DemiBold, QFont::Bold}}},
      {"DejaVu Math TeX Gyre", {{QFont::Medium, QFont::Normal}, {QFont::DemiBold, QFont::Normal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(c.family)));
    const ApplicationFamily family{QString::fromLatin1(c.family)};
    const QFont base = QApplication::font();
    // The drawings below tell faces apart.
    EXPECT_FALSE(drawnText(withWeight(base, QFont::Light)) == drawnText(withWeight(base, QFont::Black)));
    for (const auto& [asked, drawn] : c.shared)
      EXPECT_EQ(WidgetText::drawnWeight(base, QFont::Weight(asked)), drawn) << asked;
    for (int asked = QFont::Thin; asked <= QFont::Black; asked += 100) {
      SCOPED_TRACE(asked);
      const QFont font = withWeight(base, asked);
      EXPECT_TRUE(drawnText(withWeight(base, WidgetText::drawnWeight(base, QFont::Weight(asked)))) == drawnText(font));
    }
  }

  // Another family or an italic text is left as asked.
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono")});
  EXPECT_EQ(WidgetText::drawnWeight(mono, QFont::Medium), QFont::Medium);
  QFont italic = QApplication::font();
  italic.setItalic(true);
  EXPECT_EQ(WidgetText::drawnWeight(italic, QFont::Medium), QFont::Medium);
}

}  // namespace
}  // namespace korvale
