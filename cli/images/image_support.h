// What this build does with image files, for the help and the commands:
// each image backend (image_loader_posix.cpp, image_loader_windows.cpp,
// image_none.cpp) says it, so that --help lists only what the build does.
#pragma once

namespace ashgrade {

struct ImageSupport {
    bool files;           // image files and sequences at all (else raw streams only)
    bool scene_linear;    // EXR and float samples: --channels, the colour-space options, --colorconfig
    bool float_depths;    // --depth of every depth (else uint8 and uint16 only)
    bool compression;     // --compression
    bool png_level;       // --png-compression
    bool typeface;        // labels set in a typeface (else in the tool's own font, by design)
    const char* example;  // the extension the help's sequence examples take ("exr")
};

const ImageSupport& ThisBuildsImages();

}  // namespace ashgrade
