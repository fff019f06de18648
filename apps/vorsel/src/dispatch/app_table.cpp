// The app's 63 commands: name, unit, run kind, arguments by key, and the
// owner's operation each calls once. Synchronous commands run on the main
// thread; the asynchronous ones whose body waits on files, dialogs or the
// network run on the blocking pool, the two that only raise a window as
// plain runtime tasks.

#include "libclient/service.hpp"
#include "recorder/program/args.hpp"
#include "recorder/settings/service.hpp"
#include "vorsel/ai/service.hpp"
#include "vorsel/dispatch/app_dispatch.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/files/export_pictures.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/launch.hpp"
#include "vorsel/library/service.hpp"
#include "vorsel/run/service.hpp"
#include "vorsel/server/service.hpp"

namespace vorsel::dispatch {

namespace {

using C = AppCall;
using library::Library;
using recorder::dispatch::add;
using recorder::dispatch::answer;
using recorder::dispatch::arg;
using recorder::dispatch::flag;
using recorder::dispatch::list_arg;
using recorder::dispatch::optional_arg;
using recorder::dispatch::optional_text;
using recorder::dispatch::Param;
using recorder::dispatch::refuse_kind;
using recorder::dispatch::Reply;
using recorder::dispatch::reply_or_kind;
using recorder::dispatch::Run;
using recorder::dispatch::text;

json::Value sample_library() { return "local"; }
json::Value sample_made() { return "pdf"; }
json::Value sample_provider() { return "openAi"; }
json::Value sample_guide_ref() { return {{"library", "local"}, {"id", "a"}}; }
json::Value sample_zero() { return 0; }

Param<Library> library_arg() { return arg<library::read_library, sample_library>("library", "Library"); }
Param<std::optional<Library>> optional_library() {
  return optional_arg<library::read_library, sample_library>("library", "Library?");
}
Param<files::Made> made(std::string_view key) { return arg<files::read_made, sample_made>(key, "Made"); }
Param<ai::Provider> provider(std::string_view key) { return arg<ai::read_provider, sample_provider>(key, "Provider"); }
Param<std::vector<files::GuideRef>> guide_refs(std::string_view key) {
  return list_arg<files::read_guide_ref, sample_guide_ref>(key, "list of guide reference");
}
// Positions in a list the command was shown before, such as an import's guides.
Param<std::vector<std::uint64_t>> positions(std::string_view key) {
  return list_arg<json::read_u64, sample_zero>(key, "list of position");
}

Reply add_collection(const C& c, Library lib, std::string name) {
  auto made = c.library().make_library_collection(c.app(), lib, name);
  if (made) return answer(made.value());
  return refuse_kind(made.error() == library::CollectionFailure::notStored ? "notSaved" : "notAllowed");
}

// A list of records that keep their members' order, answered as one array.
json::Ordered ordered_list(std::vector<json::Ordered> records) {
  json::Ordered list = json::Ordered::array();
  for (auto& record : records) list.push_back(std::move(record));
  return list;
}

recorder::dispatch::OnThrow refusing(std::string_view kind) {
  return {recorder::dispatch::OnThrow::How::refuse, std::string(kind)};
}

json::Ordered library_server(const C& c) {
  auto& server = c.server();
  auto paired = server.load_paired_server(c.app());
  if (!paired) return nullptr;
  return server.library_server_view(c.app(), *paired);
}

AppTable build() {
  AppTable t;
  constexpr auto sync = Run::main;
  constexpr auto task = Run::task;
  constexpr auto pool = Run::pool;

  // Unit library.
  add<C>(t, "save_state", "library", sync, [](const C& c) { return c.library().draft_save_view(); });
  add<C>(t, "name_guide", "library", pool,
         [](const C& c, std::string title) { return c.library().title_draft(c.app(), title); }, text("title"))
      .set_on_throw(refusing("nothingToEdit"));
  add<C>(t, "set_guide_zoom", "library", pool,
         [](const C& c, bool on) { return c.library().set_draft_zoom(c.app(), on); }, flag("enabled"))
      .set_on_throw(refusing("nothingToEdit"));
  add<C>(t, "save_to_library", "library", pool,
         [](const C& c, std::optional<Library> lib, std::optional<std::string> collection) {
           return c.library().save_draft_to_library(c.app(), lib, std::move(collection));
         },
         optional_library(), optional_text("collection"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "add_to_library_guide", "library", pool,
         [](const C& c, Library lib, std::string id) { return c.library().add_draft_to_library_guide(c.app(), lib, id); },
         library_arg(), text("id"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "library_guides", "library", pool,
         [](const C& c) { return ordered_list(c.library().list_guides_of_libraries(c.app())); })
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, json::Value::array()});
  // Pooled: it asks the folder library's folder, which may be a share that
  // does not answer, and reads every manifest.
  add<C>(t, "libraries_view", "library", pool,
         [](const C& c) { return ordered_list(c.library().list_library_views(c.app())); });
  add<C>(t, "open_guide", "library", pool,
         [](const C& c, Library lib, std::string id) { return c.library().open_guide_for_editing(c.app(), lib, id); },
         library_arg(), text("id"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "delete_guide", "library", pool,
         [](const C& c, Library lib, std::string id) {
           return reply_or_kind(c.library().delete_library_guide(c.app(), lib, id), "notDeleted");
         },
         library_arg(), text("id"))
      .set_on_throw(refusing("notDeleted"));
  add<C>(t, "set_guide_collection", "library", pool,
         [](const C& c, Library lib, std::string id, std::optional<std::string> collection) {
           return reply_or_kind(c.library().move_guide_to_collection(c.app(), lib, id, std::move(collection)),
                                "notSaved");
         },
         library_arg(), text("id"), optional_text("collection"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "add_collection", "library", sync, add_collection, library_arg(), text("name"));
  add<C>(t, "rename_collection", "library", pool,
         [](const C& c, Library lib, std::string from, std::string to) {
           return reply_or_kind(c.library().rename_library_collection(c.app(), lib, from, to), "notSaved");
         },
         library_arg(), text("from"), text("to"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "delete_collection", "library", pool,
         [](const C& c, Library lib, std::string name) {
           return reply_or_kind(c.library().delete_library_collection(c.app(), lib, name), "notSaved");
         },
         library_arg(), text("name"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "rename_guide", "library", pool,
         [](const C& c, Library lib, std::string id, std::string title) {
           return reply_or_kind(c.library().rename_library_guide(c.app(), lib, id, title), "notSaved");
         },
         library_arg(), text("id"), text("title"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "duplicate_guide", "library", pool,
         [](const C& c, Library lib, std::string id) {
           return reply_or_kind(c.library().duplicate_library_guide(c.app(), lib, id), "notSaved");
         },
         library_arg(), text("id"))
      .set_on_throw(refusing("notSaved"));
  add<C>(t, "search_library", "library", pool,
         [](const C& c, std::string query) { return ordered_list(c.library().search_library_guides(c.app(), query)); },
         text("query"))
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, json::Value::array()});
  add<C>(t, "open_library", "library", task, [](const C& c) { c.library().show_library_window(c.app()); });
  add<C>(t, "present_guide", "library", task,
         [](const C& c, Library lib, std::string id) { c.library().present_guide(c.app(), lib, id); }, library_arg(),
         text("id"));
  add<C>(t, "presented_guide", "library", pool, [](const C& c) { return c.library().read_presented_guide(c.app()); })
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, nullptr});
  // A text step's seq of the presented guide: the page never sends a URL.
  add<C>(t, "open_step_link", "library", pool,
         [](const C& c, std::uint64_t seq) { return c.library().open_presented_step_link(c.app(), seq); },
         recorder::dispatch::number("seq"))
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, false});
  add<C>(t, "set_viewer_fullscreen", "library", sync,
         [](const C& c, bool on) { return c.library().set_viewer_window_fullscreen(c.app(), on); }, flag("on"));
  add<C>(t, "close_viewer", "library", sync, [](const C& c) { c.library().close_viewer_window(c.app()); });
  add<C>(t, "reveal_library", "library", sync,
         [](const C& c, Library lib) { return c.library().reveal_library_folder(c.app(), lib); }, library_arg());
  add<C>(t, "set_library_on", "library", sync,
         [](const C& c, Library lib, bool on) { return c.library().turn_library_on(c.app(), lib, on); },
         library_arg(), flag("on"));

