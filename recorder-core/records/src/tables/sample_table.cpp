#include "recorder/records/tables/sample_table.hpp"

#include "contracts/embedded.hpp"
#include "contracts/texts.hpp"
#include "json/read.hpp"

namespace recorder::tables {

namespace {

using json::field;
using json::read_list;
using json::read_string;

constexpr json::Field<SampleTable> kFields[] = {
    field<&SampleTable::kinds, read_list<records::read_mark_kind>>("kinds"),
    field<&SampleTable::emails, read_list<read_string>>("emails"),
    field<&SampleTable::emailDomain, read_string>("emailDomain"),
    field<&SampleTable::cards, json::read_map<read_list<read_string>>>("cards"),
    field<&SampleTable::ibans, json::read_map<read_string>>("ibans"),
    field<&SampleTable::addressWords, read_list<read_string>>("addressWords"),
    field<&SampleTable::addressWordsCyrillic, read_list<read_string>>("addressWordsCyrillic"),
    field<&SampleTable::keepWords, read_list<read_string>>("keepWords"),
    field<&SampleTable::keepSuffixes, read_list<read_string>>("keepSuffixes"),
};
constexpr json::Record<SampleTable> kRecord{"SampleTable", kFields};
json::Result<SampleTable> read_record(json::Input& in) { return json::read_struct(in, kRecord); }

}  // namespace

json::Result<SampleTable> read_sample_table(std::string_view text) { return json::read_text(text, read_record); }

SampleTable built_sample_table(std::string_view text) {
  return ::contracts::built_or_stop(read_sample_table(text), kSampleStop);
}

const SampleTable& sample_table() {
  static const SampleTable table = built_sample_table(::contracts::sample_data_text());
  return table;
}

}  // namespace recorder::tables
