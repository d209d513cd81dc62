// This computer's own settings: the person who uses it, and which store
// its workspaces live in — its own files, or the firm's shared store. They
// are kept in the data folder's settings file, never in a workspace; the
// shared store's password, when Settings is given one, in the keyring.
#include "app/use_case.h"

#include "app/args.h"
#include "core/store/computer_settings.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"
#include "core/store/store_address.h"

namespace calvero::cases {
namespace {

constexpr const char* kNoKeyringForPassword =
    "No system keyring is running, so the password can't be kept safely; nothing was saved. Put it in "
    "~/.pgpass on this computer instead (host:port:database:user:password) and leave the password empty "
    "here, or start your desktop's keyring and try again.";

Json computerJson(const App& app) {
  Json out = Json::object();
  out["userName"] = app.userName();
  const std::string address = app.storeAddress();
  out["storeAddress"] = addressWithoutPassword(address);
  if (!app.options().store_given_by.empty()) out["storeGivenBy"] = app.options().store_given_by;
  out["storePasswordKept"] = app.storePasswordKept();
  auto store = app.store();
  out["location"] = store ? (*store)->location() : std::string();
  return out;
}

// A store at `address`, after it answered: it is reached, its layout is
// there or made, and the firm workspace can be read.
Result<std::shared_ptr<const MatterStore>> reachedStore(const App& app, const std::string& address,
                                                        const std::string& password) {
  auto store = openMatterStore(app.options().data_dir, {address, password});
  if (!store) return store.error();
  auto counter = (*store)->changeCounter(kFirmWorkspace);
  if (!counter) return counter.error();
  return std::shared_ptr<const MatterStore>(std::move(*store));
}

}  // namespace

Result<CommandOutput> getComputer(App& app, const CommandInput&) {
  return CommandOutput{computerJson(app), std::nullopt, "", ""};
}

Result<CommandOutput> checkStore(App& app, const CommandInput& in) {
  auto given = textArg(in.args, "storeAddress");
  if (!given) return given.error();
  auto address = checkStoreAddress(*given);
  if (!address) return address.error();
  auto password = optionalTextArg(in.args, "storePassword");
  if (!password) return password.error();
  auto store = reachedStore(app, *address, password->value_or(""));
  if (!store) return store.error();
  Json out = Json::object();
  out["location"] = (*store)->location();
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

// Saves what is given, after checking it: a new store must answer before
// anything is saved, and a password is kept in the keyring or not at all.
Result<CommandOutput> saveComputer(App& app, const CommandInput& in) {
  auto name = optionalTextArg(in.args, "userName");
  if (!name) return name.error();
  auto given = optionalTextArg(in.args, "storeAddress");
  if (!given) return given.error();
  auto password_arg = optionalTextArg(in.args, "storePassword");
  if (!password_arg) return password_arg.error();
  const std::string password = password_arg->value_or("");

  ComputerSettings settings;
  settings.userName = name->has_value() ? **name : app.userName();
  settings.storeAddress = app.options().store_given_by.empty() ? app.storeAddress() : "";
  settings.storePasswordKept = app.options().store_given_by.empty() && app.storePasswordKept();
  if (!app.options().store_given_by.empty()) {
    // The store was given for this run; the settings keep what they had.
    auto kept = loadComputerSettings(app.options().data_dir);
    if (!kept) return kept.error();
    settings.storeAddress = kept->storeAddress;
    settings.storePasswordKept = kept->storePasswordKept;
  }
  bool store_changed = false;
  std::shared_ptr<const MatterStore> next;
  if (given->has_value()) {
    auto address = checkStoreAddress(**given);
    if (!address) return address.error();
    if (addressHasPassword(*address)) {
      return makeError(ErrorCode::kInvalidArgument,
                       "Leave the password out of the address and enter it as the password: it is then kept in "
                       "the system keyring, never in the settings");
    }
    store_changed = *address != settings.storeAddress || !password.empty();
    if (store_changed && !app.options().store_given_by.empty()) {
      return makeError(ErrorCode::kConflict, "This Calvero was started with " + app.options().store_given_by +
                                                 ", which chooses the store for as long as it runs; start it "
                                                 "without, and the shared workspace set here applies");
    }
    if (store_changed) {
      std::string use_password = password;
      if (use_password.empty() && *address == settings.storeAddress && settings.storePasswordKept) {
        auto kept = app.options().credentials->get(kSharedStorePasswordEntry);
        if (kept && *kept) use_password = **kept;
      }
      auto store = reachedStore(app, *address, use_password);
      if (!store) return store.error();
      next = std::move(*store);
      if (!password.empty()) {
        if (Status s = app.options().credentials->set(kSharedStorePasswordEntry, password); !s) {
          if (s.error().code == ErrorCode::kUnavailable) return makeError(ErrorCode::kUnavailable, kNoKeyringForPassword);
          return s.error();
        }
        settings.storePasswordKept = true;
      } else if (*address != settings.storeAddress) {
        // Another store's password would not be this one's.
        settings.storePasswordKept = false;
        (void)app.options().credentials->clear(kSharedStorePasswordEntry);
      }
      settings.storeAddress = *address;
    }
  }
  if (Status s = saveComputerSettings(app.options().data_dir, settings); !s) return s.error();
  app.setUserName(settings.userName);
  if (next) app.useStore(std::move(next), settings.storeAddress, settings.storePasswordKept);
  Json out = computerJson(app);
  out["storeChanged"] = store_changed;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero::cases
