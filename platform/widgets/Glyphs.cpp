#include "platform/widgets/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvaro {

namespace {

constexpr int kSize = 16;

void DrawPicture(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(40, 70, 130), 1));
  p.setBrush(QColor(190, 225, 255));
  p.drawRect(r);
  QPainterPath hill;
  hill.moveTo(r.left() + 1, r.bottom());
  hill.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45);
  hill.lineTo(r.left() + r.width() * 0.65, r.top() + r.height() * 0.7);
  hill.lineTo(r.left() + r.width() * 0.8, r.top() + r.height() * 0.55);
  hill.lineTo(r.right(), r.bottom());
  hill.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 140, 60));
  p.drawPath(hill);
  p.setBrush(QColor(255, 200, 40));
  p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), 1.5, 1.5);
}

}  // namespace

QImage GlyphImage(Glyph glyph) {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case Glyph::About: {
      p.setPen(QPen(QColor(20, 60, 150), 1));
      p.setBrush(QColor(60, 120, 220));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(7, 3.5, 2, 2));
      p.drawRect(QRectF(7, 6.5, 2, 6));
      break;
    }
    case Glyph::HomePage: {
      QPainterPath roof;
      roof.moveTo(1, 8);
      roof.lineTo(8, 1.5);
      roof.lineTo(15, 8);
      roof.closeSubpath();
      p.setPen(QPen(QColor(120, 30, 20), 1));
      p.setBrush(QColor(200, 60, 40));
      p.drawPath(roof);
      p.setPen(QPen(QColor(90, 70, 40), 1));
      p.setBrush(QColor(240, 220, 170));
      p.drawRect(QRectF(3.5, 8, 9, 6.5));
      p.setBrush(QColor(120, 80, 40));
      p.drawRect(QRectF(6.5, 10, 3, 4.5));
      break;
    }
    case Glyph::Folder: {
      QPainterPath folder;
      folder.moveTo(1.5, 3.5);
      folder.lineTo(6, 3.5);
      folder.lineTo(7.5, 5);
      folder.lineTo(14.5, 5);
      folder.lineTo(14.5, 13.5);
      folder.lineTo(1.5, 13.5);
      folder.closeSubpath();
      p.setPen(QPen(QColor(150, 110, 20), 1));
      p.setBrush(QColor(245, 200, 80));
      p.drawPath(folder);
      p.setBrush(QColor(255, 225, 120));
      p.drawRect(QRectF(1.5, 7, 13, 6.5));
      break;
    }
    case Glyph::Picture:
      DrawPicture(p, QRectF(1.5, 3.5, 13, 10));
      break;
    case Glyph::Pictures:
      DrawPicture(p, QRectF(5.5, 1.5, 9, 7));
      DrawPicture(p, QRectF(3.5, 4.5, 9, 7));
      DrawPicture(p, QRectF(1.5, 7.5, 9, 7));
      break;
  }
  return image;
}

QImage DisabledGlyphImage(const QImage& enabled) {
  QImage mask = enabled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto tinted = [&mask](const QColor& color) {
    QImage out = mask;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
  };
  QImage result(enabled.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter p(&result);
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
