#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_settings.h"
#include "context/app_context.h"

namespace tilvo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << p;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) |
         b.at(at + 3);
}

bool is_png(const Bytes& b, std::size_t at = 0) {
  static const std::uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= at + 8 && std::equal(std::begin(sig), std::end(sig), b.begin() + at);
}

const fs::path kIcons = TILVO_ICON_DIR;

TEST(ShellConfig, Values) {
  const ShellConfig c = shell_config();
  EXPECT_EQ(c.product_name, "Tilvo-yq-korvane");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, build::kIdentifier);
  EXPECT_EQ(c.frontend_dist, "../dist-stub");
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.csp);
  EXPECT_FALSE(c.dev_csp);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_TRUE(c.with_global_page_api);
  EXPECT_TRUE(c.plugins.empty());
  const std::vector<std::string> names = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png",
                                          "icon.ico"};
  ASSERT_EQ(c.bundle_icons.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path p = c.bundle_icons[i];
    EXPECT_TRUE(p.is_absolute()) << p;
    EXPECT_EQ(p.filename(), names[i]);
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
  }
}

TEST(PackageIdentity, Values) {
  const auto id = package_identity();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->name, shell_config().product_name);
  EXPECT_EQ(id->version, (fw::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(id->authors, "Tilvo");
  EXPECT_EQ(id->description, "Tilvo desktop standalone \xE2\x80\x94 yq-korvane");
  EXPECT_EQ(id->package_name, "tilvo_yq_korvane");
}

TEST(EmbeddedAssets, OnlyTheIndexPage) {
  const EmbeddedAssetTable assets;
  const Bytes page = read_file(fs::path(TILVO_SOURCE_DIR) / "dist-stub/index.html");
  const auto got = assets.get("/index.html");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, page);
  EXPECT_EQ(assets.get("/index.html"), got);  // each lookup decompresses afresh
  const std::string text(got->begin(), got->end());
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(text.find("<html><body></body></html>"), std::string::npos);

  for (const char* path : {"/", "", "index.html", "/index.htm", "/INDEX.html", "/index.html/",
                           "/index.html?x", "//index.html", "/assets/app.js"}) {
    EXPECT_FALSE(assets.get(path)) << path;
  }

  const auto all = assets.iter();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "/index.html");
  // What is stored is the compressed form, not the page itself.
  EXPECT_NE(Bytes(all[0].second.begin(), all[0].second.end()), page);
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
  EXPECT_TRUE(assets.csp_hashes("/").empty());
}

TEST(WindowIcon, SixteenSquareRgba) {
  const fw::Icon icon = default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  const auto px = [&](int x, int y) { return &icon.rgba[(y * 16 + x) * 4]; };
  // Softened corners: partly transparent, not opaque and not gone.
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    EXPECT_GT(px(x, y)[3], 0) << x << "," << y;
    EXPECT_LT(px(x, y)[3], 255) << x << "," << y;
  }
  // A vertical teal-green gradient: light at the top, dark at the bottom, opaque in between.
  const auto* top = px(2, 1);
  const auto* bottom = px(2, 14);
  EXPECT_EQ(top[3], 255);
  EXPECT_EQ(bottom[3], 255);
  EXPECT_GT(top[1], top[0]);          // green over red
  EXPECT_GT(top[1], bottom[1] + 60);  // darker downwards
  // The white pin under the head's green dot.
  const auto* stem = px(8, 10);
  EXPECT_GT(stem[0], 200);
  EXPECT_GT(stem[2], 200);
}

struct IcoEntry {
  std::uint32_t size, bits, length, offset;
};

std::vector<IcoEntry> ico_entries(const Bytes& ico) {
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);  // an icon, not a cursor
  std::vector<IcoEntry> out;
  for (std::uint32_t i = 0; i < le(ico, 4, 2); ++i) {
    const std::size_t at = 6 + 16 * i;
    const std::uint32_t w = ico.at(at), h = ico.at(at + 1);
    EXPECT_EQ(w, h);
    out.push_back({w == 0 ? 256 : w, le(ico, at + 6, 2), le(ico, at + 8, 4), le(ico, at + 12, 4)});
  }
  return out;
}

