#pragma once

// The window icon: our SVG drawing, rasterised with librsvg.

#include <optional>
#include <string_view>

#include "app/images/image_decode.h"

namespace morvex::app {

inline constexpr int kIconSize = 128;

using IconImage = RgbaImage;  // straight (not premultiplied) RGBA, rows top to bottom

// The program's built-in icon document (view box 256 × 256).
std::string_view builtin_icon_svg();

// Renders an SVG document stretched to size × size pixels; nothing when the
// text does not parse or has no size.
std::optional<IconImage> render_icon(std::string_view svg, int size = kIconSize);

}  // namespace morvex::app
