// The splash picture's way into BITMAP 1 (see brand_image.h).
#include "tools/tarvex/pe/brand_image.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/pe/picture_libraries.h"

namespace {

// Converts the bytes of a PNG or BMP into an 8-bit bitmap resource of the splash's fixed size.
// SplashResource runs the chain: decoding to RGB on a white ground, scaling, reduction to a
// palette of at most 256 colours, and layout as a bitmap. The first three steps each fetch the
// shared table of library functions and return its error if it cannot be had; the layout needs no
// library. The helpers at the top compare what a file's headers promise with the bytes it has,
// before its pixels are decoded.
bool StartsWith(const std::vector<uint8_t>& file, const char* magic, size_t length) {
    return file.size() >= length && std::memcmp(file.data(), magic, length) == 0;
}

// The bytes an uncompressed BMP's header says its file holds: up to the pixels, then the rows,
// each padded to 4 bytes. 0 for what the header does not fix (compressed rows), which the
// decoder judges itself.
uint64_t BmpDataEnd(const std::vector<uint8_t>& f) {
    constexpr size_t PixelsOffset = 10, InfoSize = 14;
    // 18 bytes are enough to read the info header's size at offset 14. A shorter file gives 0,
    // which the caller's comparison with the file size lets through to the decoder.
    if (f.size() < InfoSize + 4) return 0;
    uint32_t info = Get32(&f[InfoSize]);
    uint64_t width, height, bits;
    if (info == 12) {  // BITMAPCOREHEADER: 16-bit sizes, never compressed
        if (f.size() < 26) return 0;
        width = Get16(&f[18]);
        height = Get16(&f[20]);
        bits = Get16(&f[24]);
    } else {
        // The compression field ends at byte 34, so this one test covers all the reads in this
        // branch.
        if (f.size() < 34) return 0;
        uint32_t compression = Get32(&f[30]);
        if (compression != 0 && compression != 3 && compression != 6) return 0;  // BI_RGB, BI_BITFIELDS, alpha too
        width = Get32(&f[18]);
        int32_t rows = int32_t(Get32(&f[22]));  // negative: top-down rows
        // The sign is changed in 64 bits because the lowest 32-bit value, -2147483648, has no
        // positive counterpart in 32 bits.
        height = rows < 0 ? uint64_t(-int64_t(rows)) : uint64_t(rows);
        bits = Get16(&f[28]);
    }
    // Bits per row are rounded up to whole 32-bit units. A 24-bit picture 3 pixels wide has 72
    // bits a row: (72 + 31) / 32 = 3 units, 12 bytes. With 2 rows and pixels at offset 54, the
    // data ends at 78.
    return Get32(&f[PixelsOffset]) + (width * bits + 31) / 32 * 4 * height;
}

// Whether a PNG's chunks (a length, a type, the data, a CRC each) run whole up to its end chunk:
// the decoder would take the pixels of a file cut short for zeros.
bool PngChunksWhole(const std::vector<uint8_t>& f) {
    constexpr size_t Signature = 8, ChunkFrame = 12;  // length, type and CRC around the data
    bool hasData = false;
    // The caller has matched the 8-byte signature, so the file is at least that long and the
    // unsigned subtraction cannot wrap at the start. The length test below keeps `at` within the
    // file on later rounds.
    for (size_t at = Signature; f.size() - at >= ChunkFrame;) {
        // PNG stores its numbers with the highest byte first, so the little-endian Get32 does not
        // fit here.
        uint32_t length = uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
        // The length is compared with what remains instead of being added to the position, so a
        // huge value cannot wrap. With 67 bytes left, at most 55 may be data.
        if (length > f.size() - at - ChunkFrame) return false;
        if (std::memcmp(&f[at + 4], "IDAT", 4) == 0) hasData = true;
        // An end chunk with no IDAT before it fails too, as there would be no pixels. Bytes after
        // the end chunk are not looked at, and the CRCs are not compared.
        if (std::memcmp(&f[at + 4], "IEND", 4) == 0) return hasData;
        at += ChunkFrame + length;
    }
    return false;
}

}  // namespace

