#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/images/image_decode.h"
#include "app/images/piece_images.h"
#include "support/png_file.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using chess::Color;
using chess::PieceKind;

// Records what it was asked to make; ids count up from 1.
class FakeTextureFactory final : public TextureFactory {
 public:
  struct Made {
    std::string name;
    RgbaImage image;
  };
  class FakeTexture final : public Texture {
   public:
    explicit FakeTexture(std::uintptr_t id) : id_(id) {}
    std::uintptr_t id() const override { return id_; }

   private:
    std::uintptr_t id_;
  };
  TextureHandle create(const std::string& name, const RgbaImage& image) override {
    made.push_back({name, image});
    return std::make_shared<FakeTexture>(made.size());
  }
  std::vector<Made> made;
  const Made* find(const std::string& name) const {
    for (const auto& m : made)
      if (m.name == name) return &m;
    return nullptr;
  }
};

std::vector<std::string> committed_sets();

// A 40 × 20 drawing: its left half opaque red, its right half green at 50 %.
constexpr const char* kHalfRedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
    R"(<rect x="0" y="0" width="20" height="20" fill="#ff0000"/>)"
    R"(<rect x="20" y="0" width="20" height="20" fill="#00ff00" fill-opacity="0.5"/></svg>)";

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A w × h picture of one colour.
std::vector<unsigned char> solid(int w, int h, std::array<unsigned char, 4> rgba) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

void write_webp(const fs::path& path, int w, int h, std::array<unsigned char, 4> rgba) {
  const auto pixels = solid(w, h, rgba);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), w, h, w * 4, &out);
  ASSERT_GT(size, 0u);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  WebPFree(out);
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

TEST(PieceImages, AssetFolderIsTheFirstCandidateWithAPieceFolder) {
  testing::TempDir dir;
  for (const char* name : {"one", "two", "three"}) fs::create_directories(dir / name);
  fs::create_directories(dir / "two" / "piece");
  fs::create_directories(dir / "three" / "piece");
  write_text(dir / "one" / "piece", "a file, not a folder");
  std::ostringstream err;
  EXPECT_EQ(find_asset_dir({dir / "one", dir / "two", dir / "three"}, err), dir / "two");
  EXPECT_EQ(find_asset_dir({dir / "three", dir / "two"}, err), dir / "three");
  EXPECT_TRUE(err.str().empty());
  EXPECT_FALSE(find_asset_dir({dir / "one", dir / "missing"}, err));
  EXPECT_EQ(err.str(), "[warn] No asset directory found in any search path. Piece textures will be unavailable.\n");
  // The program's own order: beside the executable, then the working folder, then its parent.
  const auto candidates = asset_dir_candidates();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].filename(), "assets");
  EXPECT_TRUE(candidates[0].is_absolute());
  EXPECT_EQ(candidates[1], fs::path("assets"));
  EXPECT_EQ(candidates[2], fs::path("../assets"));
}

