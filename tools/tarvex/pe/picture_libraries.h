// The libraries that read, scale and reduce the brand's pictures (stb_image, libimagequant and
// what they bring: the OpenMP runtime, libm), loaded when a picture is first converted rather
// than when the tool starts, so that a build without a splash picture maps none of them.
#pragma once
#include <libimagequant.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <string>

#include "tools/tarvex/common/error.h"

// The functions brand_image.cpp calls, each from its library.
struct PictureLibraries {
    decltype(&stbi_info_from_memory) info;
    decltype(&stbi_load_from_memory) load;
    decltype(&stbi_image_free) imageFree;
    decltype(&stbi_failure_reason) failureReason;
    decltype(&stbir_resize_uint8_srgb) resize;
    decltype(&liq_attr_create) attrCreate;
    decltype(&liq_attr_destroy) attrDestroy;
    decltype(&liq_set_max_colors) setMaxColors;
    decltype(&liq_image_create_rgba) imageCreate;
    decltype(&liq_image_destroy) imageDestroy;
    decltype(&liq_image_quantize) quantize;
    decltype(&liq_result_destroy) resultDestroy;
    decltype(&liq_set_dithering_level) setDithering;
    decltype(&liq_write_remapped_image) writeRemapped;
    decltype(&liq_get_palette) getPalette;
    void (*setThreads)(int);  // the OpenMP runtime's omp_set_num_threads, or nullptr without one
};

// The file names the libraries are loaded by (their sonames; scripts/make-deb declares their
// packages).
constexpr const char* StbLibraryFile = "libstb.so.0";
constexpr const char* QuantiserLibraryFile = "libimagequant.so.0";

// The libraries' functions, loaded on the first call and kept to the end (later calls give the
// same); BadBrand naming the library or function missing, and why, when one cannot be loaded.
Expected<const PictureLibraries*> PictureLibrariesLoaded();

// The functions from the libraries of the given file names, loaded anew (what
// PictureLibrariesLoaded does once with StbLibraryFile and QuantiserLibraryFile).
Expected<PictureLibraries> LoadPictureLibraries(const char* stbFile, const char* quantiserFile);
