// The detection pass on the click-to-step path: every recognised line of a
// frame goes through it, and step naming screens each label it considers.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "recorder/wording/masking/text/personal.hpp"

namespace {

using namespace recorder::masking;

// About what the recogniser reads off a 1080p screen of a mail client:
// menus and buttons, a folder list, a message of prose, a signature with
// an e-mail address, a phone number and an account number, and a pasted
// configuration line holding a key (made here, so no file holds one).
std::vector<std::string> frame_lines() {
  std::vector<std::string> lines = {"File", "Edit", "View", "Go", "Message", "Tools", "Help",
                                    "Get Messages", "Write", "Chat", "Address Book", "Tag", "Quick Filter"};
  for (const char* folder : {"Inbox (12)", "Drafts", "Sent", "Archives", "Junk", "Trash", "Projects", "Invoices 2024",
                             "Travel", "Newsletters"}) {
    lines.emplace_back(folder);
  }
  for (int i = 0; i < 30; ++i) {
    lines.push_back("Re: Quarterly planning meeting notes, part " + std::to_string(i + 1));
    lines.push_back("Maria Lopez   " + std::to_string(9 + i % 12) + ":" + std::to_string(10 + i) + " AM");
  }
  const char* prose[] = {
      "Hello team, thanks for joining the call yesterday. I have summarised the open points below",
      "so that everyone can follow up before Friday. Please review the attached slides and add",
      "your comments directly in the document. The budget figures are final for the first half,",
      "but the travel estimates still need a second look from finance. We agreed to move the",
      "launch to the second week of June, which gives the design group two more weeks for the",
      "onboarding screens. Remember to book the meeting room on the third floor for the review.",
  };
  for (int round = 0; round < 4; ++round) {
    for (const char* line : prose) lines.emplace_back(line);
  }
  lines.emplace_back("Best regards,");
  lines.emplace_back("Maria Lopez, Head of Operations");
  lines.emplace_back("maria.lopez@example.com | +44 20 7946 0958");
  lines.emplace_back("IBAN GB82 WEST 1234 5698 7654 32");
  lines.emplace_back("Hauptstraße 5, 10115 Berlin");
  std::string key = "api_key = sk_live_";
  for (int i = 0; i < 24; ++i) key += "aB3xQ9mZ2kL7"[i % 12];
  lines.push_back(key);
  for (const char* footer : {"Reply", "Reply All", "Forward", "Archive", "Delete", "More", "1 of 120", "Unread"}) {
    lines.emplace_back(footer);
  }
  return lines;
}

void BM_FramePersonalSpans(benchmark::State& state) {
  const std::vector<std::string> lines = frame_lines();
  for (auto _ : state) {
    std::size_t spans = 0;
    for (const std::string& line : lines) spans += find_personal_spans(line).size();
    benchmark::DoNotOptimize(spans);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_FramePersonalSpans)->Unit(benchmark::kMillisecond);

// What the frame path asks of every line: the merged ranges and the raw hits.
void BM_FrameRangesAndRawHits(benchmark::State& state) {
  const std::vector<std::string> lines = frame_lines();
  for (auto _ : state) {
    std::size_t spans = 0;
    for (const std::string& line : lines) spans += personal_span_ranges(line).size() + find_raw_spans(line).size();
    benchmark::DoNotOptimize(spans);
  }
}
BENCHMARK(BM_FrameRangesAndRawHits)->Unit(benchmark::kMillisecond);

void BM_ScreenShortLabels(benchmark::State& state) {
  const std::vector<std::string> labels = {"Save", "Open file", "Settings", "maria.lopez@example.com",
                                           "Send", "Inbox (12)", "Call 030 1234 5678", "Cancel"};
  for (auto _ : state) {
    int masked = 0;
    for (const std::string& label : labels) masked += holds_masked_text(1, label) ? 1 : 0;
    benchmark::DoNotOptimize(masked);
  }
}
BENCHMARK(BM_ScreenShortLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
