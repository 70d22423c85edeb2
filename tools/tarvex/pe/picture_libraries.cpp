// The picture libraries loaded when first needed (see picture_libraries.h).
#include "tools/tarvex/pe/picture_libraries.h"

#include <dlfcn.h>

namespace {

// Why the last dlopen or dlsym failed, as the loader tells it.
std::string LoaderReason() {
    const char* reason = dlerror();
    return reason ? reason : "no reason given";
}

ToolError Missing(const std::string& what) {
    return ToolError{ErrorKind::BadBrand, "the brand's pictures need " + what +
                                              ", which cannot be loaded; install it (Debian: libstb0 and libimagequant0)"};
}

// One loaded library's functions, taken by name; the first missing one is kept.
struct Library {
    void* handle;
    const char* file;
    std::string missing;

    template <class F>
    void Take(const char* name, F* fn) {
        *fn = reinterpret_cast<F>(dlsym(handle, name));
        if (!*fn && missing.empty()) missing = std::string(file) + "'s " + name + " (" + LoaderReason() + ")";
    }
};

}  // namespace

Expected<PictureLibraries> LoadPictureLibraries(const char* stbFile, const char* quantiserFile) {
    Library stb{dlopen(stbFile, RTLD_NOW | RTLD_LOCAL), stbFile, {}};
    if (!stb.handle) return Missing(std::string(stbFile) + " (" + LoaderReason() + ")");
    Library quantiser{dlopen(quantiserFile, RTLD_NOW | RTLD_LOCAL), quantiserFile, {}};
    if (!quantiser.handle) {
        ToolError error = Missing(std::string(quantiserFile) + " (" + LoaderReason() + ")");
        dlclose(stb.handle);
        return error;
    }
    PictureLibraries f{};
    stb.Take("stbi_info_from_memory", &f.info);
    stb.Take("stbi_load_from_memory", &f.load);
    stb.Take("stbi_image_free", &f.imageFree);
    stb.Take("stbi_failure_reason", &f.failureReason);
    stb.Take("stbir_resize_uint8_srgb", &f.resize);
    quantiser.Take("liq_attr_create", &f.attrCreate);
    quantiser.Take("liq_attr_destroy", &f.attrDestroy);
    quantiser.Take("liq_set_max_colors", &f.setMaxColors);
    quantiser.Take("liq_image_create_rgba", &f.imageCreate);
    quantiser.Take("liq_image_destroy", &f.imageDestroy);
    quantiser.Take("liq_image_quantize", &f.quantize);
    quantiser.Take("liq_result_destroy", &f.resultDestroy);
    quantiser.Take("liq_set_dithering_level", &f.setDithering);
    quantiser.Take("liq_write_remapped_image", &f.writeRemapped);
    quantiser.Take("liq_get_palette", &f.getPalette);
    if (!stb.missing.empty() || !quantiser.missing.empty()) {
        ToolError error = Missing(!stb.missing.empty() ? stb.missing : quantiser.missing);
        dlclose(quantiser.handle);
        dlclose(stb.handle);
        return error;
    }
    // The quantiser brings the OpenMP runtime along where it was built with it: looked up among
    // the libraries it loaded (none where it was built without).
    f.setThreads = reinterpret_cast<void (*)(int)>(dlsym(quantiser.handle, "omp_set_num_threads"));
    return f;
}

Expected<const PictureLibraries*> PictureLibrariesLoaded() {
    static const Expected<PictureLibraries> loaded = LoadPictureLibraries(StbLibraryFile, QuantiserLibraryFile);
    if (!loaded) return loaded.Error();
    return &*loaded;
}
