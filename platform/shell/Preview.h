#pragma once

namespace kelvaro {

// How a picture of W x H is previewed in an area of Fw x Fh.
struct PreviewPlan {
  enum class Show {
    Picture,  // it fits: the picture itself at full size
    Reduced,  // a raster width x height, reduced by the whole factor
    Nothing,  // it does not fit and the area has no width or no height
  };
  Show show = Show::Nothing;
  int factor = 1;
  int width = 0;
  int height = 0;
};

// Only the longer side decides the whole factor (d = H div Fh when W < H,
// else W div Fw; at least 1), so the result may still overhang the area.
inline PreviewPlan PlanPreview(int W, int H, int Fw, int Fh) {
  if (Fw >= W && Fh >= H) return {PreviewPlan::Show::Picture, 1, W, H};
  if (Fw <= 0 || Fh <= 0) return {};
  int d = W < H ? H / Fh : W / Fw;
  if (d == 0) d = 1;
  return {PreviewPlan::Show::Reduced, d, W / d, H / d};
}

// Where a picture of width x height is drawn in the area: centred, the
// offsets truncated toward zero (negative when it overhangs).
inline int PreviewOffset(int area, int size) { return (area - size) / 2; }

}  // namespace kelvaro
