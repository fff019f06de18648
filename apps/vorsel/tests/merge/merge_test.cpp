// The three-way merge of a guide changed here and on the library server,
// over three hand-made versions of a four-step guide: which steps stay,
// where they go, and which changes on both sides leave the versions apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "merge/support/pictures.hpp"
#include "qmf/records.hpp"
#include "testkit/case_name.hpp"
#include "vorsel/merge/merge.hpp"

namespace merge_test {

using vorsel::merge::merge_guides;
using vorsel::merge::Version;
using Edit = std::function<void(Version&)>;

// The pictures of the fixture's steps, by name: "a", "b", "c" as captured,
// "b again" a byte-different encoding of the same screen, "b recaptured"
// another screen.
const std::string& picture(const std::string& name) {
  static const std::map<std::string, std::string> pictures = [] {
    const auto screen = [](unsigned seed) { return mergetest::screen_picture(48, 32, seed); };
    return std::map<std::string, std::string>{
        {"a", mergetest::webp_lossless(screen(1))},
        {"b", mergetest::webp_lossless(screen(2))},
        {"c", mergetest::webp_lossless(screen(3))},
        {"b again", mergetest::webp_lossy(screen(2), 90)},
        {"b recaptured", mergetest::webp_lossless(screen(7))},
        {"x", mergetest::webp_lossless(screen(8))},
        {"y", mergetest::webp_lossless(screen(9))},
    };
  }();
  return pictures.at(name);
}

qmf::Media media_of(const std::string& file, qmf::Annotation annotation) {
  return qmf::Media{file, "image/webp", 48, 32, {std::move(annotation)}};
}

qmf::Step new_step(const std::string& uid, const std::string& title) {
  qmf::Step step;
  step.stepType = "STANDARD";
  step.title = title;
  step.metadata = json::Value{{"stepUid", uid}, {"captureAgent", "vorsel 1.4 on ada"}};
  step.media = media_of(uid + ".webp", qmf::Callout{"c-" + uid, 1, 10, 12, "Here"});
  return step;
}

void renumber(Version& v) {
  for (std::size_t i = 0; i < v.guide.steps.size(); ++i) v.guide.steps[i].position = static_cast<std::uint32_t>(i);
}

// The agreed guide, with the pictures its steps showed: three captured steps
// and a text step without a picture.
Version four_steps() {
  Version v;
  v.guide.id = "6f1c0d2e9a8b47c5b3d2e1f0a9b8c7d6";
  v.guide.title = "Send an invoice";
  v.guide.description = "From the customer list to the sent invoice.";
  v.guide.kind = "STANDARD";
  v.guide.visibility = "private";
  v.guide.tags = {"billing"};
  v.guide.estimatedMinutes = 4;
  v.guide.metadata = json::Value{{"source", "recording"}, {"captureAgent", "vorsel 1.4 on ada"}};

  qmf::Step a = new_step("a", "Open Invoices");
  a.bodyRichtext = json::Value{{"type", "doc"}, {"level", 1}, {"content", json::Value::array({"Open the invoices list."})}};
  (*a.metadata)["zoom"] = 2;
  qmf::Step b = new_step("b", "Click New invoice");
  (*b.metadata)["notes"] = "The button is green.";
  b.media = media_of("b.webp", qmf::Rectangle{"r-b", 5, 6, 20, 10, "New invoice", std::nullopt});
  qmf::Step c = new_step("c", "Type the amount");
  c.links = {{"Currencies", "https://example.com/currencies"}};
  c.estimatedMinutes = 2;
  c.decisionOptions = {{"Paid already", 3, 0}};
  c.media = media_of("c.webp", qmf::Arrow{"w-c", 1, 2, 30, 20, "Amount"});
  qmf::Step d;
  d.stepType = "TEXT";
  d.title = "Check the total";
  d.metadata = json::Value{{"stepUid", "d"}};

  v.guide.steps = {a, b, c, d};
  v.frames = {picture("a"), picture("b"), picture("c"), std::nullopt};
  renumber(v);
  return v;
}

std::string uid_of(const qmf::Step& s) {
  if (!s.metadata || !s.metadata->is_object()) return "?";
  const auto found = s.metadata->find("stepUid");
  return found != s.metadata->end() && found->is_string() ? found->get<std::string>() : "?";
}

std::size_t index_of(const Version& v, std::string_view uid) {
  for (std::size_t i = 0; i < v.guide.steps.size(); ++i) {
    if (uid_of(v.guide.steps[i]) == uid) return i;
  }
  throw std::out_of_range("no step " + std::string(uid));
}

qmf::Step& step(Version& v, std::string_view uid) { return v.guide.steps[index_of(v, uid)]; }
std::optional<std::string>& frame(Version& v, std::string_view uid) { return v.frames[index_of(v, uid)]; }
json::Value& metadata(Version& v, std::string_view uid) { return *step(v, uid).metadata; }

void remove_step(Version& v, std::string_view uid) {
  const auto at = static_cast<std::ptrdiff_t>(index_of(v, uid));
  v.guide.steps.erase(v.guide.steps.begin() + at);
  v.frames.erase(v.frames.begin() + at);
}

void insert_step(Version& v, std::size_t at, qmf::Step s, std::optional<std::string> f) {
  v.guide.steps.insert(v.guide.steps.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
  v.frames.insert(v.frames.begin() + static_cast<std::ptrdiff_t>(at), std::move(f));
}

void insert_after(Version& v, std::string_view uid, qmf::Step s, std::optional<std::string> f) {
  insert_step(v, index_of(v, uid) + 1, std::move(s), std::move(f));
}

void move_step(Version& v, std::string_view uid, std::size_t to) {
  const std::size_t from = index_of(v, uid);
  qmf::Step s = v.guide.steps[from];
  std::optional<std::string> f = v.frames[from];
  remove_step(v, uid);
  insert_step(v, to, std::move(s), std::move(f));
}

std::vector<std::string> uids_of(const Version& v) {
  std::vector<std::string> uids;
  for (const qmf::Step& s : v.guide.steps) uids.push_back(uid_of(s));
  return uids;
}

Edit none() {
  return [](Version&) {};
}
Edit both(Edit first, Edit second) {
  return [=](Version& v) {
    first(v);
    second(v);
  };
}

// Edits both cases share.
void retitle_b(Version& v) { step(v, "b").title = "Click Create invoice"; }
void move_d_first(Version& v) { move_step(v, "d", 0); }
void add_x_after_a(Version& v) { insert_after(v, "a", new_step("x", "Pick the customer"), picture("x")); }
void add_y_after_c(Version& v) { insert_after(v, "c", new_step("y", "Press Send"), picture("y")); }
void recolour_b_marker(Version& v) {
  step(v, "b").media->annotations = {qmf::Rectangle{"r-b", 5, 6, 22, 10, "New invoice", std::nullopt}};
}
void reencode_b(Version& v) {
  frame(v, "b") = picture("b again");
  step(v, "b").media->file = "b-again.webp";
}

void picture_for_d(Version& v) {
  step(v, "d").media = qmf::Media{"d.webp", "image/webp", 48, 32, {}};
  frame(v, "d") = picture("x");
}

// The agreed copy's second step lost its uid; the sides still have it.
void restore_b_uid(Version& v) { (*v.guide.steps[1].metadata)["stepUid"] = "b"; }

struct MergeCase {
  std::string what;
  Edit local;
  Edit remote;
  // Applied to the agreed version for the expected merge; none when the
  // versions must stay apart.
  std::optional<Edit> merged;
  // Applied to the agreed version before either side's edits.
  Edit base = none();
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.what; }

class Rows : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Rows, MergesOverTheAgreedCopy) {
  const MergeCase& c = GetParam();
  Version agreed = four_steps();
  c.base(agreed);
  Version local = agreed;
  c.local(local);
  renumber(local);
  Version remote = agreed;
  c.remote(remote);
  renumber(remote);

