#include "vorsel/dispatch/app_dispatch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "testkit/testkit.hpp"
#include "vorsel/ai/service.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/library/service.hpp"
#include "vorsel/run/service.hpp"

namespace app_dispatch_test {

using platform::shell::Answer;
using platform::shell::Bytes;
using platform::shell::Payload;
using namespace vorsel;

json::Value j(const char* text) { return json::Value::parse(text); }

std::string text_of(const Answer& a) {
  return platform::shell::payload_json_text(a.body).value_or("<bytes>");
}

class Calls {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }

struct FakeLibrary final : library::Service {
  Calls& calls;
  explicit FakeLibrary(Calls& c) : calls(c) {}
  // The first search waits until a second one has answered.
  std::mutex mutex;
  std::condition_variable second_done;
  bool second_answered = false;

  recorder::dispatch::Outcome<library::SaveView, recorder::manifest::EditProblem> title_draft(
      dispatch::AppHandle, const std::string& title) override {
    if (title == "throw") throw std::runtime_error("the draft went");
    return library::SaveView{{"title", title}};
  }
  recorder::dispatch::Outcome<library::SaveView, recorder::manifest::EditProblem> set_draft_zoom(dispatch::AppHandle,
                                                                                                bool) override {
    throw std::runtime_error("the draft went");
  }
  recorder::dispatch::Outcome<library::SavedGuide, library::SaveRefusal> add_draft_to_library_guide(
      dispatch::AppHandle, library::Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  recorder::dispatch::Outcome<recorder::dispatch::Nothing, library::SaveRefusal> open_guide_for_editing(
      dispatch::AppHandle, library::Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  recorder::dispatch::Outcome<library::SavedGuide, library::SaveRefusal> save_draft_to_library(
      dispatch::AppHandle, std::optional<library::Library> lib, std::optional<std::string> collection) override {
    calls.add("save " + (lib ? std::string(name_of(*lib)) : "-") + " " + opt(collection));
    if (collection == "away") return library::SaveRefusal::libraryAway;
    if (collection == "throw") throw std::runtime_error("disk gone");
    return library::SavedGuide{{"id", "g1"}};
  }
  std::vector<library::SearchHit> search_library_guides(dispatch::AppHandle, const std::string& query) override {
    if (query == "throw") throw std::runtime_error("the library folder could not be read");
    if (query == "slow") {
      std::unique_lock lock(mutex);
      second_done.wait_for(lock, std::chrono::seconds(5), [this] { return second_answered; });
    }
    return {json::Value{{"query", query}}};
  }
  recorder::dispatch::Outcome<std::string, library::CollectionFailure> make_library_collection(
      dispatch::AppHandle, library::Library, const std::string& name) override {
    if (name == "full") return library::CollectionFailure::notStored;
    if (name == "locked") return library::CollectionFailure::notAllowed;
    return name;
  }
  std::vector<library::LibraryGuideEntry> list_guides_of_libraries(dispatch::AppHandle) override {
    throw std::runtime_error("the library folder could not be read");
  }
  std::vector<library::LibraryView> list_library_views(dispatch::AppHandle) override {
    throw std::runtime_error("the library folder could not be read");
  }
  recorder::dispatch::Outcome<bool, library::ExportError> write_library_backup(dispatch::AppHandle) override {
    throw std::runtime_error("disk gone");
  }
  using Done = recorder::dispatch::Outcome<recorder::dispatch::Nothing, recorder::dispatch::Failed>;
  Done rename_library_collection(dispatch::AppHandle, library::Library, const std::string&,
                                 const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  Done delete_library_collection(dispatch::AppHandle, library::Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  Done move_guide_to_collection(dispatch::AppHandle, library::Library, const std::string&,
                                std::optional<std::string>) override {
    throw std::runtime_error("disk gone");
  }
  Done rename_library_guide(dispatch::AppHandle, library::Library, const std::string&, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  recorder::dispatch::Outcome<std::string, recorder::dispatch::Failed> duplicate_library_guide(
      dispatch::AppHandle, library::Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  Done delete_library_guide(dispatch::AppHandle, library::Library, const std::string&) override {
    throw std::runtime_error("disk gone");
  }
  recorder::dispatch::Outcome<bool, recorder::dispatch::Failed> choose_folder_library(dispatch::AppHandle) override {
    throw std::runtime_error("disk gone");
  }
};

struct FakeFiles final : files::Service {
  Calls& calls;
  explicit FakeFiles(Calls& c) : calls(c) {}
  Bytes written;

  recorder::dispatch::Outcome<std::optional<files::ExportWritten>, library::ExportError> export_guide_to_file(
      dispatch::AppHandle, library::Library, const std::string& id) override {
    calls.add("export_guide " + id);
    return std::optional<files::ExportWritten>{files::ExportWritten{"a.qmf", 10}};
  }
  recorder::dispatch::Outcome<std::optional<files::ExportWritten>, files::ExportRefusal> export_guides_to_file(
      dispatch::AppHandle, std::vector<files::GuideRef> guides) override {
    calls.add("export_guides " + std::to_string(guides.size()));
    return files::ExportRefusal{library::ExportError::notRedacted, 1};
  }
  recorder::dispatch::Outcome<Bytes, library::ExportError> guide_file_bytes(dispatch::AppHandle, library::Library,
                                                                            const std::string& id) override {
    if (id == "none") return library::ExportError::noSuchGuide;
    return Bytes{0x50, 0x4B, 0x00, 0xFF};
  }
  recorder::dispatch::Outcome<std::optional<std::string>, library::ExportError> choose_export_file(
      dispatch::AppHandle, library::Library, const std::string&, files::Made made) override {
    calls.add("choose_export " + std::string(name_of(made)));
    return std::optional<std::string>{};
  }
  recorder::dispatch::Outcome<files::ExportWritten, library::ExportError> write_export_file(dispatch::AppHandle,
                                                                                           Bytes bytes) override {
    if (bytes.empty()) return library::ExportError::notWritten;
    written = bytes;
    return files::ExportWritten{"guide.pdf", bytes.size()};
  }
  recorder::dispatch::Outcome<std::int64_t, files::ImportRefusal> import_into_library(
      dispatch::AppHandle, library::Library, bool, std::optional<std::string>, std::vector<std::uint64_t>,
      std::vector<std::uint64_t>) override {
    throw std::runtime_error("the import could not be filed");
  }
  recorder::dispatch::Outcome<json::Ordered, files::ImportRefusal> choose_and_read_import(
      dispatch::AppHandle) override {
    throw std::runtime_error("the guide file could not be read");
  }
};

struct FakeAi final : vorsel::ai::Service {
  Calls& calls;
  explicit FakeAi(Calls& c) : calls(c) {}
  recorder::dispatch::Outcome<vorsel::ai::AiView, vorsel::ai::AiRefusal> apply_ai_choice(dispatch::AppHandle, vorsel::ai::Provider p,
                                                                         const std::string& model,
                                                                         std::optional<std::string> base) override {
    calls.add("set_ai " + std::string(name_of(p)) + " " + model + " " + opt(base));
    return vorsel::ai::AiView{{"provider", std::string(name_of(p))}};
  }
};

struct FakeRun final : run::Service {
  recorder::dispatch::Outcome<recorder::runs::RunStart, run::RunRefusal> run_guide(dispatch::AppHandle,
                                                                                   library::Library,
                                                                                   const std::string&) override {
    throw std::runtime_error("the guide could not be read");
  }
  run::JourneyList library_journeys(dispatch::AppHandle) override { throw std::runtime_error("the pool went away"); }
};

class AppDispatch : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  Calls calls;
  FakeLibrary library{calls};
  FakeFiles files{calls};
  FakeAi ai{calls};
  FakeRun run;
  platform::system::MemorySystem system;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};

  void SetUp() override {
    loop.on_loop([this] {
      for (const char* label : {"library", "settings", "main"}) {
        platform::shell::WindowSpec window_spec;
        window_spec.label = label;
        window_spec.url = std::string(label) + ".html";
        ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
      }
    });
    dispatch::ProgramServices services;
    services.app.library = &library;
    services.app.files = &files;
    services.app.ai = &ai;
    services.app.run = &run;
    services.app.system = &system;
    loop.shell().set_command_handler(dispatch::make_command_handler(loop.shell(), runtime, services));
  }

  Answer call(const std::string& name, Payload payload = json::Value::object(), const std::string& window = "library") {
    auto answer = loop.shell().invoke(window, name, std::move(payload));
    return testkit::wait_answer(answer);
  }
};

TEST_F(AppDispatch, ReadsArgumentsByKeyAndWritesAnswersAndRefusals) {
  struct Row {
    const char* name;
    Payload payload;
    bool ok;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"name_guide", j(R"({"title": 3})"), false,
       "\"invalid args `title` for command `name_guide`: invalid type: integer `3`, expected a string\""},
      {"name_guide", j(R"({"title": "Pay"})"), true, R"({"title":"Pay"})"},
      {"set_ai", j(R"({"provider": "azure", "model": "m"})"), false,
       "\"invalid args `provider` for command `set_ai`: unknown variant `azure`, expected one of `openAi`, `groq`, "
       "`anthropic`, `gemini`, `local`, `custom`\""},
      {"set_ai", j(R"({"provider": "groq", "model": "m", "baseUrl": null})"), true, R"({"provider":"groq"})"},
      {"choose_export", j(R"({"library": "local", "id": "g", "format": "docx"})"), false,
       "\"invalid args `format` for command `choose_export`: unknown variant `docx`, expected one of `pdf`, `word`, "
       "`powerPoint`, `markdown`, `webPage`, `gif`, `video`\""},
      {"choose_export", j(R"({"library": "local", "id": "g", "format": "word"})"), true, "null"},
      {"export_guide", j(R"({"library": "Local", "id": "g"})"), false,
       "\"invalid args `library` for command `export_guide`: unknown variant `Local`, expected one of `local`, "
       "`folder`, `server`\""},
      {"export_guide", j(R"({"library": "folder", "id": "g"})"), true, R"({"name":"a.qmf","bytes":10})"},
      {"export_guides", j(R"({"guides": [{"library": "local", "id": "a", "title": "t"}, {"library": "server", "id": "b"}]})"),
       false, R"({"why":"notRedacted","guide":1})"},
      {"save_to_library", json::Value(nullptr), true, R"({"id":"g1"})"},
      {"save_to_library", j(R"({"library": null, "collection": "away"})"), false, "\"libraryAway\""},
      {"add_collection", j(R"({"library": "local", "name": "full"})"), false, "\"notSaved\""},
      {"add_collection", j(R"({"library": "local", "name": "locked"})"), false, "\"notAllowed\""},
      {"add_collection", j(R"({"library": "local", "name": "Tips"})"), true, "\"Tips\""},
      // A JSON payload reaches the body as no bytes; the body refuses it.
      {"write_export", j(R"({"body": [1, 2]})"), false, "\"notWritten\""},
      {"export_source", j(R"({"library": "local", "id": "none"})"), false, "\"noSuchGuide\""},
      {"export_source", j(R"({"library": "local", "id": "g"})"), true, "<bytes>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Answer a = call(row.name, row.payload);
    EXPECT_EQ(a.ok, row.ok);
    EXPECT_EQ(text_of(a), row.answer);
  }
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"set_ai groq m -", "choose_export word", "export_guide g",
                                                     "export_guides 2", "save - -", "save - away"}));
  EXPECT_TRUE(files.written.empty());
}

TEST_F(AppDispatch, RawBytesTravelByteForByteBothWays) {
  Bytes every(256);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i);
  Answer written = call("write_export", every);
  EXPECT_EQ(text_of(written), R"({"name":"guide.pdf","bytes":256})");
  EXPECT_EQ(files.written, every);
  Answer source = call("export_source", json::Value{{"library", "local"}, {"id", "g"}});
  ASSERT_TRUE(source.ok);
  EXPECT_EQ(std::get<Bytes>(source.body), (Bytes{0x50, 0x4B, 0x00, 0xFF}));
}

TEST_F(AppDispatch, AbnormalEndsGiveTheRowsOwnOutcome) {
  EXPECT_EQ(text_of(call("back_up_library", json::Value::object(), "settings")), "\"notWritten\"");
  EXPECT_EQ(text_of(call("confirm_import", j(R"({"library": "local", "asInFile": true, "replace": [], "skip": []})"))),
            "\"notFiled\"");
  EXPECT_EQ(text_of(call("read_import")), "\"unreadable\"");
  // Positions are numbers of the shown list; anything else is not read.
  for (const char* bad : {R"(["0"])", "[-1]", "[1.5]"}) {
    const std::string payload =
        std::string(R"({"library": "local", "asInFile": true, "replace": )") + bad + R"(, "skip": []})";
    Answer refused = call("confirm_import", j(payload.c_str()));
    EXPECT_FALSE(refused.ok) << bad;
  }
  Answer guides = call("library_guides");
  EXPECT_TRUE(guides.ok);
  EXPECT_EQ(text_of(guides), "[]");
  EXPECT_EQ(text_of(call("run_guide", j(R"({"library": "local", "id": "g"})"))), "\"noSuchGuide\"");
  Answer journeys = call("library_journeys");
  EXPECT_TRUE(journeys.ok);
  EXPECT_EQ(text_of(journeys), "[]");
  Answer views = call("libraries_view");
  EXPECT_FALSE(views.ok);
  EXPECT_EQ(text_of(views), "\"the library folder could not be read\"");
  // Each pooled library row's own fallback.
  EXPECT_EQ(text_of(call("search_library", j(R"({"query": "throw"})"))), "[]");
  EXPECT_EQ(text_of(call("choose_library_folder", json::Value::object(), "settings")), "\"notWritable\"");
  EXPECT_EQ(text_of(call("delete_guide", j(R"({"library": "local", "id": "g"})"))), "\"notDeleted\"");
  EXPECT_EQ(text_of(call("name_guide", j(R"({"title": "throw"})"))), "\"nothingToEdit\"");
  EXPECT_EQ(text_of(call("set_guide_zoom", j(R"({"enabled": true})"))), "\"nothingToEdit\"");
  EXPECT_EQ(text_of(call("save_to_library", j(R"({"collection": "throw"})"))), "\"notSaved\"");
  EXPECT_EQ(text_of(call("add_to_library_guide", j(R"({"library": "local", "id": "g"})"))), "\"notSaved\"");
  EXPECT_EQ(text_of(call("open_guide", j(R"({"library": "local", "id": "g"})"))), "\"notSaved\"");
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"rename_collection", R"({"library": "local", "from": "a", "to": "b"})"},
           {"delete_collection", R"({"library": "local", "name": "a"})"},
           {"set_guide_collection", R"({"library": "local", "id": "g", "collection": "a"})"},
           {"rename_guide", R"({"library": "local", "id": "g", "title": "t"})"},
           {"duplicate_guide", R"({"library": "local", "id": "g"})"}}) {
    EXPECT_EQ(text_of(call(name, j(args.c_str()))), "\"notSaved\"") << name;
  }
}

