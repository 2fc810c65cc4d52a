/*
 * Converts PNG, WebP and SVG data into tightly packed RGBA images with straight alpha. Raster
 * input is recognised by its leading bytes and handed to the matching library, while SVG has its
 * own entry point because the caller chooses the pixel size. Cairo draws with premultiplied alpha,
 * so the SVG path converts each pixel before returning. Failures come back as an empty optional.
 */
#include "app/images/image_decode.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvex::app {

namespace {

// These deleters let unique_ptr release the C objects on every early return; it does not call them
// for null.
struct GObjectUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

bool is_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool is_webp(std::span<const std::uint8_t> bytes) {
  // Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file, so they are skipped.
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from it. libpng then
  // converts grey, palette and opaque images to four channels as well.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<RgbaImage> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0;
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
  if (!pixels) return std::nullopt;
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  // The pixels belong to libwebp, so they are copied before WebPFree releases them.
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  WebPFree(pixels);
  return out;
}

}  // namespace

// Adding half of alpha rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 = 128.
// A channel above its alpha would pass 255 and is clamped. Zero alpha carries no colour and would
// divide by zero.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

std::optional<RgbaImage> rasterize_svg(std::string_view svg, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  double doc_width = 0.0, doc_height = 0.0;
  // The scale below divides by this size, so a document without a usable pixel size is rejected.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &doc_width, &doc_height) || doc_width <= 0.0 ||
      doc_height <= 0.0)
    return std::nullopt;

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  // A pure scale: the drawing is stretched to fill the canvas in both directions.
  cairo_scale(cr.get(), width / doc_width, height / doc_height);
  // Given in document units, since the scale already maps them to pixels: a 45 by 45 drawing on a
  // 90 by 180 canvas is scaled by 2 and 4.
  const RsvgRectangle viewport{0.0, 0.0, doc_width, doc_height};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // Finishes pending drawing before the pixel memory is read directly.
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied native-endian ARGB words.
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may include padding, so rows are located by it, while the output
    // has none.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      // Shifting the whole word gives the same channels on either byte order.
      const std::uint32_t a = argb >> 24;
      std::uint8_t* out =
          &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
      out[0] = unpremultiply((argb >> 16) & 0xFF, a);
      out[1] = unpremultiply((argb >> 8) & 0xFF, a);
      out[2] = unpremultiply(argb & 0xFF, a);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

// Only the signature is tested here; damaged data behind a valid one still fails in its decoder.
std::optional<RgbaImage> decode_raster(std::span<const std::uint8_t> bytes) {
  if (is_png(bytes)) return decode_png(bytes);
  if (is_webp(bytes)) return decode_webp(bytes);
  return std::nullopt;
}

}  // namespace morvex::app
