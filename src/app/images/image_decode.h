#pragma once

// Pictures as straight (not premultiplied) RGBA bytes: SVG documents
// rasterised with librsvg, PNG and WebP files decoded by their content.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace morvex::app {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight RGBA, rows top to bottom
  bool operator==(const RgbaImage&) const = default;
};

// Renders an SVG document stretched to width × height pixels (the aspect
// ratio is not kept). The rasteriser works in premultiplied alpha; the result
// is straight alpha, as the texture blending expects, so SVG pieces get the
// same edges as PNG ones. Nothing when the text does not parse or has no size.
std::optional<RgbaImage> rasterize_svg(std::string_view svg, int width, int height);

// Decodes PNG or WebP bytes, recognised by their content (not by a file
// name), into 8-bit RGBA at the picture's own size. Nothing for anything else.
std::optional<RgbaImage> decode_raster(std::span<const std::uint8_t> bytes);

// One premultiplied channel value back to straight alpha (rounded).
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha);

}  // namespace morvex::app
