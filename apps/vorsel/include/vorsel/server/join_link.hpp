#pragma once

// The join link the program was last opened with, at start or by a later
// launch: kept under a lock of its own until the Settings page takes it.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "libclient/address.hpp"
#include "recorder/program/command.hpp"

namespace recorder::settings {
class Service;
}

namespace vorsel::server {

// Keeps the link in place of any earlier one, brings Settings up at its
// library section and tells the Settings window alone, from a task of its
// own, with "settings://join-link".
void hold_opened_join_link(recorder::dispatch::AppHandle app, libclient::JoinLink link,
                           recorder::settings::Service* settings);
// {address, code}, the code in groups or null; none when nothing is held.
// Empties the slot.
std::optional<json::Value> take_opened_join_link();

// What a launch hands over: an argument is a join link when it reads as one.
bool is_join_link(std::string_view argument);
void open_join_link(recorder::dispatch::AppHandle app, const std::string& argument,
                    recorder::settings::Service* settings);

}  // namespace vorsel::server
