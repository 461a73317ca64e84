// Renders one SVG picture of the theme's sources at its own size into the
// picture file the skin loads: lunoq_theme_render in.svg out.{png,jpg}. A
// JPEG gets the picture over white; a PNG keeps its transparency.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lunoq_theme_render in.svg out.png|out.jpg\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "lunoq_theme_render: %s is not a valid SVG picture\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  const bool jpeg = out.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
  QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(jpeg ? Qt::white : Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
  }
  if (!image.save(out, nullptr, jpeg ? 95 : -1)) {
    std::fprintf(stderr, "lunoq_theme_render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
