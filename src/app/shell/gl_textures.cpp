/*
 * Uploads RGBA pictures as OpenGL textures and ties each texture's lifetime to a shared handle,
 * whose last release deletes it. Each successful upload also raises a global counter. The main
 * window compares that counter between frames and repaints everything when it has changed.
 */
#include "app/shell/gl_textures.h"

#include <GLFW/glfw3.h>

#include <atomic>

namespace morvex::app {

namespace {

class GlTexture final : public Texture {
 public:
  explicit GlTexture(GLuint name) : name_(name) {}
  ~GlTexture() override { glDeleteTextures(1, &name_); }
  GlTexture(const GlTexture&) = delete;  // owns the OpenGL texture
  GlTexture& operator=(const GlTexture&) = delete;
  std::uintptr_t id() const override { return static_cast<std::uintptr_t>(name_); }

 private:
  GLuint name_;
};

std::atomic<std::uint64_t> g_generation{0};

}  // namespace

std::uint64_t texture_generation() { return g_generation.load(); }

TextureHandle GlTextureFactory::create(const std::string&, const RgbaImage& image) {
  // glTexImage2D reads width * height * 4 bytes without knowing the buffer's length, so a 2 by 2
  // picture must bring exactly 16.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return nullptr;
  GLint previous = 0;
  // The caller's binding is put back after the upload, so drawing code around this call keeps its
  // texture.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  g_generation.fetch_add(1);
  return std::make_shared<GlTexture>(name);
}

}  // namespace morvex::app