  const auto merged = merge_guides(agreed.guide, local, remote);
  if (!c.merged) {
    EXPECT_FALSE(merged) << "merged as " << qmf::write_qmf_guide(merged->guide);
    return;
  }
  ASSERT_TRUE(merged);
  Version expected = agreed;
  (*c.merged)(expected);
  renumber(expected);
  EXPECT_EQ(uids_of(*merged), uids_of(expected));
  EXPECT_EQ(qmf::write_qmf_guide(merged->guide), qmf::write_qmf_guide(expected.guide));
  EXPECT_TRUE(merged->guide == expected.guide);
  EXPECT_TRUE(merged->frames == expected.frames) << "the pictures differ";
}

INSTANTIATE_TEST_SUITE_P(
    Merge, Rows,
    ::testing::Values(
        MergeCase{"nothing changed", none(), none(), none()},
        MergeCase{"only reordered here and only edited on the server", move_d_first, retitle_b,
                  both(move_d_first, retitle_b)},
        MergeCase{"only edited here and only reordered on the server", retitle_b, move_d_first,
                  both(move_d_first, retitle_b)},
        MergeCase{"both sides reordering alike", move_d_first, both(move_d_first, retitle_b),
                  both(move_d_first, retitle_b)},
        MergeCase{"both sides reordering the shared steps differently", move_d_first,
                  [](Version& v) { move_step(v, "c", 0); }, std::nullopt},

        // Deleted on one side.
        MergeCase{"deleted on the server and untouched here", none(), [](Version& v) { remove_step(v, "b"); },
                  [](Version& v) { remove_step(v, "b"); }},
        MergeCase{"deleted on the server, moved and captured by another agent here",
                  [](Version& v) {
                    move_step(v, "b", 3);
                    metadata(v, "b")["captureAgent"] = "vorsel 1.5 on grace";
                  },
                  [](Version& v) { remove_step(v, "b"); }, [](Version& v) { remove_step(v, "b"); }},
        MergeCase{"deleted on the server and retitled here", retitle_b, [](Version& v) { remove_step(v, "b"); },
                  retitle_b},
        MergeCase{"deleted on the server and its notes changed here",
                  [](Version& v) { metadata(v, "b")["notes"] = "The button is blue."; },
                  [](Version& v) { remove_step(v, "b"); },
                  [](Version& v) { metadata(v, "b")["notes"] = "The button is blue."; }},
        MergeCase{"deleted on the server and its marker changed here", recolour_b_marker,
                  [](Version& v) { remove_step(v, "b"); }, recolour_b_marker},
        MergeCase{"deleted on the server and its picture removed here",
                  [](Version& v) {
                    step(v, "b").media.reset();
                    frame(v, "b").reset();
                  },
                  [](Version& v) { remove_step(v, "b"); },
                  [](Version& v) {
                    step(v, "b").media.reset();
                    frame(v, "b").reset();
                  }},
        MergeCase{"deleted here and untouched on the server", [](Version& v) { remove_step(v, "c"); }, none(),
                  [](Version& v) { remove_step(v, "c"); }},
        MergeCase{"deleted here and edited on the server", [](Version& v) { remove_step(v, "c"); },
                  [](Version& v) { step(v, "c").estimatedMinutes = 3; },
                  [](Version& v) { step(v, "c").estimatedMinutes = 3; }},
        MergeCase{"deleted on both sides", [](Version& v) { remove_step(v, "a"); },
                  [](Version& v) { remove_step(v, "a"); }, [](Version& v) { remove_step(v, "a"); }},

        // Added steps.
        MergeCase{"a step added on each side", add_x_after_a, add_y_after_c, both(add_x_after_a, add_y_after_c)},
        MergeCase{"a step added on each side at the front",
                  [](Version& v) { insert_step(v, 0, new_step("x", "Pick the customer"), picture("x")); },
                  [](Version& v) { insert_step(v, 0, new_step("y", "Press Send"), picture("y")); },
                  [](Version& v) {
                    insert_step(v, 0, new_step("y", "Press Send"), picture("y"));
                    insert_step(v, 0, new_step("x", "Pick the customer"), picture("x"));
                  }},
        MergeCase{"reordered here and a step added on the server", [](Version& v) { move_step(v, "a", 1); },
                  add_y_after_c,
                  [](Version& v) {
                    move_step(v, "a", 1);
                    add_y_after_c(v);
                  }},
        MergeCase{"a step added after one deleted on the other side", [](Version& v) { remove_step(v, "b"); },
                  [](Version& v) { insert_after(v, "b", new_step("y", "Press Send"), picture("y")); },
                  [](Version& v) {
                    remove_step(v, "b");
                    insert_after(v, "a", new_step("y", "Press Send"), picture("y"));
                  }},
        MergeCase{"the same new step added on both sides", add_x_after_a, add_x_after_a, add_x_after_a},
        MergeCase{"the same new uid added on both sides with different titles", add_x_after_a,
                  [](Version& v) { insert_after(v, "a", new_step("x", "Choose the customer"), picture("x")); },
                  std::nullopt},
        MergeCase{"the same new uid added on both sides with different notes keys",
                  [](Version& v) {
                    add_x_after_a(v);
                    metadata(v, "x")["notes"] = "Mine";
                  },
                  [](Version& v) {
                    add_x_after_a(v);
                    metadata(v, "x")["tip"] = "Theirs";
                    metadata(v, "x")["captureAgent"] = "vorsel 1.5 on grace";
                  },
                  [](Version& v) {
                    add_x_after_a(v);
                    metadata(v, "x")["notes"] = "Mine";
                    metadata(v, "x")["tip"] = "Theirs";
                  }},

        // Pictures.
        MergeCase{"a recaptured picture on the server", none(),
                  [](Version& v) {
                    frame(v, "b") = picture("b recaptured");
                    step(v, "b").media->file = "b-recaptured.webp";
                  },
                  std::nullopt},
        MergeCase{"a recaptured picture here", [](Version& v) { frame(v, "b") = picture("b recaptured"); }, none(),
                  std::nullopt},
        MergeCase{"a byte-different picture that looks alike on the server", none(), reencode_b, none()},
        MergeCase{"a byte-different picture that looks alike here", reencode_b, none(), reencode_b},
        MergeCase{"a picture on one side only", none(), [](Version& v) { frame(v, "b").reset(); }, std::nullopt},
        MergeCase{"media on one side only", none(),
                  [](Version& v) {
                    step(v, "b").media.reset();
                    frame(v, "b").reset();
                  },
                  std::nullopt},
        MergeCase{"a step without a picture edited on the server", none(),
                  [](Version& v) { step(v, "d").title = "Check the total and the date"; },
                  [](Version& v) { step(v, "d").title = "Check the total and the date"; }},
        MergeCase{"a marker changed here and the title on the server", recolour_b_marker, retitle_b,
                  both(recolour_b_marker, retitle_b)},
        MergeCase{"markers changed differently on both sides", recolour_b_marker,
                  [](Version& v) { step(v, "b").media->annotations.clear(); }, std::nullopt},
        // The agreed text step had no picture, so its markers have no base
        // value: only equal markers merge.
        MergeCase{"a picture given to the text step on both sides, marked on one", picture_for_d,
                  [](Version& v) {
                    picture_for_d(v);
                    step(v, "d").media->annotations = {qmf::Callout{"c-d", 1, 3, 4, "Total"}};
                  },
                  std::nullopt},
        MergeCase{"a picture given to the text step on both sides alike", picture_for_d, picture_for_d,
                  picture_for_d},

        // Metadata.
        MergeCase{"a different capture agent on each side",
                  [](Version& v) { metadata(v, "a")["captureAgent"] = "vorsel 1.5 on ada"; },
                  [](Version& v) { metadata(v, "a")["captureAgent"] = "vorsel 1.5 on grace"; },
                  [](Version& v) { metadata(v, "a")["captureAgent"] = "vorsel 1.5 on ada"; }},
        MergeCase{"a capture agent only the server has", [](Version& v) { metadata(v, "a").erase("captureAgent"); },
                  [](Version& v) { metadata(v, "a")["captureAgent"] = "vorsel 1.5 on grace"; },
                  [](Version& v) { metadata(v, "a").erase("captureAgent"); }},
        MergeCase{"notes removed on the server and a key added here",
                  [](Version& v) { metadata(v, "b")["tip"] = "Wait for the form."; },
                  [](Version& v) { metadata(v, "b").erase("notes"); },
                  [](Version& v) {
                    metadata(v, "b")["tip"] = "Wait for the form.";
                    metadata(v, "b").erase("notes");
                  }},
        MergeCase{"notes changed here and removed on the server",
                  [](Version& v) { metadata(v, "b")["notes"] = "The button is blue."; },
                  [](Version& v) { metadata(v, "b").erase("notes"); }, std::nullopt},
        MergeCase{"numbers the server writes with a point", none(),
                  [](Version& v) {
                    metadata(v, "a")["zoom"] = 2.0;
                    (*step(v, "a").bodyRichtext)["level"] = 1.0;
                    retitle_b(v);
                  },
                  retitle_b},
        MergeCase{"no metadata anywhere on the guide", none(), none(), none(),
                  [](Version& v) { v.guide.metadata.reset(); }},
        MergeCase{"guide metadata emptied here and dropped on the server",
                  [](Version& v) { v.guide.metadata = json::Value::object(); },
                  [](Version& v) { v.guide.metadata.reset(); },
                  [](Version& v) { v.guide.metadata = json::Value::object(); }},
        MergeCase{"guide metadata given on both sides without a base",
                  [](Version& v) { v.guide.metadata = json::Value{{"captureAgent", "here"}, {"mine", 1}}; },
                  [](Version& v) { v.guide.metadata = json::Value{{"captureAgent", "there"}, {"theirs", 2}}; },
                  [](Version& v) { v.guide.metadata = json::Value{{"captureAgent", "here"}, {"mine", 1}, {"theirs", 2}}; },
                  [](Version& v) { v.guide.metadata.reset(); }},

        // The guide's own fields.
        MergeCase{"both sides giving the same new title",
                  [](Version& v) { v.guide.title = "Invoice a customer"; },
                  [](Version& v) { v.guide.title = "Invoice a customer"; },
                  [](Version& v) { v.guide.title = "Invoice a customer"; }},
        MergeCase{"both sides giving different titles", [](Version& v) { v.guide.title = "Invoice a customer"; },
                  [](Version& v) { v.guide.title = "Bill a customer"; }, std::nullopt},
        MergeCase{"the description removed here and tags changed on the server",
                  [](Version& v) { v.guide.description.reset(); },
                  [](Version& v) { v.guide.tags = {"billing", "customers"}; },
                  [](Version& v) {
                    v.guide.description.reset();
                    v.guide.tags = {"billing", "customers"};
                  }},
        MergeCase{"the server's kind and visibility give way to local's", none(),
                  [](Version& v) {
                    v.guide.kind = "CHECKLIST";
                    v.guide.visibility = "shared";
                  },
                  none()},

        // Versions that have no step index, or pictures that do not match.
        MergeCase{"a step here without a stepUid", [](Version& v) { metadata(v, "c").erase("stepUid"); }, none(),
                  std::nullopt},
        MergeCase{"a step on the server without metadata", none(), [](Version& v) { step(v, "d").metadata.reset(); },
                  std::nullopt},
        MergeCase{"a step of the agreed copy without a stepUid", restore_b_uid, restore_b_uid, std::nullopt,
                  [](Version& v) { metadata(v, "b").erase("stepUid"); }},
        MergeCase{"a stepUid that is a number", [](Version& v) { metadata(v, "a")["stepUid"] = 1; }, none(),
                  std::nullopt},
        MergeCase{"one uid used twice", none(), [](Version& v) { metadata(v, "c")["stepUid"] = "b"; },
                  std::nullopt},
        MergeCase{"fewer pictures than steps here", [](Version& v) { v.frames.pop_back(); }, none(), std::nullopt},
        MergeCase{"more pictures than steps on the server", none(),
                  [](Version& v) { v.frames.push_back(std::nullopt); }, std::nullopt}),
    testkit::named_by_what);

// Positions come from the merged order, whatever the versions held.
TEST(Merge, PositionsCountFromZeroInMergedOrder) {
  const Version agreed = four_steps();
  Version local = agreed;
  add_x_after_a(local);
  for (qmf::Step& s : local.guide.steps) s.position = 7;
  const auto merged = merge_guides(agreed.guide, local, agreed);
  ASSERT_TRUE(merged);
  std::vector<std::uint32_t> positions;
  for (const qmf::Step& s : merged->guide.steps) positions.push_back(s.position);
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

}  // namespace merge_test
