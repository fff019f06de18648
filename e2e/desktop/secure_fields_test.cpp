// Password boxes on the X11 desktop found through the accessibility tree,
// as every click of a recording asks for them, against the fixture app
// with its accessibility bridge on: its form's password entry is the one
// box to blur, asked at a click in the form, without a point (the app's
// front window) and through the secure-field worker.
//
// Whether the answer is complete is not asserted: each element read costs
// several accessibility calls to the app, and the walk of the fixture's
// window can run past its time on a busy machine, which makes the answer
// incomplete by design.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "element_suite.hpp"
#include "platform/threads.hpp"
#include "recorder/masking/secure_fields.hpp"

using recorder::masking::Box;
using recorder::masking::SecureFinding;

namespace secure_fields_test {

using namespace e2e::desktop;

// The box stands where the control is, give or take the pixel GTK's
// allocation and the accessibility extents may part by.
bool box_at(const std::vector<Box>& boxes, const platform::desktop::Rect& where) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
    return std::abs(b.x - where.x) <= 2 && std::abs(b.y - where.y) <= 2 && std::abs(b.width - where.width) <= 2 &&
           std::abs(b.height - where.height) <= 2;
  });
}

using SecureFields = ElementSuite;

TEST_F(SecureFields, TheFixturesPasswordEntryIsFoundAtAClickAndWithoutOne) {
  const auto password = fixture_->where("password-entry");
  const auto name = fixture_->where("name-entry");
  ASSERT_TRUE(password && name);
  const std::uint32_t pid = static_cast<std::uint32_t>(fixture_->pid());
  // A click in the name entry: the form's window holds the point.
  const recorder::masking::SecureCheckAtPoint at_click{std::nullopt, pid, name->x + name->width / 2.0,
                                                       name->y + name->height / 2.0};
  // Without a point the app's front window is scanned; the palette, mapped
  // last, would be that window without a window manager.
  ASSERT_TRUE(fixture_->command("palette hide"));
  const recorder::masking::SecureCheckWithoutPoint keys_only{pid};
  for (const auto& [what, request] :
       {std::pair{"at a click", recorder::masking::SecureCheckRequest(at_click)},
        std::pair{"without a point", recorder::masking::SecureCheckRequest(keys_only)}}) {
    SCOPED_TRACE(what);
    const SecureFinding finding = recorder::masking::scan_secure_fields(request);
    ASSERT_EQ(finding.boxes_to_blur.size(), 1u);
    EXPECT_TRUE(box_at(finding.boxes_to_blur, *password));
    EXPECT_FALSE(box_at(finding.boxes_to_blur, *name));
  }

  // The secure-field worker answers the same on its own thread.
  auto [reply, answers] = platform::threads::channel<SecureFinding>();
  ASSERT_TRUE(recorder::masking::request_secure_field_check({reply, at_click, kElementGeneration}));
  const auto answered = answers.recv_for(std::chrono::seconds(5));
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->boxes_to_blur.size(), 1u);
  EXPECT_TRUE(box_at(answered->boxes_to_blur, *password));
  EXPECT_TRUE(fixture_->command("palette show"));
}

}  // namespace secure_fields_test
