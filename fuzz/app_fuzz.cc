// The command table with any command name, JSON arguments and payload, on a
// copy of a small workspace (the firm's with one call and its recording,
// and the sample) with an in-memory keyring and fixed clocks.
//
// An input is "COMMAND\nJSON ARGUMENTS\0PAYLOAD"; without a line break it is
// only a command name. A command either succeeds or fails with a message,
// the store stays readable, and a failed command leaves every matter as it
// was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/base/text.h"
#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"
#include "core/store/store_address.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace calvero;
namespace fs = std::filesystem;

constexpr int64_t kNow = 1797170400000;  // 2026-12-13T14:00:00.000Z

std::unique_ptr<App> makeApp(const fs::path& dir) {
  AppOptions options;
  options.data_dir = dir;
  options.credentials = std::make_shared<MemoryCredentialStore>();
  options.now_ms = [now = kNow]() mutable { return now += 1000; };
  options.local_year = [](int64_t) { return 2026; };
  options.deliverables_dir = dir / "out";
  options.reveal_file = [](const fs::path&) {};
  return std::make_unique<App>(std::move(options));
}

Json everyMatter(const MatterStore& store) {
  Json all = Json::object();
  for (const std::string_view ws : {kFirmWorkspace, kSampleWorkspace}) {
    auto matters = store.matters(ws);
    FUZZ_CHECK(matters.has_value());
    all[std::string(ws)] = toJson(*matters);
  }
  return all;
}

// The workspace every input starts from, made once: the firm's workspace
// with a call and its recording (CV-2026-0001) and a second call of the same
// caller (CV-2026-0002, flagged), and the sample workspace.
const fs::path& templateFolder() {
  static const fs::path dir = [] {
    // A pull goes nowhere but to a closed port on this computer.
    ::setenv("CALVERO_SERVICE_ORIGIN", "http://127.0.0.1:9", 1);
    const fs::path folder = fuzz::scratchFolder() / "template";
    fs::create_directories(folder);
    auto app = makeApp(folder);
    const auto run = [&](const char* command, Json args, std::string payload = "") {
      auto out = app->invoke(command, CommandInput{std::move(args), std::move(payload)});
      if (!out) {
        std::fprintf(stderr, "the template workspace: %s: %s\n", command,
                     out.error().message.c_str());
        std::abort();
      }
    };
    run("open_workspace", {{"workspace", "firm"}});
    run("open_workspace", {{"workspace", "sample"}});
    run("add_call",
        {{"workspace", "firm"},
         {"transcript",
          "Agent: Thank you for calling. Can I have your full name?\n"
          "Caller: My name is Dana Whitfield.\n"
          "Agent: What happened?\n"
          "Caller: I slipped on a wet floor at the Harbor Grocery last Tuesday.\n"},
         {"startedAt", "2026-12-11T14:30:00.000Z"},
         {"callerNumber", "(786) 555-0112"},
         {"recordingName", "call.mp3"},
         {"recordingType", "audio/mpeg"}},
        std::string(2048, '\x7f'));
    // The same caller again: the second matter holds a conflict flag.
    run("add_call", {{"workspace", "firm"},
                     {"transcript",
                      "Agent: Who am I speaking with?\n"
                      "Caller: This is Dana Whitfield again, about the Harbor Grocery.\n"
                      "Agent: What can we do for you?\n"
                      "Caller: The store manager Curt Hale called me yesterday.\n"},
                     {"startedAt", "2026-12-12T10:00:00.000Z"}});
    return folder;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& origin = templateFolder();
  static const Json before = everyMatter(SqliteMatterStore(origin));

  const std::string_view input = fuzz::asText(data, size);
  const size_t line_end = input.find('\n');
  const std::string command(input.substr(0, line_end));
  CommandInput in;
  if (line_end != std::string_view::npos) {
    const std::string_view rest = input.substr(line_end + 1);
    const size_t nul = rest.find('\0');
    auto args = parseJson(rest.substr(0, nul));
    if (!args) return 0;
    in.args = std::move(*args);
    if (nul != std::string_view::npos) in.payload = std::string(rest.substr(nul + 1));
  }

  // A shared store's address would send the run out to a server.
  if (const auto address = in.args.is_object() ? in.args.find("storeAddress") : in.args.end();
      address != in.args.end() && address->is_string() &&
      isSharedStoreAddress(text::trim(address->get<std::string>()))) {
    return 0;
  }

  const fs::path dir = fuzz::scratchFolder() / "work";
  fs::remove_all(dir);
  fs::copy(origin, dir, fs::copy_options::recursive);
  const auto app = makeApp(dir);
  const auto out = app->invoke(command, in);
  const Json after = everyMatter(SqliteMatterStore(dir));
  // For whoever writes seeds: what each command made of its input.
  if (std::getenv("CALVERO_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "  %s: %s\n", command.c_str(),
                 out ? "done" : out.error().message.c_str());
  }
  if (!out) {
    FUZZ_CHECK(!out.error().message.empty());
    FUZZ_CHECK(after == before);
  }
  return 0;
}
