#include "app/shell/fonts.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/ui/widgets/figure_font.h"
#include "app/ui/widgets/text_faces.h"

namespace morvex::app {

namespace {

// Pairs of first and last code point, ending with 0.
const ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic (player names)
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x206F,  // General Punctuation (…, –, ‘’ “”)
    0x20A0, 0x20CF,  // Currency
    0x2100, 0x214F,  // Letterlike
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical operators
    0x2500, 0x25FF,  // Box drawing, block elements, geometric shapes (▶ ▸)
    0x2600, 0x26FF,  // Miscellaneous symbols (♔…♟ ⚙ ⚠)
    0x2700, 0x27BF,  // Dingbats (✓ ✗ ✕)
    0,
};

const ImWchar kSymbolRanges[] = {
    0x2190, 0x21FF, 0x2300, 0x23FF,  // Arrows, Miscellaneous Technical
    0x2500, 0x27BF,                  // shapes, symbols and dingbats missing from the text font
    0x2B00, 0x2BFF,                  // Miscellaneous Symbols and Arrows (⭐)
    0x1F300, 0x1F5FF,                // Miscellaneous Symbols and Pictographs (💾 📋 🔍 🎉 🗑 🗕 🗖 🗗 🔗)
    0x1F600, 0x1F64F,                // Emoticons
    0x1F680, 0x1F6FF,                // Transport and Map
    0x1F900, 0x1F9FF,                // Supplemental Symbols and Pictographs (🧩)
    0,
};

const ImWchar kPictographRanges[] = {
    0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0,
};

// The figure font: DejaVu's letters, digits and result signs for the banner,
// Symbola's chess figures (fuller than DejaVu's at board sizes) and flip arrow.
const ImWchar kFigureTextRanges[] = {0x0020, 0x007E, 0x00BD, 0x00BD, 0x2013, 0x2013, 0};
const ImWchar kFigureSymbolRanges[] = {0x21C5, 0x21C5, 0x2654, 0x265F, 0};

const ImWchar kInterfaceSymbols[] = {
    0x2654, 0x2655, 0x2656, 0x2657, 0x2658, 0x2659, 0x265A, 0x265B, 0x265C, 0x265D, 0x265E, 0x265F,  // ♔…♟
    0x00BD, 0x00B1, 0x2026, 0x2192, 0x2190, 0x2713, 0x2717, 0x2715, 0x26A0, 0x2699, 0x2B50, 0x25B6,
    0x25B8, 0x21C5, 0x1F4BE, 0x1F4CB, 0x1F50D, 0x1F389, 0x1F5D1, 0x1F5D5, 0x1F5D6, 0x1F5D7, 0x1F517,
    0x1F9E9, 0x23F9, 0x1F3AF, 0x2705, 0x274C, 0x1F525,  // Puzzle Mode and the tactic scan
    0x23EE, 0x23ED,                                     // the pager's first and last page
};

// The text of the strong, italic and monospace faces: names, punctuation,
// and the arrows and mathematical signs of annotations (± ∓ ∞ →).
const ImWchar kFaceTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0,
};

// The symbols merged into those faces: Symbola's arrows, mathematical
// signs, geometric shapes (□ △) and supplemental mathematical signs (⩲ ⩱),
// and each symbol the interface draws (whole blocks of symbols and
// pictographs would double the font atlas for faces that show them in a
// few labels at most). Pairs ending with 0, built once and alive while the
// atlas may be rebuilt.
const std::vector<ImWchar>& face_symbol_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    std::vector<ImWchar> r = {0x2190, 0x21FF, 0x2200, 0x22FF, 0x25A0, 0x25FF, 0x2A00, 0x2AFF};
    for (ImWchar symbol : kInterfaceSymbols) r.insert(r.end(), {symbol, symbol});
    r.push_back(0);
    return r;
  }();
  return ranges;
}

// One text style's face, registered under `name` for text_face(), with the
// symbol font merged into it.
void add_face(ImGuiIO& io, const char* path, const char* name) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  ImFontConfig face;
  std::strncpy(face.Name, name, sizeof face.Name - 1);
  if (!io.Fonts->AddFontFromFileTTF(path, kFontSize, &face, kFaceTextRanges)) return;
  if (!std::filesystem::exists(kSymbolFontPath, ec)) return;
  ImFontConfig merge;
  merge.MergeMode = true;
  merge.PixelSnapH = true;
  std::strncpy(merge.Name, name, sizeof merge.Name - 1);
  io.Fonts->AddFontFromFileTTF(kSymbolFontPath, kFontSize, &merge, face_symbol_ranges().data());
  // Merged last, so it only fills the pictographs Symbola lacks (🧩).
  if (std::filesystem::exists(kPictographFontPath, ec))
    io.Fonts->AddFontFromFileTTF(kPictographFontPath, kFontSize, &merge, face_symbol_ranges().data());
}

}  // namespace

std::span<const ImWchar> interface_symbols() { return kInterfaceSymbols; }

bool load_interface_fonts(ImGuiIO& io) {
  std::error_code ec;
  if (!std::filesystem::exists(kTextFontPath, ec)) {
    io.Fonts->AddFontDefault();
    return false;
  }
  io.Fonts->AddFontFromFileTTF(kTextFontPath, kFontSize, nullptr, kTextRanges);
  if (!std::filesystem::exists(kSymbolFontPath, ec)) return false;
  ImFontConfig merge;
  merge.MergeMode = true;
  merge.PixelSnapH = true;
  const bool merged = io.Fonts->AddFontFromFileTTF(kSymbolFontPath, kFontSize, &merge, kSymbolRanges) != nullptr;
  // Merged last, so it only fills the pictographs the fonts before lack.
  if (std::filesystem::exists(kPictographFontPath, ec))
    io.Fonts->AddFontFromFileTTF(kPictographFontPath, kFontSize, &merge, kPictographRanges);
  // The board's large font.
  ImFontConfig figures;
  std::strncpy(figures.Name, kFigureFontName, sizeof figures.Name - 1);
  if (io.Fonts->AddFontFromFileTTF(kTextFontPath, kFigureFontSize, &figures, kFigureTextRanges)) {
    ImFontConfig figure_merge;
    figure_merge.MergeMode = true;
    std::strncpy(figure_merge.Name, kFigureFontName, sizeof figure_merge.Name - 1);
    io.Fonts->AddFontFromFileTTF(kSymbolFontPath, kFigureFontSize, &figure_merge, kFigureSymbolRanges);
  }
  add_face(io, kStrongFontPath, kStrongFaceName);
  add_face(io, kItalicFontPath, kItalicFaceName);
  add_face(io, kMonospaceFontPath, kMonospaceFaceName);
  return merged;
}

}  // namespace morvex::app
