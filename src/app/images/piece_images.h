#pragma once

// Piece images: the assets folder, the twelve pictures of a piece set turned
// into textures, and the lookup the boards use when they paint a piece. A
// piece without a texture is drawn as a chess glyph, so every failure here
// only changes the look. Used on the user-interface thread.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/images/image_decode.h"
#include "chess/types.h"

namespace morvex::app {

// A texture living in the GUI toolkit; freed when the last handle goes.
class Texture {
 public:
  virtual ~Texture() = default;
  // The toolkit's texture identifier.
  virtual std::uintptr_t id() const = 0;
};
using TextureHandle = std::shared_ptr<const Texture>;

// Creates textures (linear filtering, clamp to edge, no mipmaps) from
// straight RGBA pictures. The window supplies the OpenGL one; tests a fake.
class TextureFactory {
 public:
  virtual ~TextureFactory() = default;
  // Nothing when the toolkit cannot make the texture.
  virtual TextureHandle create(const std::string& name, const RgbaImage& image) = 0;
};

// The loaded piece images of one set, keyed "wP" … "bK"; an absent key means
// that piece is drawn as a glyph.
struct PieceTextures {
  std::string set_name;
  std::map<std::string, TextureHandle, std::less<>> textures;
};

// Pixels of an SVG piece on each side.
inline constexpr int kSvgPieceSize = 128;
// The set whose images are one per kind ("K.svg") and serve both colours.
inline constexpr std::string_view kMonoSetName = "mono";

// "wP" … "bK".
std::string piece_key(chess::Color color, chess::PieceKind kind);

// Where the assets folder may be, in order: "assets" beside the executable
// (left out when that cannot be found), "assets" and "../assets".
std::vector<std::filesystem::path> asset_dir_candidates();

// The first candidate with a folder "piece" in it; none (and one warning line
// on `err`) when there is no such candidate.
std::optional<std::filesystem::path> find_asset_dir(const std::vector<std::filesystem::path>& candidates,
                                                    std::ostream& err);
std::optional<std::filesystem::path> find_asset_dir();

// The set's folder: <assets>/piece/<set>, or "assets/piece/<set>" without an
// assets folder.
std::filesystem::path piece_set_folder(std::string_view set_name, const std::optional<std::filesystem::path>& asset_dir);

// The picture of one piece from a set folder: <key>.svg, then .png, then
// .webp (the set "mono": only <letter>.svg, for both colours). Nothing when
// no candidate gives a picture.
std::optional<RgbaImage> load_piece_image(const std::filesystem::path& folder, std::string_view set_name,
                                          chess::Color color, chess::PieceKind kind);

// A set is a folder inside the piece folder: a name that could lead out of
// it ("", ".", "..", "a/b", "a\\b", a NUL byte) names no set.
bool is_plain_set_name(std::string_view name);

// The sets a user can choose: the folders of <assets>/piece ("assets/piece"
// without an assets folder) with a plain name that hold at least one piece
// file of a name the loader reads, in name order; none when the folder
// cannot be read.
std::vector<std::string> installed_piece_sets(const std::optional<std::filesystem::path>& asset_dir);

// Loads the twelve pieces of a set into textures named "piece_<set>_<key>".
// Never fails as a whole; without a factory (no window) every piece is a glyph.
PieceTextures load_piece_set(TextureFactory* factory, std::string_view set_name,
                             const std::optional<std::filesystem::path>& asset_dir);

// The texture of a piece, or none.
const Texture* piece_texture(const PieceTextures& textures, chess::Color color, chess::PieceKind kind);

}  // namespace morvex::app
