#pragma once

// A step's picture made ready for a page-made document: the page hands over
// the picture's WebP bytes and its drawn marks, and gets back the pixels in
// the form the document stores, made here on a worker thread instead of in
// the page's canvas.
//
// The request is one run of bytes, numbers as big-endian 32-bit words:
//   form (0: the RGB rows as one zlib stream; 1: an 8-bit RGB PNG),
//   the picture's byte count,
//   the crop x, y, width, height in picture pixels (width 0: the whole picture),
//   the count of mark patches, and for each its x, y, width, height,
// then the picture's bytes, then each patch's pixels as unpremultiplied
// RGBA rows, laid over the picture before the crop.

#include <cstdint>
#include <span>

#include "platform/shell/shell.hpp"
#include "vorsel/files/service.hpp"

namespace vorsel::files {

enum class ServedForm : std::uint8_t { flateRgb = 0, png = 1 };

// The picture's bytes in the asked form. pictureDamaged when the request
// is not of that shape, its picture does not decode, or a patch or the crop
// lies outside it.
Outcome<platform::shell::Bytes, ExportError> served_export_picture(std::span<const std::uint8_t> request);

}  // namespace vorsel::files
