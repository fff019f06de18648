#include "recorder/records/runs/outline_record.hpp"

namespace recorder::runs {
namespace {

constexpr json::Field<Kept> kKeptFields[] = {
    json::field<&Kept::shown, json::read_bool>("shown"),
};

}  // namespace

json::Result<Kept> read_kept(json::Input& in) { return json::read_struct(in, json::Record<Kept>{"Kept", kKeptFields}); }

}  // namespace recorder::runs
