#include "app/shell/window_icon.h"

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

}  // namespace

std::string_view builtin_icon_svg() { return kIconSvg; }

std::optional<IconImage> render_icon(std::string_view svg, int size) { return rasterize_svg(svg, size, size); }

}  // namespace morvex::app
