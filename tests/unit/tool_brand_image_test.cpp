// The splash picture's way into BITMAP 1: decoding PNG and BMP, transparency over white,
// scaling to the splash window's size, the 256-colour palette with dithering, and the bitmap
// resource's form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/bytes.h"
#include "tools/tarvex/pe/brand_image.h"
#include "tools/tarvex/pe/picture_libraries.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = fs::path(TARVEX_SOURCE_DIR) / "tests" / "unit" / "fixtures";

Bytes ReadFixture(const char* name) {
    std::ifstream in(Fixtures / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// The fixtures' ramp (make_brand_fixtures.py): red grows to the right, green downwards.
struct DecodeCase {
    const char* file;
    int width, height;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheSizeAndTheRamp) {
    const DecodeCase& c = GetParam();
    Expected<RgbImage> p = DecodePicture(ReadFixture(c.file), c.file);
    ASSERT_TRUE(p) << p.Error().text;
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    ASSERT_EQ(p->rgb.size(), size_t(c.width) * size_t(c.height) * 3);
    size_t last = (size_t(c.height) * size_t(c.width) - 1) * 3;  // bottom right: full red and green
    EXPECT_EQ(p->rgb[last], 255);
    EXPECT_EQ(p->rgb[last + 1], 255);
    EXPECT_EQ(p->rgb[last + 2], 128);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeTest,
                         ::testing::Values(DecodeCase{"brand_splash.png", 160, 70}, DecodeCase{"brand_splash.bmp", 61, 27}));

TEST(DecodePicture, LaysTransparentPixelsOverWhite) {
    Expected<RgbImage> p = DecodePicture(ReadFixture("brand_splash.png"), "png");
    ASSERT_TRUE(p);
    for (size_t at : {size_t(0), size_t(19 * 3), size_t((19 * 160 + 19) * 3)})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p->rgb[at + c], 255) << at;
    EXPECT_NE(p->rgb[(20 * 160 + 20) * 3 + 2], 255);  // just outside the corner: the ramp's blue
}

TEST(DecodePicture, RefusesWhatIsNoPicture) {
    Bytes png = ReadFixture("brand_splash.png");
    for (const Bytes& b : {Bytes{}, Raw("GIF89a not a picture at all"), Bytes(png.begin(), png.begin() + 60)}) {
        Expected<RgbImage> p = DecodePicture(b, "art/x.png");
        ASSERT_FALSE(p);
        EXPECT_EQ(p.Error().kind, ErrorKind::BadBrand);
        EXPECT_EQ(p.Error().text.rfind("art/x.png: not a PNG or BMP picture", 0), 0u) << p.Error().text;
    }
}

// A BMP of 24 bits a pixel: the file and info headers, then pixelBytes of rows (header and
// pixels disagree when pixelBytes is not what the size needs).
Bytes Bmp(int32_t width, int32_t height, size_t pixelBytes) {
    auto u16 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
    return Join({Raw("BM"), U32(uint32_t(54 + pixelBytes)), U32(0), U32(54), U32(40), U32(uint32_t(width)),
                 U32(uint32_t(height)), u16(1), u16(24), U32(0), U32(0), U32(2835), U32(2835), U32(0), U32(0),
                 Bytes(pixelBytes, 0x80)});
}

// A PNG's signature and header chunk (the CRC is not what the decoder's header test reads).
Bytes PngHeader(uint32_t width, uint32_t height) {
    auto be = [](uint32_t v) { return Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    return Join({Raw("\x89PNG\r\n\x1a\n"), be(13), Raw("IHDR"), be(width), be(height), Bytes{8, 2, 0, 0, 0}, be(0)});
}

TEST(DecodePicture, JudgesTheHeaderBeforeThePixels) {
    Bytes png = ReadFixture("brand_splash.png");
    struct Case {
        Bytes file;
        std::string message;  // "" when the picture decodes
    };
    for (const Case& c : {Case{Bmp(16000, 16000, 0), "the picture is 16000 x 16000 pixels; at most 4096 x 4096 are taken"},
                          Case{PngHeader(16000, 16000), "the picture is 16000 x 16000 pixels"},
                          Case{Bmp(4097, 1, 4097 * 3 + 1), "the picture is 4097 x 1 pixels"},
                          Case{Bmp(1, -4097, 4 * 4097), "the picture is 1 x 4097 pixels"},
                          Case{Bmp(0, 27, 0), "the picture is 0 x 27 pixels: it has no pixel to show"},
                          Case{Bmp(5, 0, 0), "the picture is 5 x 0 pixels: it has no pixel to show"},
                          Case{Bmp(4096, 1, 4096 * 3), ""},
                          Case{Bmp(1, -3, 12), ""},  // top-down rows
                          Case{Bmp(100, 100, 0), "not a PNG or BMP picture that can be read (its data ends early: its header asks for 30054 bytes"},
                          Case{Bmp(100, 100, 100 * 300 - 1), "not a PNG or BMP picture that can be read (its data ends early"},
                          Case{Bytes(png.begin(), png.end() - 40), "not a PNG or BMP picture that can be read (its data ends early: a chunk runs past"},
                          Case{Bytes(png.begin(), png.end() - 12), "not a PNG or BMP picture that can be read (its data ends early"},  // no end chunk
                          Case{Join({PngHeader(2, 2), Raw("\0\0\0\0IEND\xAE\x42\x60\x82")}), "not a PNG or BMP picture that can be read (its data ends early"}}) {
        Expected<RgbImage> p = DecodePicture(c.file, "art/x");
        if (c.message.empty()) {
            EXPECT_TRUE(p) << p.Error().text;
            continue;
        }
        ASSERT_FALSE(p) << c.message;
        EXPECT_EQ(p.Error().kind, ErrorKind::BadBrand);
        EXPECT_EQ(p.Error().text.rfind("art/x: " + c.message, 0), 0u) << p.Error().text;
    }
}

TEST(ScalePicture, GivesExactlyTheSplashSizeAndKeepsTheRamp) {
    Expected<RgbImage> p = DecodePicture(ReadFixture("brand_splash.png"), "png");
    ASSERT_TRUE(p);
    Expected<RgbImage> scaled = ScalePicture(*p, SplashWidth, SplashHeight);
    ASSERT_TRUE(scaled);
    const RgbImage& s = *scaled;
    EXPECT_EQ(s.width, 243);
    EXPECT_EQ(s.height, 106);
    ASSERT_EQ(s.rgb.size(), size_t(243 * 106 * 3));
    // Middle of the picture: half red, half green, as in the source.
    size_t mid = (size_t(53) * 243 + 121) * 3;
    EXPECT_NEAR(s.rgb[mid], 127, 4);
    EXPECT_NEAR(s.rgb[mid + 1], 128, 4);
    EXPECT_NEAR(s.rgb[mid + 2], 128, 2);
}

TEST(QuantisePicture, KeepsThePictureInAtMost256Colours) {
    Expected<RgbImage> p = DecodePicture(ReadFixture("brand_splash.png"), "png");
    ASSERT_TRUE(p);
    Expected<RgbImage> scaled = ScalePicture(*p, SplashWidth, SplashHeight);
    ASSERT_TRUE(scaled);
    const RgbImage& s = *scaled;
    Expected<PalettedImage> q = QuantisePicture(s);
    ASSERT_TRUE(q) << q.Error().text;
    EXPECT_EQ(q->width, 243);
    EXPECT_EQ(q->height, 106);
    ASSERT_EQ(q->pixels.size(), size_t(243 * 106));
    ASSERT_GT(q->palette.size(), 3u * 16);  // a ramp of thousands of colours needs many
    ASSERT_LE(q->palette.size(), 3u * 256);
    size_t colours = q->palette.size() / 3;
    double error = 0;
    for (size_t i = 0; i < q->pixels.size(); ++i) {
        ASSERT_LT(q->pixels[i], colours);
        for (int c = 0; c < 3; ++c) error += std::abs(int(q->palette[3 * q->pixels[i] + c]) - int(s.rgb[3 * i + c]));
    }
    EXPECT_LT(error / double(s.rgb.size()), 4.0);  // mean error per channel, out of 255
    // The same picture gives the same bitmap every time.
    Expected<PalettedImage> again = QuantisePicture(s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, q->pixels);
    EXPECT_EQ(again->palette, q->palette);
}

TEST(SplashResource, IsAnUncompressed8BitBitmapOfTheSplashSize) {
    Expected<Bytes> b = SplashResource(ReadFixture("brand_splash.bmp"), "bmp");
    ASSERT_TRUE(b) << b.Error().text;
    const uint32_t stride = 244;
    ASSERT_EQ(b->size(), 40 + 256 * 4 + stride * 106);
    EXPECT_EQ(Le32(*b, 0), 40u);   // BITMAPINFOHEADER
    EXPECT_EQ(Le32(*b, 4), 243u);  // width
    EXPECT_EQ(Le32(*b, 8), 106u);  // height, positive: bottom-up
    EXPECT_EQ((*b)[12] | (*b)[13] << 8, 1);   // planes
    EXPECT_EQ((*b)[14] | (*b)[15] << 8, 8);   // bits per pixel
    EXPECT_EQ(Le32(*b, 16), 0u);              // BI_RGB
    EXPECT_EQ(Le32(*b, 20), stride * 106);
    EXPECT_EQ(Le32(*b, 32), 256u);            // colours used
    // The bottom row comes first: its right end is the ramp's full red and green.
    const size_t pixels = 40 + 1024;
    uint8_t index = (*b)[pixels + 242];
    const uint8_t* quad = &(*b)[40 + 4 * index];
    EXPECT_NEAR(quad[2], 255, 12);  // red (the palette is blue, green, red, 0)
    EXPECT_NEAR(quad[1], 255, 12);
    EXPECT_EQ(quad[3], 0);
    EXPECT_EQ((*b)[pixels + 243], 0);  // the row's padding
}

}  // namespace

// The picture libraries are loaded when first needed: the installed ones give every function;
// a library that is missing, or one that lacks a function, is refused with a message that
// names it, and nothing is called.
TEST(PictureLibraries, LoadsTheInstalledOnesAndNamesWhatIsMissing) {
    Expected<PictureLibraries> installed = LoadPictureLibraries(StbLibraryFile, QuantiserLibraryFile);
    ASSERT_TRUE(installed) << installed.Error().text;
    EXPECT_TRUE(installed->info && installed->resize && installed->quantize && installed->getPalette);
    const struct Case {
        const char* stb;
        const char* quantiser;
        const char* named;  // in the message
    } cases[] = {
        {"libtarvex-absent-stb.so.0", QuantiserLibraryFile, "libtarvex-absent-stb.so.0"},
        {StbLibraryFile, "libtarvex-absent-quantiser.so.0", "libtarvex-absent-quantiser.so.0"},
        {"libc.so.6", QuantiserLibraryFile, "libc.so.6's stbi_info_from_memory"},      // no such function
        {StbLibraryFile, StbLibraryFile, "libstb.so.0's liq_attr_create"},
    };
    for (const Case& c : cases) {
        Expected<PictureLibraries> loaded = LoadPictureLibraries(c.stb, c.quantiser);
        ASSERT_FALSE(loaded) << c.named;
        EXPECT_EQ(loaded.Error().kind, ErrorKind::BadBrand);
        EXPECT_NE(loaded.Error().text.find(c.named), std::string::npos) << loaded.Error().text;
    }
}
