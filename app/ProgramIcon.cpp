/*
 * Draws the SVG resource anew on a transparent pixmap for each icon size, so that no listed size
 * is scaled from another's pixels.
 */
#include "app/ProgramIcon.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kelvaro {

QPixmap ProgramPixmap(int size) {
  QSvgRenderer renderer(QStringLiteral(":/kelvaro/icons/kelvaro.svg"));
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

}  // namespace kelvaro