  // Unit quality.
  add<C>(t, "full_resolution", "quality", sync, [](const C& c) { return c.settings().full_resolution_setting(); });
  add<C>(t, "set_full_resolution", "quality", pool,
         [](const C& c, bool on) {
           return reply_or_kind(c.settings().set_full_resolution_preference(on), "notWritten");
         },
         flag("on"));

  // Unit place.
  add<C>(t, "choose_library_folder", "place", pool,
         [](const C& c) { return reply_or_kind(c.library().choose_folder_library(c.app()), "notWritable"); })
      .set_on_throw(refusing("notWritable"));
  add<C>(t, "back_up_library", "place", pool, [](const C& c) { return c.library().write_library_backup(c.app()); })
      .set_on_throw({recorder::dispatch::OnThrow::How::refuse, "notWritten"});

  // Unit server.
  add<C>(t, "join_by_invitation", "server", pool,
         [](const C& c, std::string address, std::string code, std::string device) {
           return c.server().join_by_invitation(c.app(), address, code, device);
         },
         text("address"), text("code"), text("device"));
  add<C>(t, "unpair_server", "server", pool, [](const C& c) { c.server().unpair_server(c.app()); });
  add<C>(t, "invite_server", "server", pool, [](const C& c) { return c.server().invite_server(c.app()); });
  add<C>(t, "computer_name", "server", sync, [](const C& c) { return computer_name_text(c.system()); });
  // Never a refusal: a search that fails found nothing.
  add<C>(t, "find_servers", "server", pool,
         [](const C& c) {
           json::Ordered found = json::Ordered::array();
           for (auto& server : c.finder().find_library_servers()) found.push_back(std::move(server));
           return found;
         })
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, json::Value::array()});
  add<C>(t, "ask_to_join", "server", pool,
         [](const C& c, std::string address, std::string device) { return c.server().ask_to_join(address, device); },
         text("address"), text("device"));
  add<C>(t, "wait_to_join", "server", pool, [](const C& c) { return c.server().wait_to_join(c.app()); });
  add<C>(t, "cancel_join", "server", sync, [](const C& c) { c.server().cancel_pending_join(); });
  add<C>(t, "opened_join_link", "server", sync, [](const C& c) { return c.server().take_opened_join_link(); });
  add<C>(t, "managed_join", "server", sync, [](const C& c) {
    auto view = c.server().managed_join_view();
    return view ? std::move(*view) : json::Ordered(nullptr);
  });
  add<C>(t, "ask_managed_join_again", "server", sync, [](const C& c) { c.server().spawn_managed_join(c.app()); });
  add<C>(t, "rejoin_managed_server", "server", sync, [](const C& c) { c.server().rejoin_managed(c.app()); });
  add<C>(t, "library_server", "server", sync, library_server);
  add<C>(t, "sync_library", "server", sync, [](const C&) { library_sync_notifier().wake(); });

  // Unit files.
  add<C>(t, "export_guide", "files", pool,
         [](const C& c, Library lib, std::string id) { return c.files().export_guide_to_file(c.app(), lib, id); },
         library_arg(), text("id"))
      .set_on_throw(refusing("notWritten"));
  add<C>(t, "export_guides", "files", pool,
         [](const C& c, std::vector<files::GuideRef> guides) {
           return c.files().export_guides_to_file(c.app(), std::move(guides));
         },
         guide_refs("guides"))
      .set_on_throw(recorder::dispatch::OnThrow::of_record(
          recorder::dispatch::OnThrow::How::refuse,
          files::to_json(files::ExportRefusal{library::ExportError::notWritten, std::nullopt})));
  add<C>(t, "export_source", "files", pool,
         [](const C& c, Library lib, std::string id) { return c.files().guide_file_bytes(c.app(), lib, id); },
         library_arg(), text("id"))
      .set_on_throw(refusing("notWritten"));
  add<C>(t, "choose_export", "files", pool,
         [](const C& c, Library lib, std::string id, files::Made format) {
           return c.files().choose_export_file(c.app(), lib, id, format);
         },
         library_arg(), text("id"), made("format"))
      .set_on_throw(refusing("notWritten"));
  // A JSON payload reaches the body as no bytes, which it refuses in its
  // own words and keeps the choice.
  add<C>(t, "write_export", "files", pool,
         [](const C& c, platform::shell::Bytes bytes) { return c.files().write_export_file(c.app(), std::move(bytes)); },
         recorder::dispatch::raw_body_or_none("body"))
      .set_on_throw(refusing("notWritten"));
  // A step's picture for a document the page makes, in the form it stores.
  add<C>(t, "export_picture", "files", pool,
         [](const C&, platform::shell::Bytes bytes) { return files::served_export_picture(bytes); },
         recorder::dispatch::raw_body("body"))
      .set_on_throw(refusing("pictureDamaged"));
  add<C>(t, "cancel_export", "files", sync, [](const C& c) { c.files().forget_pending_export(); });
  add<C>(t, "reveal_export", "files", sync, [](const C& c) { return c.files().reveal_written_export(c.app()); });
  add<C>(t, "read_import", "files", pool, [](const C& c) { return c.files().choose_and_read_import(c.app()); })
      .set_on_throw({recorder::dispatch::OnThrow::How::refuse, "unreadable"});
  add<C>(t, "confirm_import", "files", pool,
         [](const C& c, Library lib, bool as_in_file, std::optional<std::string> collection,
            std::vector<std::uint64_t> replace, std::vector<std::uint64_t> skip) {
           return c.files().import_into_library(c.app(), lib, as_in_file, std::move(collection), std::move(replace),
                                                std::move(skip));
         },
         library_arg(), flag("asInFile"), optional_text("collection"), positions("replace"), positions("skip"))
      .set_on_throw({recorder::dispatch::OnThrow::How::refuse, "notFiled"});
  add<C>(t, "cancel_import", "files", sync, [](const C& c) { c.files().clear_waiting_import(); });

  // Unit links.
  // The slot of the guide file read at launch lives with the launch code.
  add<C>(t, "opened_import", "links", sync, [](const C&) {
    auto opened = launch::take_opened_import();
    return opened ? std::move(*opened) : json::Ordered(nullptr);
  });

  // Unit run.
  add<C>(t, "run_guide", "run", pool,
         [](const C& c, Library lib, std::string id) { return c.run().run_guide(c.app(), lib, id); }, library_arg(),
         text("id"))
      .set_on_throw({recorder::dispatch::OnThrow::How::refuse, "noSuchGuide"});
  add<C>(t, "library_journeys", "run", pool, [](const C& c) { return c.run().library_journeys(c.app()); })
      .set_on_throw({recorder::dispatch::OnThrow::How::answer, json::Value::array()});

  // Unit ai.
  add<C>(t, "ai_settings", "ai", sync, [](const C& c) { return c.ai().ai_settings_view(c.app()); });
  add<C>(t, "set_ai", "ai", sync,
         [](const C& c, ai::Provider chosen, std::string model, std::optional<std::string> base_url) {
           return c.ai().apply_ai_choice(c.app(), chosen, model, std::move(base_url));
         },
         provider("provider"), text("model"), optional_text("baseUrl"));
  // The credential store may wait on the desktop's unlock prompt: never on
  // the main thread.
  add<C>(t, "set_ai_key", "ai", pool, [](const C& c, std::string key) { return c.ai().store_ai_key(c.app(), key); },
         text("key"));
  add<C>(t, "turn_off_ai", "ai", sync, [](const C& c) { return c.ai().turn_ai_off(c.app()); });
  add<C>(t, "ai_models", "ai", pool, [](const C& c) { return c.ai().ai_models(c.app()); });
  add<C>(t, "polish_draft", "ai", pool, [](const C& c) { return c.ai().polish_draft(c.app()); });
  add<C>(t, "translate_guide", "ai", pool,
         [](const C& c, Library lib, std::string id, std::string language, bool keep_names) {
           return c.ai().translate_guide(c.app(), lib, id, language, keep_names);
         },
         library_arg(), text("id"), text("language"), flag("keepNames"));
  add<C>(t, "translation_target", "ai", pool, [](const C& c) { return c.ai().translation_target_view(c.app()); });
  return t;
}

}  // namespace

const AppTable& app_commands() {
  // Kept until exit on purpose, as the runtime is: a pool command may still
  // be running its row when main returns.
  static const AppTable* table = new AppTable(build());
  return *table;
}

}  // namespace vorsel::dispatch
