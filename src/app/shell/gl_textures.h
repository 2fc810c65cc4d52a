#pragma once

// Piece and other picture textures in the window's OpenGL context.

#include "app/images/piece_images.h"

namespace morvex::app {

// Makes RGBA textures with linear filtering, clamp-to-edge wrapping and no
// mipmaps. Textures must be dropped while the context still exists.
class GlTextureFactory final : public TextureFactory {
 public:
  TextureHandle create(const std::string& name, const RgbaImage& image) override;
};

}  // namespace morvex::app
