/*
 * Finds the assets folder, lists the piece sets in it and turns a chosen set into textures. Given
 * an assets folder, load_piece_set goes through both colours and six kinds; load_piece_image tries
 * the names from piece_file_names until one decodes, and the factory makes a texture of the
 * pixels. Painting later goes through piece_texture, which builds the same two-character key the
 * loader stored under. A failure shows as an absent value or key, so a half-filled set is still
 * usable.
 */
#include "app/images/piece_images.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/process.h"
#include "util/log.h"

namespace morvex::app {

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of chess::PieceKind, so the order here must follow that enum; a
// mismatch would load pictures of the wrong kind.
constexpr std::array<char, 6> kPieceLetters = {'P', 'N', 'B', 'R', 'Q', 'K'};

char piece_letter(chess::PieceKind kind) { return kPieceLetters[static_cast<std::size_t>(kind)]; }

// An empty file gives an empty vector, not nullopt, and is left for the decoder to judge. The
// regular-file test keeps a folder named like a picture from being opened.
std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<RgbaImage> decode_candidate(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  // Only ".svg" is decided by the extension. Other files go by content, so WebP bytes in a file
  // named wK.png still decode.
  if (path.extension() == ".svg") {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return rasterize_svg(text, kSvgPieceSize, kSvgPieceSize);
  }
  return decode_raster(*bytes);
}

// The file names a set folder may hold a piece under, in the loader's order
// of preference.
std::vector<std::string> piece_file_names(std::string_view set_name, chess::Color color, chess::PieceKind kind) {
  // A white and a black king both map to "K.svg" here, while in other sets they start from "wK"
  // and "bK".
  if (set_name == kMonoSetName) return {std::string(1, piece_letter(kind)) + ".svg"};
  const std::string key = piece_key(color, kind);
  return {key + ".svg", key + ".png", key + ".webp"};
}

}  // namespace

bool is_plain_set_name(std::string_view name) {
  // The explicit length 3 keeps the NUL in the searched characters; a view made from the bare
  // literal would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::vector<std::string> installed_piece_sets(const std::optional<fs::path>& asset_dir) {
  const fs::path base = asset_dir ? *asset_dir / "piece" : fs::path("assets") / "piece";
  std::vector<std::string> sets;
  std::error_code ec;
  // Probing for absent piece files can leave an error in ec, but increment sets it afresh before
  // the condition tests it. Only a failed step through the folder ends the loop, keeping the sets
  // found so far.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = it->path().filename().string();
    if (!is_plain_set_name(name)) continue;
    bool holds_a_piece = false;
    for (chess::Color color : {chess::Color::White, chess::Color::Black})
      for (std::size_t kind = 0; kind < kPieceLetters.size() && !holds_a_piece; ++kind)
        for (const std::string& file : piece_file_names(name, color, static_cast<chess::PieceKind>(kind)))
          if (fs::is_regular_file(it->path() / file, ec)) holds_a_piece = true;
    if (holds_a_piece) sets.push_back(name);
  }
  // Directory iteration has no defined order, so the name order comes from this sort.
  std::ranges::sort(sets);
  return sets;
}

std::string piece_key(chess::Color color, chess::PieceKind kind) {
  return std::string{color == chess::Color::White ? 'w' : 'b', piece_letter(kind)};
}

std::vector<fs::path> asset_dir_candidates() {
  std::vector<fs::path> candidates;
  if (auto folder = platform::executable_folder()) candidates.push_back(*folder / "assets");
  candidates.emplace_back("assets");
  candidates.emplace_back("../assets");
  return candidates;
}

std::optional<fs::path> find_asset_dir(const std::vector<fs::path>& candidates, std::ostream& err) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The test is for the inner "piece" folder, but the candidate itself is returned, since
    // callers append "piece" themselves.
    if (fs::is_directory(candidate / "piece", ec)) return candidate;
  }
  err << "[warn] No asset directory found in any search path. Piece textures will be unavailable.\n";
  return std::nullopt;
}

std::optional<fs::path> find_asset_dir() {
  util::LogStream diagnostics(util::LogLevel::Warning);
  return find_asset_dir(asset_dir_candidates(), diagnostics);
}

fs::path piece_set_folder(std::string_view set_name, const std::optional<fs::path>& asset_dir) {
  const fs::path base = asset_dir ? *asset_dir / "piece" : fs::path("assets") / "piece";
  return base / fs::path(std::string(set_name));
}

std::optional<RgbaImage> load_piece_image(const fs::path& folder, std::string_view set_name, chess::Color color,
                                          chess::PieceKind kind) {
  // A file that exists but does not decode counts like a missing one: a broken wK.svg still lets
  // wK.png be used.
  for (const std::string& file : piece_file_names(set_name, color, kind))
    if (auto image = decode_candidate(folder / file)) return image;
  return std::nullopt;
}

PieceTextures load_piece_set(TextureFactory* factory, std::string_view set_name, const std::optional<fs::path>& asset_dir) {
  PieceTextures result;
  result.set_name = std::string(set_name);
  // The requested name is already in the result, so an early return still tells which set was
  // asked for. The name check must come before the folder is built, as piece_set_folder joins the
  // name unchecked.
  if (!factory || !is_plain_set_name(set_name)) return result;
  const fs::path folder = piece_set_folder(set_name, asset_dir);
  using chess::PieceKind;
  for (chess::Color color : {chess::Color::White, chess::Color::Black}) {
    for (PieceKind kind : {PieceKind::King, PieceKind::Queen, PieceKind::Rook, PieceKind::Bishop, PieceKind::Knight,
                           PieceKind::Pawn}) {
      auto image = load_piece_image(folder, set_name, color, kind);
      if (!image) continue;
      const std::string key = piece_key(color, kind);
      if (auto texture = factory->create("piece_" + result.set_name + "_" + key, *image))
        result.textures.insert_or_assign(key, std::move(texture));
    }
  }
  return result;
}

const Texture* piece_texture(const PieceTextures& textures, chess::Color color, chess::PieceKind kind) {
  if (textures.textures.empty()) return nullptr;
  // The map's transparent comparison lets this two-character view be looked up without building a
  // string for each piece painted. The returned pointer is borrowed and lasts only while a handle
  // to the texture is held.
  const char key[2] = {color == chess::Color::White ? 'w' : 'b', piece_letter(kind)};
  const auto it = textures.textures.find(std::string_view(key, 2));
  return it == textures.textures.end() ? nullptr : it->second.get();
}

}  // namespace morvex::app