TEST(IconFile, SevenImagesInOrder) {
  const Bytes ico = read_file(kIcons / "icon.ico");
  const auto entries = ico_entries(ico);
  ASSERT_EQ(entries.size(), 7u);
  const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
  std::size_t end_of_previous = 6 + 16 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    EXPECT_EQ(e.size, sizes[i]);
    EXPECT_EQ(e.bits, 32u);
    EXPECT_GE(e.offset, end_of_previous);
    ASSERT_LE(std::size_t{e.offset} + e.length, ico.size());
    end_of_previous = e.offset + e.length;
    if (e.size == 256) {
      ASSERT_TRUE(is_png(ico, e.offset));
      EXPECT_EQ(be32(ico, e.offset + 16), 256u);  // IHDR width
      EXPECT_EQ(be32(ico, e.offset + 20), 256u);
    } else {
      EXPECT_FALSE(is_png(ico, e.offset)) << e.size;
      EXPECT_EQ(le(ico, e.offset, 4), 40u);  // bitmap info header
      EXPECT_EQ(le(ico, e.offset + 4, 4), e.size);
      EXPECT_EQ(le(ico, e.offset + 8, 4), 2 * e.size);  // colour rows plus mask rows
      EXPECT_EQ(le(ico, e.offset + 14, 2), 32u);
      const std::size_t mask_row = ((e.size + 31) / 32) * 4;
      EXPECT_EQ(e.length, 40 + e.size * e.size * 4 + mask_row * e.size);
    }
  }
}

TEST(IconFile, FirstImageIsTheWindowIcon) {
  const Bytes ico = read_file(kIcons / "icon.ico");
  const auto first = ico_entries(ico).at(0);
  ASSERT_EQ(first.size, 16u);
  Bytes rgba(16 * 16 * 4);
  const std::size_t pixels = first.offset + 40;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const std::size_t from = pixels + ((15 - y) * 16 + x) * 4;  // bottom-up BGRA
      const std::size_t to = (y * 16 + x) * 4;
      rgba[to] = ico.at(from + 2);
      rgba[to + 1] = ico.at(from + 1);
      rgba[to + 2] = ico.at(from);
      rgba[to + 3] = ico.at(from + 3);
    }
  }
  EXPECT_EQ(rgba, default_window_icon().rgba);
}

TEST(IconFile, PngSizes) {
  struct Case {
    const char* name;
    std::uint32_t size;
  };
  for (const auto& c : {Case{"32x32.png", 32}, Case{"128x128.png", 128},
                        Case{"128x128@2x.png", 256}, Case{"icon.png", 512}}) {
    const Bytes png = read_file(kIcons / c.name);
    ASSERT_TRUE(is_png(png)) << c.name;
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), c.size) << c.name;
    EXPECT_EQ(be32(png, 20), c.size) << c.name;
    EXPECT_EQ(png.at(24), 8) << c.name;  // 8 bits a channel
    EXPECT_EQ(png.at(25), 6) << c.name;  // RGBA
  }
}

TEST(AppContext, Assembled) {
  const fw::AppContext c = build_app_context();
  EXPECT_EQ(c.config, shell_config());
  EXPECT_EQ(c.package_info, *package_identity());
  EXPECT_EQ(c.default_window_icon, default_window_icon());
  ASSERT_TRUE(c.assets);
  EXPECT_TRUE(c.assets->get("/index.html"));
  EXPECT_TRUE(c.authority.has_app_manifest);
  EXPECT_EQ(c.authority.manifests.size(), 11u);
  EXPECT_EQ(c.authority.grants.allowed.size(), 112u);
  EXPECT_TRUE(c.authority.grants.denied.empty());
  // The framework adds its own page API; the context brings no extra script.
  EXPECT_TRUE(c.page_api_scripts.empty());
}

TEST(AppContext, TwoBuildsAreEqual) {
  const fw::AppContext a = build_app_context();
  const fw::AppContext b = build_app_context(EmbeddedAssetTable{});
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.package_info, b.package_info);
  EXPECT_EQ(a.default_window_icon, b.default_window_icon);
  EXPECT_EQ(a.authority, b.authority);
  EXPECT_EQ(a.page_api_scripts, b.page_api_scripts);
  ASSERT_TRUE(a.assets && b.assets);
  const auto ia = a.assets->iter(), ib = b.assets->iter();
  ASSERT_EQ(ia.size(), ib.size());
  for (std::size_t i = 0; i < ia.size(); ++i) {
    EXPECT_EQ(ia[i].first, ib[i].first);
    EXPECT_TRUE(std::ranges::equal(ia[i].second, ib[i].second));
  }
}

}  // namespace
}  // namespace tilvo
