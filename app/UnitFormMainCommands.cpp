// The two generation commands of the main window.
#include "app/UnitFormMain.h"

#include "engine/Error.h"
#include "engine/PictureIo.h"
#include "engine/ThumbnailWriter.h"

void TFormMain::SpeedButton1Click() {
  // The single-file command comes with the generation work.
}

void TFormMain::SpeedButton2Click() {
  // The batch command comes with the generation work.
}

void TFormMain::MakeThumbnail(const std::string& src, const std::string& dest,
                              const kelvaro::ThumbnailRequest& request) {
  if (!pictureIo_) throw kelvaro::Error("No picture reader");
  kelvaro::MakeThumbnail(*pictureIo_, log_, src, dest, request);
}
