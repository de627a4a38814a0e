/*
 * Renders button glyphs from SVG resources and derives the greyed look from the same pixels.
 * GlyphIcon() renders the glyph once, hands that image on to be greyed, and stores both as modes
 * of one icon.
 */
#include "platform/widgets/Glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kelvaro {

namespace {

constexpr int kSize = 16;

QString GlyphFile(Glyph glyph) {
  switch (glyph) {
    case Glyph::About: return QStringLiteral(":/kelvaro/glyphs/about.svg");
    case Glyph::HomePage: return QStringLiteral(":/kelvaro/glyphs/homepage.svg");
    case Glyph::Settings: return QStringLiteral(":/kelvaro/glyphs/settings.svg");
    case Glyph::Folder: return QStringLiteral(":/kelvaro/glyphs/folder.svg");
    case Glyph::Picture: return QStringLiteral(":/kelvaro/glyphs/picture.svg");
    case Glyph::Pictures: return QStringLiteral(":/kelvaro/glyphs/pictures.svg");
  }
  return {};
}

}  // namespace

QImage GlyphImage(Glyph glyph) {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, and the renderer paints over what is there.
  image.fill(Qt::transparent);
  QSvgRenderer renderer(GlyphFile(glyph));
  QPainter p(&image);
  renderer.render(&p);
  return image;
}

QImage DisabledGlyphImage(const QImage& enabled) {
  QImage mask = enabled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto tinted = [&mask](const QColor& color) {
    QImage out = mask;
    QPainter p(&out);
    // SourceIn takes the fill's colour but scales it by the alpha already there, so the glyph's
    // soft edges survive the tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
  };
  QImage result(enabled.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter p(&result);
  // White goes down first, so that the grey drawn next leaves it showing only where the shifted
  // copy sticks out.
  p.drawImage(QPoint(1, 1), tinted(Qt::white));
  p.drawImage(QPoint(0, 0), tinted(QColor(128, 128, 128)));
  return result;
}

QIcon GlyphIcon(Glyph glyph) {
  const QImage enabled = GlyphImage(glyph);
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(enabled), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(DisabledGlyphImage(enabled)), QIcon::Disabled);
  return icon;
}

}  // namespace kelvaro