TEST_F(AppDispatch, TwoSearchesAreAnsweredEachToItsOwnCallInTheOrderTheyFinish) {
  auto slow = loop.shell().invoke("library", "search_library", json::Value{{"query", "slow"}});
  auto quick = loop.shell().invoke("library", "search_library", json::Value{{"query", "quick"}});
  Answer second = testkit::wait_answer(quick);
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    std::lock_guard lock(library.mutex);
    library.second_answered = true;
  }
  library.second_done.notify_all();
  Answer first = testkit::wait_answer(slow);
  EXPECT_EQ(text_of(second), R"([{"query":"quick"}])");
  EXPECT_EQ(text_of(first), R"([{"query":"slow"}])");
}

TEST_F(AppDispatch, ComputerNameIsTheHostNameOrNothing) {
  EXPECT_EQ(text_of(call("computer_name", json::Value::object(), "settings")), "\"test-computer\"");
  system.host_name = std::nullopt;
  EXPECT_EQ(text_of(call("computer_name", json::Value::object(), "settings")), "\"\"");
  system.host_name = std::string("caf\xc3");
  Answer cut = call("computer_name", json::Value::object(), "settings");
  EXPECT_TRUE(cut.ok);
  EXPECT_EQ(text_of(cut), "\"\"");
}

