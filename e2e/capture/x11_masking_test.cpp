// Masking a frame grabbed off the X11 desktop: the fixture shows an e-mail
// address, a bank account and a short private-key block; the frame is read
// with the program's recogniser and masked with data masking on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "harness.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"

namespace ocr = recorder::capture::ocr;
using recorder::capture::Box;
using recorder::records::Mark;
using recorder::records::MarkKind;

namespace x11_masking_test {

using namespace e2e::desktop;

bool inside(const Box& box, const Mark& m) {
  return box.x >= m.x && box.y >= m.y && box.x + box.width <= double(m.x) + m.width &&
         box.y + box.height <= double(m.y) + m.height;
}

bool inside_mark_of(const Box& box, MarkKind kind, const std::vector<Mark>& marks) {
  return std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.kind == kind && inside(box, m); });
}

const ocr::RecognizedLine* line_holding(const std::vector<ocr::RecognizedLine>& lines, std::string_view part) {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text.find(part) != std::string::npos; });
  return it == lines.end() ? nullptr : &*it;
}

std::string all_text(const std::vector<ocr::RecognizedLine>& lines) {
  std::string all;
  for (const auto& l : lines) all += "[" + l.text + "] ";
  return all;
}

TEST(X11Masking, AnAddressAnAccountAndAKeyBlockAreMaskedAndTheSampleReadsBack) {
  ocr::warm_up_ocr();
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  ASSERT_TRUE(fixture->command(
      "lines ready-text Mail: max.muster@corp-mail.de | IBAN: GB82WEST12345698765432 | "
      "-----BEGIN PRIVATE KEY----- | MIIBVgIBADANBgkqhkiG9w0BAQEF | AASCAUAwggE8AgEAAkEAq7BFUpkG | "
      "-----END PRIVATE KEY-----"));
  ASSERT_TRUE(fixture->command("where ready-text"));

  auto displays = x11().displays();
  ASSERT_FALSE(displays.empty());
  auto grabbed = x11().display_grab(displays[0].id);
  ASSERT_TRUE(grabbed.ok());
  const auto& g = *grabbed;
  recorder::capture::CapturedFrame frame;
  frame.width = g.width;
  frame.height = g.height;
  frame.scale = 1;
  frame.area = Box{double(displays[0].bounds.x), double(displays[0].bounds.y), double(g.width), double(g.height)};
  frame.pixels.resize(std::size_t{g.width} * g.height * 4);
  for (std::uint32_t y = 0; y < g.height; ++y) {
    for (std::uint32_t x = 0; x < g.width; ++x) {
      const std::uint8_t* s = g.bgra.data() + std::size_t{y} * g.row_pitch + std::size_t{x} * 4;
      std::uint8_t* d = frame.pixels.data() + (std::size_t{y} * g.width + x) * 4;
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
  }

  auto masked = recorder::masking::redact_frame(std::move(frame), {}, 0, std::make_shared<recorder::masking::SampleRegister>(),
                                                ocr::recognize_via_ocr_thread);
  ASSERT_TRUE(masked.ok()) << int(masked.error());
  const auto& lines = masked->lines;
  const auto& marks = masked->marks;

  const auto* mail = line_holding(lines, "corp-mail");
  ASSERT_TRUE(mail) << all_text(lines);
  ASSERT_EQ(mail->span_boxes.size(), 1u) << mail->text;
  const auto& span = mail->span_boxes[0];
  ASSERT_TRUE(span.found);
  EXPECT_TRUE(inside_mark_of({span.x, span.y, span.width, span.height}, MarkKind::email, marks));

  const auto* account = line_holding(lines, "WEST");
  ASSERT_TRUE(account) << all_text(lines);
  ASSERT_FALSE(account->span_boxes.empty()) << account->text;
  const auto& a = account->span_boxes.back();
  ASSERT_TRUE(a.found);
  EXPECT_TRUE(inside_mark_of({a.x, a.y, a.width, a.height}, MarkKind::iban, marks));

  for (std::string_view part : {"BEGIN", "MIIBVgIBADAN", "AASCAUAwggE8", "END PRIVATE"}) {
    const auto* key = line_holding(lines, part);
    ASSERT_TRUE(key) << part << " not in " << all_text(lines);
    EXPECT_TRUE(inside_mark_of(key->box, MarkKind::secret, marks)) << part;
  }

  // Read again, the masked frame shows neither value, but the sample address.
  auto again = ocr::recognize_via_ocr_thread({masked->frame.pixels, masked->frame.width, masked->frame.height},
                                             [](std::string_view) { return std::vector<ocr::ByteSpan>{}; });
  ASSERT_TRUE(again.ok());
  const std::string read = all_text(*again);
  for (std::string_view gone : {"max.muster", "corp-mail", "GB82WEST", "12345698765432", "MIIBVgIBADAN"}) {
    EXPECT_EQ(read.find(gone), std::string::npos) << gone << " still in " << read;
  }
  EXPECT_NE(read.find("jane.doe@example.com"), std::string::npos) << read;
}

}  // namespace x11_masking_test
