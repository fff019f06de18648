#pragma once

// The live pictures of the target chooser: every display and every offered
// window photographed, reduced to fit 256 × 160, kept in the thumbnail table
// under one-shot addresses and sent to the page one message a picture, each
// as soon as it is made. A newer call of the same kind supersedes an older
// one: the older call's unfetched pictures go, and it publishes and sends
// nothing more. A display or window that cannot be photographed only costs
// its own picture.

#include <cstdint>
#include <span>

#include "platform/shell/shell.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/program/command.hpp"

namespace recorder::capture::targets {

using dispatch::AppHandle;

// One message per display of the installed desktop, in display order, with
// two addresses of the picture when there are several displays. The
// program's own windows are left out of the grabs meanwhile.
void send_display_previews(AppHandle app, thumbnail::ThumbnailTable& table, platform::shell::ChannelSender& on_picture);

// One message per accepted window: the first 40 distinct ids that the
// chooser offers now, less the windows of never-recorded apps,
// photographed 8 at a time and sent in the order they finish.
void send_window_previews(std::span<const std::uint32_t> windows, thumbnail::ThumbnailTable& table,
                          platform::shell::ChannelSender& on_picture);

}  // namespace recorder::capture::targets
