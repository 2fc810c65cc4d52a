#include "app/shell/window_icon.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>

namespace morvex::app {

namespace {

// A rook in light grey on a dark blue rounded square with a gold outline.
// The square is inset from the edges, so the icon's corners stay transparent.
constexpr std::string_view kIconSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="10" y="10" width="236" height="236" rx="40" ry="40" fill="#1d2b53" stroke="#d4a72c" stroke-width="8"/>
  <g fill="#e4e4e8" stroke="#0e1630" stroke-width="5" stroke-linejoin="round">
    <rect x="62" y="190" width="132" height="26" rx="6"/>
    <rect x="76" y="168" width="104" height="24" rx="4"/>
    <path d="M94 168 L102 104 L154 104 L162 168 Z"/>
    <rect x="80" y="84" width="96" height="24" rx="3"/>
    <path d="M80 86 L80 50 L104 50 L104 66 L116 66 L116 50 L140 50 L140 66 L152 66 L152 50 L176 50 L176 86 Z"/>
  </g>
  <circle cx="128" cy="136" r="9" fill="#d4a72c"/>
</svg>)";

struct GObjectUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

std::string_view builtin_icon_svg() { return kIconSvg; }

std::optional<IconImage> render_icon(std::string_view svg, int size) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  double width = 0.0, height = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width <= 0.0 || height <= 0.0)
    return std::nullopt;

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  // A pure scale: the drawing is stretched to fill the square in both directions.
  cairo_scale(cr.get(), size / width, size / height);
  const RsvgRectangle viewport{0.0, 0.0, width, height};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied native-endian ARGB words; windowing systems want
  // straight RGBA bytes.
  IconImage icon;
  icon.width = static_cast<std::uint32_t>(size);
  icon.height = static_cast<std::uint32_t>(size);
  icon.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < size; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < size; ++x) {
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      auto straight = [a](std::uint32_t c) -> std::uint8_t {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      std::uint8_t* out = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out[0] = straight((argb >> 16) & 0xFF);
      out[1] = straight((argb >> 8) & 0xFF);
      out[2] = straight(argb & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return icon;
}

}  // namespace morvex::app
