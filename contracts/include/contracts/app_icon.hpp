#pragma once

// An app's icon as the data URL that a step's metadata carries, made from
// the icon's WebP bytes or accepted from a guide, within the limits of
// capture-app.json.

#include <optional>
#include <string>
#include <string_view>

#include "contracts/step_metadata.hpp"

namespace contracts {

enum class PictureKind { png, jpeg, webp };

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Standard Base64 with padding and nothing else; none when the text is not
// exactly such an encoding.
std::optional<std::string> base64_decode(std::string_view text);

// The kind of picture the bytes begin as; none when they are no picture we
// know.
std::optional<PictureKind> picture_kind_of(std::string_view bytes);

// "data:image/webp;base64," and the bytes, kept only when that prefix is
// listed and the whole text is within `iconMaxChars`.
std::optional<std::string> icon_data_url(std::string_view webp_bytes, const AppContract& contract = app_contract());

struct AcceptedIcon {
  PictureKind kind = PictureKind::webp;
  std::string bytes;
};
// An icon text from a guide: within `iconMaxChars`, beginning with a listed
// prefix (tried in the contract's order), its rest strict Base64 of a known
// picture. The kind comes from the bytes, not from the prefix.
std::optional<AcceptedIcon> accept_icon(std::string_view text, const AppContract& contract = app_contract());

}  // namespace contracts
