// Build-time tool: renders the scalable program icon to square PNG files.
// Usage: kelvaro-render-icon ICON.svg SIZE OUT.png [SIZE OUT.png]...
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Draws one SVG file at each requested size onto a transparent square and saves it as PNG, pair by
// pair in argument order. The first bad size or failed save ends the run, leaving the images
// already saved in place. Status 2 means wrong arguments, 1 a file that cannot be read or written.
int main(int argc, char** argv) {
  // No display is needed, nor wanted, at build time.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Program name, icon and whole SIZE OUT pairs make an even count: 4 for one pair, 6 for two.
  if (args.size() < 4 || args.size() % 2 != 0) {
    std::fprintf(stderr, "usage: kelvaro-render-icon ICON.svg SIZE OUT.png [SIZE OUT.png]...\n");
    return 2;
  }
  QSvgRenderer renderer(args[1]);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "kelvaro-render-icon: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  for (int i = 2; i + 1 < args.size(); i += 2) {
    bool ok = false;
    const int size = args[i].toInt(&ok);
    if (!ok || size < 1) {
      std::fprintf(stderr, "kelvaro-render-icon: bad size %s\n", qPrintable(args[i]));
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the icon paints nothing.
    image.fill(Qt::transparent);
    {
      // The painter's scope ends before the save, so that painting on the image is finished by
      // then.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(args[i + 1], "PNG")) {
      std::fprintf(stderr, "kelvaro-render-icon: cannot write %s\n", qPrintable(args[i + 1]));
      return 1;
    }
  }
  return 0;
}
