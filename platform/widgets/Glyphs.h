#pragma once

#include <QIcon>
#include <QImage>

namespace kelvaro {

// The small button glyphs, drawn from the SVG files in the resources.
enum class Glyph { About, HomePage, Settings, Folder, Picture, Pictures };

// The 16 x 16 glyph as drawn on an enabled button.
QImage GlyphImage(Glyph glyph);
// Its disabled look: the shape in shadow grey over a white offset copy.
QImage DisabledGlyphImage(const QImage& enabled);
// Both, as the icon's Normal and Disabled modes.
QIcon GlyphIcon(Glyph glyph);

}  // namespace kelvaro