TEST(PieceImages, EachPieceTakesSvgThenPngThenWebp) {
  testing::TempDir dir;
  const fs::path set = dir / "piece" / "test";
  fs::create_directories(set);
  write_text(set / "wK.svg", kHalfRedSvg);
  ASSERT_TRUE(testing::write_png((set / "wK.png").string(), solid(8, 8, {0, 0, 255, 255}), 8, 8));
  ASSERT_TRUE(testing::write_png((set / "wQ.png").string(), solid(10, 6, {0, 0, 255, 255}), 10, 6));
  write_webp(set / "wQ.webp", 4, 4, {9, 9, 9, 255});
  write_webp(set / "wR.webp", 5, 3, {1, 2, 3, 255});
  write_text(set / "wB.svg", "not an svg");  // undecodable: the PNG behind it serves
  ASSERT_TRUE(testing::write_png((set / "wB.png").string(), solid(2, 2, {7, 7, 7, 255}), 2, 2));
  // A PNG named .webp still decodes: the content decides.
  ASSERT_TRUE(testing::write_png((set / "wN.webp").string(), solid(3, 3, {5, 6, 7, 255}), 3, 3));

  FakeTextureFactory factory;
  const PieceTextures textures = load_piece_set(&factory, "test", dir.path());
  EXPECT_EQ(textures.set_name, "test");
  const auto* king = factory.find("piece_test_wK");
  ASSERT_NE(king, nullptr);
  EXPECT_EQ(king->image.width, 128u);  // SVG: 128 × 128, stretched
  EXPECT_EQ(king->image.height, 128u);
  ASSERT_NE(factory.find("piece_test_wQ"), nullptr);
  EXPECT_EQ(factory.find("piece_test_wQ")->image.width, 10u);  // PNG before WebP, at its own size
  EXPECT_EQ(factory.find("piece_test_wR")->image.width, 5u);
  EXPECT_EQ(pixel(factory.find("piece_test_wR")->image, 0, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
  EXPECT_EQ(factory.find("piece_test_wB")->image.width, 2u);
  EXPECT_EQ(factory.find("piece_test_wN")->image.width, 3u);
  // Only white images: the black pieces stay glyphs.
  EXPECT_EQ(textures.textures.size(), 5u);
  EXPECT_NE(piece_texture(textures, Color::White, PieceKind::Knight), nullptr);
  EXPECT_EQ(piece_texture(textures, Color::Black, PieceKind::Knight), nullptr);
  EXPECT_EQ(piece_texture(textures, Color::White, PieceKind::Pawn), nullptr);
  // Loading order: White king, queen, rook, bishop, knight.
  std::vector<std::string> names;
  for (const auto& m : factory.made) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"piece_test_wK", "piece_test_wQ", "piece_test_wR", "piece_test_wB",
                                             "piece_test_wN"}));
}

