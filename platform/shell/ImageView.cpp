#include "platform/shell/ImageView.h"

#include <exception>
#include <utility>

#include <QMetaObject>
#include <QPainter>

#include "platform/shell/Preview.h"

namespace kelvaro {

namespace {

void FreeRaster(void* raster) { delete static_cast<Raster*>(raster); }

}  // namespace

QImage ImageFromRaster(Raster&& raster) {
  if (raster.empty()) return {};
  auto* owned = new Raster(std::move(raster));
  // The raster is blue, green, red in memory, rows without padding.
  return QImage(owned->row(0), owned->width(), owned->height(),
                static_cast<qsizetype>(owned->stride()), QImage::Format_BGR888, FreeRaster, owned);
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::~ImageView() = default;

void ImageView::setPicture(std::shared_ptr<SourcePicture> picture) {
  picture_ = std::move(picture);
  image_ = QImage();
  update();
}

void ImageView::setRaster(const Raster& raster) { setRaster(Raster(raster)); }

void ImageView::setRaster(Raster&& raster) {
  picture_.reset();
  image_ = ImageFromRaster(std::move(raster));
  update();
}

void ImageView::clear() {
  picture_.reset();
  image_ = QImage();
  update();
}

void ImageView::setArea(QSize area) {
  area_ = area;
  update();
}

QPoint ImageView::offset() const {
  const QSize a = area_.isValid() ? area_ : size();
  return {PreviewOffset(a.width(), image_.width()), PreviewOffset(a.height(), image_.height())};
}

void ImageView::decodePicture() {
  std::shared_ptr<SourcePicture> picture = std::move(picture_);
  try {
    Raster raster(picture->width(), picture->height());
    // The picture is dropped after this draw: it need keep no copy.
    picture->drawOnce(raster);
    image_ = ImageFromRaster(std::move(raster));
  } catch (...) {
    // Reported once the paint is over: a box opened from inside a paint
    // would paint the window again meanwhile.
    QMetaObject::invokeMethod(
        this, [this, failure = std::current_exception()] { emit decodeFailed(failure); },
        Qt::QueuedConnection);
  }
}

void ImageView::paintEvent(QPaintEvent*) {
  if (picture_) decodePicture();
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setClipRect(QRect(QPoint(0, 0), area_.isValid() ? area_ : size()));
  painter.drawImage(offset(), image_);
}

}  // namespace kelvaro
