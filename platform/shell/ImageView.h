#pragma once

#include <exception>
#include <memory>

#include <QImage>
#include <QWidget>

#include "engine/PictureIo.h"
#include "engine/Raster.h"

namespace kelvaro {

// The preview view: draws what it shows at its own size, centred in the
// widget (offsets truncated toward zero) and clipped; it never scales.
//
// A picture is decoded when the view first draws it. When that fails the view
// drops the picture (so it fails once, not at every repaint) and, once the
// paint is over, emits decodeFailed() with the error, for the general error
// report: nothing is thrown from an event handler.
class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  ~ImageView() override;

  // Shows a picture at full size; it is decoded when the view first draws it.
  void setPicture(std::shared_ptr<SourcePicture> picture);
  // Shows a raster.
  void setRaster(const Raster& raster);
  void setRaster(Raster&& raster);
  void clear();

  // The area the preview is centred in, noted when a preview is made; resizes
  // afterwards do not recentre it.
  void setArea(QSize area);
  QSize area() const { return area_; }

  // What is shown (null before a picture is drawn); its top-left corner in
  // the view.
  const QImage& image() const { return image_; }
  bool hasPendingPicture() const { return picture_ != nullptr; }
  QPoint offset() const;

 signals:
  // A picture failed to decode when first drawn; emitted after that paint.
  void decodeFailed(std::exception_ptr error);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decodePicture();

  std::shared_ptr<SourcePicture> picture_;
  QImage image_;
  QSize area_;
};

// A raster as an image, without copying its pixels.
QImage ImageFromRaster(Raster&& raster);

}  // namespace kelvaro