TEST(PieceImages, SvgPiecesAreStretchedAndUnpremultiplied) {
  const auto image = rasterize_svg(kHalfRedSvg, 128, 128);
  ASSERT_TRUE(image);
  // The 40 × 20 drawing fills the whole square: red on the left half ...
  EXPECT_EQ(pixel(*image, 10, 120), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 60, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // ... and straight green at half alpha on the right, not the premultiplied 128.
  const auto green = pixel(*image, 100, 64);
  EXPECT_EQ(green[0], 0);
  EXPECT_EQ(green[1], 255);
  EXPECT_EQ(green[2], 0);
  EXPECT_NEAR(green[3], 128, 1);
  EXPECT_FALSE(rasterize_svg("<svg", 128, 128));
  EXPECT_EQ(unpremultiply(64, 128), 128);
  EXPECT_EQ(unpremultiply(0, 0), 0);
  EXPECT_EQ(unpremultiply(200, 100), 255);  // never above 255
}

TEST(PieceImages, MonoSetUsesOneSvgPerKindForBothColours) {
  testing::TempDir dir;
  const fs::path set = dir / "piece" / "mono";
  fs::create_directories(set);
  write_text(set / "K.svg", kHalfRedSvg);
  write_text(set / "wQ.svg", kHalfRedSvg);  // coloured names are not looked at in this set
  ASSERT_TRUE(testing::write_png((set / "N.png").string(), solid(2, 2, {1, 1, 1, 255}), 2, 2));  // only SVG counts
  FakeTextureFactory factory;
  const PieceTextures textures = load_piece_set(&factory, "mono", dir.path());
  EXPECT_EQ(textures.textures.size(), 2u);
  ASSERT_NE(factory.find("piece_mono_wK"), nullptr);
  ASSERT_NE(factory.find("piece_mono_bK"), nullptr);
  EXPECT_EQ(factory.find("piece_mono_wK")->image, factory.find("piece_mono_bK")->image);
  EXPECT_EQ(piece_texture(textures, Color::White, PieceKind::Queen), nullptr);
}

TEST(PieceImages, MissingSetsAndStrangeNamesGiveGlyphs) {
  testing::TempDir dir;
  fs::create_directories(dir / "piece" / "real");
  write_text(dir / "piece" / "real" / "bN.svg", kHalfRedSvg);
  write_text(dir / "wK.svg", kHalfRedSvg);  // outside the piece folder
  FakeTextureFactory factory;
  EXPECT_TRUE(load_piece_set(&factory, "nothing-here", dir.path()).textures.empty());
  EXPECT_TRUE(load_piece_set(&factory, "..", dir.path() / "piece" / "real").textures.empty());
  EXPECT_TRUE(load_piece_set(&factory, "../..", dir.path() / "piece" / "real").textures.empty());
  EXPECT_TRUE(load_piece_set(&factory, "", dir.path()).textures.empty());
  EXPECT_TRUE(factory.made.empty());
  // Without a window no texture is made at all.
  EXPECT_TRUE(load_piece_set(nullptr, "real", dir.path()).textures.empty());
  // The black knight's key is bN.
  const PieceTextures real = load_piece_set(&factory, "real", dir.path());
  EXPECT_EQ(real.textures.size(), 1u);
  EXPECT_TRUE(real.textures.contains("bN"));
  EXPECT_NE(piece_texture(real, Color::Black, PieceKind::Knight), nullptr);
  EXPECT_EQ(piece_texture(PieceTextures{}, Color::Black, PieceKind::Knight), nullptr);
  EXPECT_EQ(piece_key(Color::Black, PieceKind::Knight), "bN");
  EXPECT_EQ(piece_key(Color::White, PieceKind::Pawn), "wP");
}

TEST(PieceImages, WithoutAnAssetFolderTheWorkingFolderIsUsed) {
  EXPECT_EQ(piece_set_folder("standard", std::nullopt), fs::path("assets") / "piece" / "standard");
  EXPECT_EQ(piece_set_folder("standard", fs::path("/x")), fs::path("/x/piece/standard"));
}

// The sets offered in Options > Pieces: folders holding a piece file the
// loader reads, whatever else lies in the piece folder.
TEST(PieceImages, InstalledSetsAreTheFoldersHoldingAPiece) {
  morvex::testing::TempDir dir{"morvex-piece-sets"};
  const fs::path piece = dir / "piece";
  struct Folder {
    const char* name;
    const char* file;  // nothing: an empty folder
  };
  const Folder folders[] = {
      {"standard", "wK.svg"}, {"serif", "bP.png"},  {"webp", "wN.webp"},  {"mono", "K.svg"},
      {"mono2", "K.svg"},     {"empty", nullptr},   {"notes", "README.md"}, {"jpeg", "wK.jpg"},
  };
  for (const Folder& f : folders) {
    fs::create_directories(piece / f.name);
    if (f.file) write_text(piece / f.name / f.file, "x");
  }
  write_text(piece / "wK.svg", "a file beside the sets, not a set");
  EXPECT_EQ(installed_piece_sets(dir.path()), (std::vector<std::string>{"mono", "serif", "standard", "webp"}));
  EXPECT_TRUE(installed_piece_sets(dir / "nowhere").empty());
  // The sets the program installs are offered.
  const fs::path assets = fs::path(MORVEX_SOURCE_DIR) / "assets";
  if (fs::is_directory(assets / "piece" / "standard")) {
    const auto installed = installed_piece_sets(assets);
    for (const std::string& set : committed_sets())
      EXPECT_NE(std::ranges::find(installed, set), installed.end()) << set;
  }
}

// Names that could lead out of the piece folder name no set.
TEST(PieceImages, SetNamesArePlainFolderNames) {
  for (const char* name : {"standard", "my set", "a.b"}) EXPECT_TRUE(is_plain_set_name(name)) << name;
  using namespace std::string_view_literals;
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "a\\b"sv, "a\0b"sv})
    EXPECT_FALSE(is_plain_set_name(name)) << name;
}

