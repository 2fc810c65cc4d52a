#pragma once

// Piece and other picture textures in the window's OpenGL context.

#include <cstdint>

#include "app/images/piece_images.h"

namespace morvex::app {

// Makes RGBA textures with linear filtering, clamp-to-edge wrapping and no
// mipmaps. Textures must be dropped while the context still exists.
// Grows each time a texture is made: a new texture may reuse the name of a
// dropped one, so a picture kept from before may show stale pixels.
std::uint64_t texture_generation();

class GlTextureFactory final : public TextureFactory {
 public:
  TextureHandle create(const std::string& name, const RgbaImage& image) override;
};

}  // namespace morvex::app
