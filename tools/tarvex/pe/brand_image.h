// The vendor's splash picture made into the setup program's BITMAP 1: decoded (PNG or BMP),
// scaled to exactly SplashWidth x SplashHeight and reduced to a 256-colour palette with
// dithering, then stored as a bottom-up 8-bit device-independent bitmap without compression.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"  // SplashWidth, SplashHeight
#include "tools/tarvex/common/error.h"

// Pixels as rows of bytes, top row first: 3 bytes (R, G, B) per pixel.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The largest picture taken for the splash, in pixels a side: sixteen times the splash
// window's width, and at most 64 MiB of pixels to decode.
constexpr int SplashPictureSideLimit = 4096;

// Decodes a PNG or BMP file (any bit depth the decoder knows); a transparent pixel is laid over
// white, the splash window's background. BadBrand naming what for a file that is neither, for
// a picture wider or higher than SplashPictureSideLimit (judged from its header, before the
// pixels are decoded) and for one whose data ends before its header says.
Expected<RgbImage> DecodePicture(const std::vector<uint8_t>& file, const std::string& what);

// The picture scaled to width x height (in linear light, so that edges keep their brightness).
// Each of these three loads the picture libraries when first called (picture_libraries.h) and
// gives their BadBrand when they cannot be loaded.
Expected<RgbImage> ScalePicture(const RgbImage& picture, int width, int height);

// A picture in at most 256 colours: one palette index a pixel, top row first.
struct PalettedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> palette;  // 3 bytes (R, G, B) a colour, at most 256 colours
    std::vector<uint8_t> pixels;
};

// The best palette for the picture and the picture remapped to it with dithering.
Expected<PalettedImage> QuantisePicture(const RgbImage& picture);

// The resource form of a bitmap (BITMAPINFOHEADER, the 256 palette entries, the rows bottom
// up, each padded to 4 bytes), as a BITMAP resource holds it.
std::vector<uint8_t> BitmapResource(const PalettedImage& image);

// All of it: the file's bytes to the BITMAP 1 resource of the splash.
Expected<std::vector<uint8_t>> SplashResource(const std::vector<uint8_t>& file, const std::string& what);
