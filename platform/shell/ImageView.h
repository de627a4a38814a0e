#pragma once

#include <memory>

#include <QImage>
#include <QWidget>

#include "engine/PictureIo.h"
#include "engine/Raster.h"

namespace kelvaro {

// The preview view: draws what it shows at its own size, centred in the
// widget (offsets truncated toward zero) and clipped; it never scales.
class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  ~ImageView() override;

  // Shows a picture at full size; it is decoded when the view first draws it.
  void setPicture(std::shared_ptr<SourcePicture> picture);
  // Shows a raster.
  void setRaster(const Raster& raster);
  void clear();

  // The area the preview is centred in, noted when a preview is made; resizes
  // afterwards do not recentre it.
  void setArea(QSize area);
};

}  // namespace kelvaro
