#pragma once

// Guides, creators and pictures for the container's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "qmf/file.hpp"
#include "qmf/records.hpp"

namespace qmftest {

// Pictures encoded by libwebp: a simple lossy file ("VP8 "), a simple
// lossless file ("VP8L"), and an extended one ("VP8X" with ICCP, ALPH and
// EXIF chunks around the image).
std::string webp_lossy(int width, int height, std::uint8_t shade = 0x80);
std::string webp_lossless(int width, int height, std::uint8_t shade = 0x80);
std::string webp_extended(int width, int height);

// A hand-made lossless header of any declared size, followed by `tail` in the
// image chunk so that pictures of one size can differ in their bytes. No
// pixel is decoded by the container, so this is a picture to it.
std::string tiny_webp(std::uint32_t width, std::uint32_t height, const std::string& tail = "");

std::string guide_id(int n);
qmf::CreatedBy creator();

// A document that passes every check: `steps` steps of type STANDARD, each
// with a 4 × 3 picture when `media` is set.
qmf::GuideDoc base_doc(const std::string& id, std::size_t steps = 2, bool media = true);
// The matching file form, every step showing `picture` (a 4 × 3 WebP).
qmf::FileGuide base_file_guide(const std::string& id, std::size_t steps = 2, const std::string& picture = "");

std::chrono::system_clock::time_point fixed_now();

}  // namespace qmftest
