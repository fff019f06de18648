// Drawn screens in English, German, French, Spanish and Russian, in the
// program's own face and in system faces, read by the real recogniser and
// masked: every personal item on them ends under a mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "platform/font.hpp"
#include "recorder/masking/redact.hpp"
#include "testkit/case_name.hpp"

namespace recorder::masking {
namespace read_frames_test {

namespace drawn = capture::ocr::testing;

// A line of the screen: the text before the item, the item, and whether
// the item is personal (an empty item is a line of plain text).
struct Line {
  std::string before;
  std::string item;
};

struct Screen {
  std::string what;
  std::string face;  // a face file of the system; empty for the program's own
  drawn::Colour ground;
  drawn::Colour ink;
  std::vector<Line> lines;
};

constexpr drawn::Colour kWhite{255, 255, 255};
constexpr drawn::Colour kBlack{0, 0, 0};
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<Line> english() {
  return {{"Account settings", ""},
          {"E-mail: ", "jane.doe@example.com"},
          {"Phone: ", "+44 20 7946 0958"},
          {"Card number: ", "4111 1111 1111 1111"},
          {"IBAN: ", "GB82 WEST 1234 5698 7654 32"},
          {"Ship to: ", "221 Baker Street"},
          {"DB_PASSWORD=", "Xk9vLq2mTzR4"},
          {"api key: ", "someSecretValue"},
          {"Save changes before you close the window", ""}};
}

std::vector<Line> german() {
  return {{"Kontoeinstellungen", ""},
          {"E-Mail: ", "max.mueller@beispiel.de"},
          {"Telefon: ", "+49 30 1234 5678"},
          {"Karte: ", "5500 0000 0000 0004"},
          {"IBAN: ", "DE89 3704 0044 0532 0130 00"},
          {"Adresse: ", "Hauptstraße 12, 10115 Berlin"},
          {"Größe der Übersicht ändern", ""},
          {"API_TOKEN=", "q7Wm2xZp9LkR"}};
}

std::vector<Line> french() {
  return {{"Paramètres du compte", ""},
          {"Courriel : ", "claire.dupont@exemple.fr"},
          {"Téléphone : ", "+33 1 23 45 67 89"},
          {"Carte : ", "4111 1111 1111 1111"},
          {"IBAN : ", "FR76 3000 6000 0112 3456 7890 189"},
          {"Adresse : ", "12 rue de la Paix"},
          {"Enregistrer les modifications avant de fermer", ""}};
}

std::vector<Line> spanish() {
  return {{"Configuración de la cuenta", ""},
          {"Correo: ", "jose.garcia@ejemplo.es"},
          {"Teléfono: ", "+34 912 345 678"},
          {"Tarjeta: ", "5500 0000 0000 0004"},
          {"IBAN: ", "ES91 2100 0418 4502 0005 1332"},
          {"Dirección: ", "Calle Mayor 5"},
          {"Guardar los cambios antes de cerrar", ""}};
}

std::vector<Line> russian() {
  return {{"Настройки учётной записи", ""},
          {"Почта: ", "ivan.petrov@primer.ru"},
          {"Телефон: ", "+7 495 123-45-67"},
          {"Карта: ", "4111 1111 1111 1111"},
          {"Адрес: ", "ул. Ленина, 5"},
          {"Сохраните изменения перед закрытием окна", ""}};
}

std::vector<Screen> screens() {
  return {
      {"English in the program's face", "", kWhite, kBlack, english()},
      {"English in a terminal's face on dark ground", kMono, {30, 30, 30}, {230, 230, 230}, english()},
      {"German in the program's face", "", kWhite, kBlack, german()},
      {"German in a serif face", kSerif, kWhite, kBlack, german()},
      {"French in the program's face", "", kWhite, kBlack, french()},
      {"French in a sans face on tinted ground", kSans, {232, 240, 254}, {20, 40, 90}, french()},
      {"Spanish in the program's face", "", kWhite, kBlack, spanish()},
      {"Spanish in a sans face", kSans, kWhite, kBlack, spanish()},
      {"Russian in the program's face", "", kWhite, kBlack, russian()},
      {"English in a sans face", kSans, kWhite, kBlack, english()},
      {"Russian in a sans face", kSans, kWhite, kBlack, russian()},
  };
}

// One recogniser for every test here: its models load once.
capture::ocr::RecognitionQueue& queue() {
  static auto* made = [] {
    auto* q = new capture::ocr::RecognitionQueue(
        [] { return std::unique_ptr<capture::ocr::engine::TextReader>(capture::ocr::engine::ocr_engine_new()); });
    // Loading the models on a busy test machine can take longer than the
    // program's first allowance; these tests are about what is read.
    q->set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
    return q;
  }();
  return *made;
}

std::optional<RedactedFrame> masked_picture(const drawn::DrawnFrame& picture) {
  capture::CapturedFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.scale = 1;
  frame.area = {0, 0, static_cast<double>(picture.width), static_cast<double>(picture.height)};
  frame.pixels = picture.pixels;
  auto masked = redact_frame(std::move(frame), {}, 0, nullptr,
                             [](const capture::ocr::FrameView& view, const capture::ocr::LineScanner& scanner) {
                               return queue().recognize(view, scanner);
                             });
  if (!masked) return std::nullopt;
  return std::move(masked).value();
}

std::string lines_read(const RedactedFrame& masked) {
  std::string read;
  for (const auto& line : masked.lines) read += "[" + line.text + "] ";
  return read;
}

// A personal item drawn on a screen, and where its ink lies.
struct Placed {
  std::string item;
  drawn::Drawn ink;
};

// The face in that file of the system, or the program's own for none;
// empty when the file cannot be read.
std::string face_bytes(const std::string& file) {
  return file.empty() ? std::string(platform::text_face_bytes()) : drawn::face_file(file);
}

void expect_all_masked(const RedactedFrame& masked, const std::vector<Placed>& items) {
  for (const Placed& placed : items) {
    EXPECT_TRUE(drawn::marks_cover(masked.marks, placed.ink))
        << placed.item << " is not masked; the lines read: " << lines_read(masked);
  }
}

class ReadFrames : public ::testing::TestWithParam<Screen> {};

TEST_P(ReadFrames, EveryPersonalItemIsUnderAMark) {
  const Screen& screen = GetParam();
  const std::string face = face_bytes(screen.face);
  ASSERT_FALSE(face.empty()) << screen.face;
  drawn::DrawnFrame picture(1280, 720);
  drawn::fill_rect(picture, 0, 0, 1280, 720, screen.ground);
  std::vector<Placed> items;
  int baseline = 60;
  int size = 15;
  for (const Line& line : screen.lines) {
    const drawn::Drawn before = drawn::draw_in(picture, face, line.before, 60, baseline, size, screen.ink);
    if (!line.item.empty()) {
      items.push_back({line.item, drawn::draw_in(picture, face, line.item, before.pen, baseline, size, screen.ink)});
    }
    baseline += size * 3;
    size = size == 21 ? 15 : size + 2;  // 15 to 21 pixels
  }

  auto masked = masked_picture(picture);
  ASSERT_TRUE(masked) << "the frame was not masked";
  expect_all_masked(*masked, items);
}

INSTANTIATE_TEST_SUITE_P(Screens, ReadFrames, ::testing::ValuesIn(screens()), testkit::named_by_what);

// Rows of two panes in different scripts side by side, the gap between
// them narrow enough for the line grouping to join each row into one line.
struct Pane {
  std::string label;  // the text before the item
  std::string item;
  bool english;
};

struct TwoPanes {
  std::string what;
  std::string face;  // a face file of the system; empty for the program's own
  std::vector<std::pair<Pane, Pane>> rows;
};

const Pane kEnglishAddress{"Address: ", "221 Baker Street", true};
const Pane kEnglishPhone{"Phone: ", "+44 20 7946 0958", true};
const Pane kEnglishMail{"E-mail: ", "jane.doe@example.com", true};
const Pane kRussianAddress{"Адрес: ", "ул. Ленина, 5", false};
const Pane kRussianStreet{"Адрес: ", "ул. Пушкина, 10", false};
const Pane kRussianPhone{"Телефон: ", "+7 495 123-45-67", false};

std::vector<TwoPanes> two_pane_screens() {
  const std::vector<std::pair<Pane, Pane>> english_left{{kEnglishAddress, kRussianAddress},
                                                        {kEnglishPhone, kRussianPhone},
                                                        {kEnglishMail, kRussianStreet},
                                                        {kEnglishAddress, kRussianAddress}};
  const std::vector<std::pair<Pane, Pane>> russian_left{{kRussianStreet, kEnglishMail},
                                                        {kRussianPhone, kEnglishAddress},
                                                        {kRussianAddress, kEnglishPhone},
                                                        {kRussianStreet, kEnglishAddress}};
  return {
      {"An English column beside a Russian one in the program's face", "", english_left},
      {"An English column beside a Russian one in a sans face", kSans, english_left},
      {"A Russian pane beside an English one in the program's face", "", russian_left},
      {"A Russian pane beside an English one in a serif face", kSerif, russian_left},
  };
}

class TwoScriptRows : public ::testing::TestWithParam<TwoPanes> {};

TEST_P(TwoScriptRows, EveryItemOfBothPanesIsMaskedAndTheEnglishPaneStillReadsAsLatin) {
  const TwoPanes& screen = GetParam();
  const std::string face = face_bytes(screen.face);
  ASSERT_FALSE(face.empty()) << screen.face;
  drawn::DrawnFrame picture(1280, 400);
  std::vector<Placed> items;
  std::vector<std::string> english_labels;
  int baseline = 60;
  int size = 15;
  for (const auto& [left, right] : screen.rows) {
    int x = 60;
    for (const Pane* pane : {&left, &right}) {
      const drawn::Drawn label = drawn::draw_in(picture, face, pane->label, x, baseline, size);
      items.push_back({pane->item, drawn::draw_in(picture, face, pane->item, label.pen, baseline, size)});
      if (pane->english) english_labels.push_back(pane->label.substr(0, pane->label.find(' ')));
      x = items.back().ink.pen + size * 4 / 3;  // the panes an em and a third apart
    }
    baseline += size * 4;
    size += 3;  // 15 to 24 pixels
  }

  auto masked = masked_picture(picture);
  ASSERT_TRUE(masked) << "the frame was not masked";
  expect_all_masked(*masked, items);
  for (const std::string& label : english_labels) {
    EXPECT_TRUE(std::any_of(masked->lines.begin(), masked->lines.end(),
                            [&](const auto& line) { return line.text.find(label) != std::string::npos; }))
        << label << " was not read as Latin; the lines read: " << lines_read(*masked);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, TwoScriptRows, ::testing::ValuesIn(two_pane_screens()), testkit::named_by_what);

}  // namespace read_frames_test
}  // namespace recorder::masking