// The result is packed RGB, rows from the top, with no alpha. `what` opens the messages about the
// picture, while a failure to load the libraries is passed on unchanged.
Expected<RgbImage> DecodePicture(const std::vector<uint8_t>& file, const std::string& what) {
    int w = 0, h = 0, channels = 0;
    // The library calls below take the length as an int, so a larger file could not be described
    // to them.
    if (file.size() > size_t(INT32_MAX)) return ToolError{ErrorKind::BadBrand, what + ": the file is too large"};
    // The header is judged before a pixel is decoded: a few bytes may claim any size.
    bool png = StartsWith(file, "\x89PNG\r\n\x1a\n", 8), bmp = StartsWith(file, "BM", 2);
    if (!png && !bmp) return ToolError{ErrorKind::BadBrand, what + ": not a PNG or BMP picture"};
    Expected<const PictureLibraries*> libraries = PictureLibrariesLoaded();
    if (!libraries) return libraries.Error();
    const PictureLibraries& lib = **libraries;
    if (!lib.info(file.data(), int(file.size()), &w, &h, &channels))
        return ToolError{ErrorKind::BadBrand, what + ": not a PNG or BMP picture that can be read (" +
                                                  std::string(lib.failureReason() ? lib.failureReason() : "unknown") + ")"};
    w = std::abs(w);  // a BMP's height is negative for rows stored top down
    h = std::abs(h);
    if (w > SplashPictureSideLimit || h > SplashPictureSideLimit)
        return ToolError{ErrorKind::BadBrand, what + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                                  " pixels; at most " + std::to_string(SplashPictureSideLimit) + " x " +
                                                  std::to_string(SplashPictureSideLimit) + " are taken"};
    if (w == 0 || h == 0)
        return ToolError{ErrorKind::BadBrand, what + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                                  " pixels: it has no pixel to show"};
    if (png && !PngChunksWhole(file))
        return ToolError{ErrorKind::BadBrand, what + ": not a PNG or BMP picture that can be read (its data ends "
                                                  "early: a chunk runs past the file's end, or there is no end chunk)"};
    // Only a shortage is an error: extra bytes after the pixels pass, and so does the 0 that
    // BmpDataEnd gives for rows whose size it cannot tell.
    if (bmp && BmpDataEnd(file) > file.size())
        return ToolError{ErrorKind::BadBrand, what + ": not a PNG or BMP picture that can be read (its data ends "
                                                  "early: its header asks for " +
                                                  std::to_string(BmpDataEnd(file)) + " bytes, the file has " +
                                                  std::to_string(file.size()) + ")"};
    // The 4 asks for RGBA whatever the file holds, so the loop below can count on four bytes a
    // pixel. The pointer gives the pixels back to the library's own free function on every way
    // out.
    std::unique_ptr<uint8_t, void (*)(void*)> rgba(
        lib.load(file.data(), int(file.size()), &w, &h, &channels, 4), lib.imageFree);
    if (!rgba)
        return ToolError{ErrorKind::BadBrand, what + ": not a PNG or BMP picture that can be read (" +
                                                  std::string(lib.failureReason() ? lib.failureReason() : "unknown") + ")"};
    RgbImage out;
    out.width = w;
    out.height = h;
    out.rgb.resize(size_t(w) * size_t(h) * 3);
    const uint8_t* p = rgba.get();
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        uint32_t a = p[4 * i + 3];
        // Blends the pixel onto white by its alpha; the 127 rounds to the nearest value. A channel
        // of 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177. Alpha 0 gives 255 and alpha
        // 255 leaves the channel as it was.
        for (int c = 0; c < 3; ++c) out.rgb[3 * i + c] = uint8_t((p[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
    return out;
}

// The picture is stretched to exactly the size asked for; its proportions are not kept.
Expected<RgbImage> ScalePicture(const RgbImage& picture, int width, int height) {
    Expected<const PictureLibraries*> libraries = PictureLibrariesLoaded();
    if (!libraries) return libraries.Error();
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    // A picture that already has the size is copied, so no resampling touches its pixels.
    if (picture.width == width && picture.height == height) {
        out.rgb = picture.rgb;
        return out;
    }
    (*libraries)->resize(picture.rgb.data(), picture.width, picture.height, 0, out.rgb.data(), width, height, 0, 3,
                            STBIR_ALPHA_CHANNEL_NONE, 0);
    return out;
}

// Gives one palette index per pixel, rows from the top without padding, and the palette as RGB
// triples. The palette may hold fewer than 256 colours.
Expected<PalettedImage> QuantisePicture(const RgbImage& picture) {
    Expected<const PictureLibraries*> libraries = PictureLibrariesLoaded();
    if (!libraries) return libraries.Error();
    const PictureLibraries& lib = **libraries;
    // libimagequant shares its work out among OpenMP threads, and its palette then depends on
    // how many there are; one thread gives the same bitmap on every machine.
    if (lib.setThreads) lib.setThreads(1);
    size_t n = size_t(picture.width) * size_t(picture.height);
    // The quantiser takes RGBA, so each pixel gets full opacity. The image created below refers to
    // this buffer, which therefore has to outlive it; being declared first, it is released last.
    std::vector<uint8_t> rgba(n * 4);
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) rgba[4 * i + c] = picture.rgb[3 * i + c];
        rgba[4 * i + 3] = 255;
    }
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(lib.attrCreate(), lib.attrDestroy);
    if (!attr) return ToolError{ErrorKind::Internal, "internal error: the colour quantiser cannot start"};
    lib.setMaxColors(attr.get(), 256);
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        lib.imageCreate(attr.get(), rgba.data(), picture.width, picture.height, 0), lib.imageDestroy);
    liq_result* raw = nullptr;
    if (!image || lib.quantize(image.get(), attr.get(), &raw) != LIQ_OK)
        return ToolError{ErrorKind::Internal, "internal error: the splash picture cannot be reduced to 256 colours"};
    // Wrapped only after success, when `raw` has been set. Release runs in reverse order: result,
    // image, then attributes.
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, lib.resultDestroy);
    // Dithering takes effect during remapping, so it has to be set before the pixels are written.
    lib.setDithering(result.get(), 1.0f);
    PalettedImage out;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels.resize(n);
    if (lib.writeRemapped(result.get(), image.get(), out.pixels.data(), n) != LIQ_OK)
        return ToolError{ErrorKind::Internal, "internal error: the splash picture cannot be remapped"};
    // Read after the remapping, because libimagequant may still refine the palette during it. The
    // palette belongs to the result, so its entries are copied out before that is released.
    const liq_palette* palette = lib.getPalette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        out.palette.push_back(palette->entries[i].r);
        out.palette.push_back(palette->entries[i].g);
        out.palette.push_back(palette->entries[i].b);
    }
    return out;
}

