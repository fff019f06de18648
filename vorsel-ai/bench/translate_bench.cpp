// The native side of a 500-step guide's translation (about 1,500 texts)
// against canned answers: choosing the texts, building each batch's
// messages, reading each answer and merging the translations. The
// requests themselves are not counted.

#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "ai/translate.hpp"
#include "json/value.hpp"

namespace {

std::vector<ai::GuideText> guide_texts() {
  std::vector<ai::GuideText> texts{{"title", "Submit a travel expense report"}};
  for (int seq = 1; seq <= 500; ++seq) {
    const std::string s = "s" + std::to_string(seq);
    texts.push_back({s + ".title", "Click Save As in the File menu of step " + std::to_string(seq)});
    texts.push_back({s + ".text", "Opens the dialog where you name the copy and pick its folder, then press Enter."});
    texts.push_back({s + ".note0", "Use Ctrl+Shift+S to get there faster."});
  }
  return texts;
}

// The answer a model gives to each batch: every value translated.
std::vector<std::string> canned_answers(const std::vector<ai::GuideText>& sent) {
  std::vector<std::string> answers;
  for (std::size_t at = 0; at < sent.size(); at += ai::kTranslateBatch) {
    json::Value object = json::Value::object();
    for (std::size_t i = at; i < std::min(sent.size(), at + ai::kTranslateBatch); ++i)
      object[sent[i].key] = "[de] " + sent[i].text;
    answers.push_back("```json\n" + object.dump(2) + "\n```");
  }
  return answers;
}

void BatchReadAndMergeAGuide(benchmark::State& state) {
  const auto collected = guide_texts();
  const auto answers = canned_answers(ai::texts_to_translate(collected));
  for (auto _ : state) {
    const auto sent = ai::texts_to_translate(collected);
    const std::span<const ai::GuideText> all(sent);
    ai::TextsByKey translations;
    std::size_t batch_number = 0;
    for (std::size_t done = 0; done < sent.size(); ++batch_number) {
      const auto batch = all.subspan(done, std::min(ai::kTranslateBatch, sent.size() - done));
      benchmark::DoNotOptimize(ai::translate_instruction(batch, "German", true));
      auto read = ai::read_translated_batch(answers[batch_number], batch);
      if (!read) state.SkipWithError("an answer did not read");
      translations.merge(*read);
      done += batch.size();
    }
    auto merged = ai::merge_translations(collected, translations);
    if (merged.size() != collected.size()) state.SkipWithError("a text went missing");
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BatchReadAndMergeAGuide)->Unit(benchmark::kMillisecond);

}  // namespace
