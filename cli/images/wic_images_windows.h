// The image-file functions of the Windows build, as its table gives them
// (image_library.h): reading in image_wic_windows.cpp, writing in
// wic_write_windows.cpp. They mean what image_io.h's of the same names mean.
#pragma once

#include <string>

#include "images/image_library.h"

namespace ashgrade {
namespace wicimages {

Picture ReadPicture(const std::string& path, InputColorSpace colorspace, const std::string& channels,
                    bool keep_other_channels);
void CheckImageFormat(const std::string& path, const WriteOptions& options);
void WritePicture(const std::string& path, const minihost::Image& argb, int channels, const Picture* like,
                  const WriteOptions& options);
void ConfigureColour(const ColourSettings& settings);

}  // namespace wicimages
}  // namespace ashgrade

// The table, for the tool's side of the boundary (image_loader_windows.cpp).
const ashgrade::ImageLibrary* AshgradeWicImages(const ashgrade::ToolServices* tool);