// A bitmap resource starts at the info header, without the 14-byte header of a BMP file. The size
// is 40 + 1024 + stride * height: an image 5 wide and 3 high has a stride of 8 and takes 1088
// bytes.
std::vector<uint8_t> BitmapResource(const PalettedImage& image) {
    uint32_t stride = (uint32_t(image.width) + 3) / 4 * 4;
    std::vector<uint8_t> b;
    Put32(b, 40);  // BITMAPINFOHEADER
    Put32(b, uint32_t(image.width));
    Put32(b, uint32_t(image.height));  // positive: bottom-up rows
    Put16(b, 1);                       // planes
    Put16(b, 8);                       // bits per pixel
    Put32(b, 0);                       // BI_RGB: no compression
    Put32(b, stride * uint32_t(image.height));
    Put32(b, 2835);  // 72 dots per inch, as the project's own splash
    Put32(b, 2835);
    Put32(b, 256);  // colours used and important: the whole palette
    Put32(b, 256);
    for (size_t i = 0; i < 256; ++i) {
        // The header promises 256 colours, so a shorter palette is filled up with black; otherwise
        // the pixels would start too early. With 200 colours (600 bytes), entry 199 ends at index
        // 599 and is taken, and entry 200 is zeros. Entries are stored as blue, green, red and a
        // zero byte.
        bool has = 3 * i + 2 < image.palette.size();
        b.push_back(has ? image.palette[3 * i + 2] : 0);
        b.push_back(has ? image.palette[3 * i + 1] : 0);
        b.push_back(has ? image.palette[3 * i] : 0);
        b.push_back(0);
    }
    // The image's rows run from the top, while a positive height means the bottom row comes first,
    // so they are copied in reverse. Each is padded with 0 to 3 bytes to reach the stride.
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * size_t(image.width);
        b.insert(b.end(), row, row + image.width);
        b.resize(b.size() + (stride - uint32_t(image.width)), 0);
    }
    return b;
}

// Scaling comes before the reduction to a palette because resampling blends colours, and palette
// indices cannot be blended. The palette is then also chosen for the pixels that are really shown.
Expected<std::vector<uint8_t>> SplashResource(const std::vector<uint8_t>& file, const std::string& what) {
    Expected<RgbImage> picture = DecodePicture(file, what);
    if (!picture) return picture.Error();
    Expected<RgbImage> scaled = ScalePicture(*picture, SplashWidth, SplashHeight);
    if (!scaled) return scaled.Error();
    Expected<PalettedImage> paletted = QuantisePicture(*scaled);
    if (!paletted) return paletted.Error();
    return BitmapResource(*paletted);
}