TEST(PieceImages, TheInstalledDefaultSetHasAllTwelvePieces) {
  const fs::path assets = fs::path(MORVEX_SOURCE_DIR) / "assets";
  if (!fs::is_directory(assets / "piece" / "standard")) GTEST_SKIP() << "scripts/setup has not installed the pieces";
  FakeTextureFactory factory;
  const PieceTextures textures = load_piece_set(&factory, "standard", assets);
  EXPECT_EQ(textures.textures.size(), 12u);
  for (const auto& made : factory.made) {
    EXPECT_EQ(made.image.width, 128u) << made.name;
    // Drawn, not blank: some opaque pixel in the middle row.
    bool opaque = false;
    for (std::uint32_t x = 0; x < 128; ++x) opaque = opaque || pixel(made.image, x, 64)[3] == 255;
    EXPECT_TRUE(opaque) << made.name;
  }
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The committed sets, each a folder of assets-src/piece.
std::vector<std::string> committed_sets() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(MORVEX_SOURCE_DIR) / "assets-src" / "piece"))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PieceImages, TheInstalledSetsAreTheCommittedOnes) {
  const fs::path installed = fs::path(MORVEX_SOURCE_DIR) / "assets" / "piece";
  if (!fs::is_directory(installed / "standard")) GTEST_SKIP() << "scripts/setup has not installed the pieces";
  const fs::path committed = fs::path(MORVEX_SOURCE_DIR) / "assets-src" / "piece";
  for (const std::string& set : committed_sets()) {
    for (const auto& entry : fs::directory_iterator(committed / set)) {
      const fs::path copy = installed / set / entry.path().filename();
      EXPECT_EQ(file_bytes(copy), file_bytes(entry.path())) << copy << " differs from " << entry.path()
                                                            << ": run scripts/setup";
    }
  }
}

// What a drawn piece looks like in numbers: how many pixels it covers and
// how light those pixels are on average (0 black … 255 white).
struct PieceLook {
  std::size_t covered = 0;
  double lightness = 0;
};

PieceLook look_of(const RgbaImage& image) {
  PieceLook look;
  double sum = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    if (image.rgba[i + 3] < 128) continue;
    ++look.covered;
    sum += (image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2]) / 3.0;
  }
  if (look.covered > 0) look.lightness = sum / static_cast<double>(look.covered);
  return look;
}

TEST(PieceImages, EveryCommittedSetDrawsTwelvePiecesInTheirColours) {
  const std::vector<std::string> sets = committed_sets();
  EXPECT_NE(std::find(sets.begin(), sets.end(), "standard"), sets.end()) << "the default set is committed";
  const fs::path committed = fs::path(MORVEX_SOURCE_DIR) / "assets-src";
  for (const std::string& set : sets) {
    SCOPED_TRACE(set);
    FakeTextureFactory factory;
    const PieceTextures textures = load_piece_set(&factory, set, committed);
    ASSERT_EQ(textures.textures.size(), 12u);
    std::map<std::string, PieceLook> looks;
    for (const auto& made : factory.made) {
      ASSERT_EQ(made.image.width, 128u) << made.name;
      looks[made.name.substr(made.name.size() - 2)] = look_of(made.image);
    }
    constexpr std::size_t kSquare = 128 * 128;
    for (const char kind : {'K', 'Q', 'R', 'B', 'N', 'P'}) {
      const PieceLook white = looks[std::string{'w', kind}];
      const PieceLook black = looks[std::string{'b', kind}];
      SCOPED_TRACE(std::string(1, kind));
      // A piece covers a good part of its square but leaves its corners free.
      for (const PieceLook& look : {white, black}) {
        EXPECT_GT(look.covered, kSquare / 8);
        EXPECT_LT(look.covered, kSquare * 3 / 4);
      }
      // White pieces are white inside their dark outline, black pieces black
      // with light inner lines (the outlines are thick: a white piece is far
      // from all white).
      EXPECT_GT(white.lightness, 64.0);
      EXPECT_LT(black.lightness, 64.0);
      EXPECT_GT(white.lightness - black.lightness, 40.0);
      // Both colours of a kind have about the same shape and size.
      EXPECT_NEAR(static_cast<double>(white.covered), static_cast<double>(black.covered),
                  0.15 * static_cast<double>(white.covered));
    }
    // The six kinds look different from each other.
    std::set<std::size_t> coverages;
    for (const char kind : {'K', 'Q', 'R', 'B', 'N', 'P'}) coverages.insert(looks[std::string{'w', kind}].covered);
    EXPECT_EQ(coverages.size(), 6u);
  }
}

}  // namespace
}  // namespace morvex::app