TEST_F(AppDispatch, SyncLibraryWakesTheSyncTask) {
  auto& notifier = dispatch::library_sync_notifier();
  (void)notifier.wait_for(std::chrono::milliseconds(0));  // a wake left by another test
  std::atomic<bool> woken = false;
  std::thread sync([&] { woken = notifier.wait_for(std::chrono::seconds(5)); });
  EXPECT_EQ(text_of(call("sync_library")), "null");
  sync.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(notifier.wait_for(std::chrono::milliseconds(1)));
}

TEST(AppTable, HoldsTheSixtyFourCommandsUnderTheirUnits) {
  const auto& table = dispatch::app_commands();
  std::set<std::string_view> names;
  std::map<std::string_view, int> units;
  int sync = 0;
  for (const auto& c : table) {
    names.insert(c->name());
    ++units[c->unit()];
    sync += c->run() == recorder::dispatch::Run::main;
    EXPECT_GE(c->name().size(), 6u);
    EXPECT_LE(c->name().size(), 22u);
  }
  EXPECT_EQ(names.size(), 64u);
  // The library views went to the pool: the folder they ask may not answer;
  // so did the AI rows that reach the credential store, which may wait on
  // an unlock prompt.
  EXPECT_EQ(sync, 22);
  EXPECT_EQ(units, (std::map<std::string_view, int>{
                       {"library", 24}, {"quality", 2}, {"place", 2}, {"server", 14}, {"files", 11}, {"links", 1},
                       {"run", 2}, {"ai", 8}}));
  for (const auto& path : dispatch::app_command_paths()) {
    EXPECT_NE(path.find(" :: "), std::string::npos) << path;
  }
}

}  // namespace app_dispatch_test
