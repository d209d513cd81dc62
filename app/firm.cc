// The firm profile and its intake line secret.
#include "app/use_case.h"

#include "app/args.h"
#include "app/sample_workspace.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/rules/matter_build.h"
#include "core/store/credentials.h"
#include "core/store/firm_profile.h"
#include "core/store/matter_store.h"

namespace calvero::cases {
namespace {

constexpr const char* kBlankFirmName = "Enter the firm's name: it heads the workspace and names its exports.";

// Said, instead of the keyring's own error text, when a signing secret could
// not be kept because no Secret Service runs in the session.
constexpr const char* kNoKeyring =
    "No system keyring is running, so the signing secret can't be kept safely and was not saved; the rest "
    "of the settings were saved. Start your desktop's keyring (GNOME Keyring or KWallet), then enter the "
    "secret again.";

}  // namespace

// The workspace's firm profile without opening the workspace: nothing is
// written, and a workspace that was never opened shows its default profile.
// When its secret cannot be read, "keyringError" says why.
Result<CommandOutput> getFirm(const Context& c, const CommandInput&) {
  std::optional<Error> keyring;
  auto firm = loadFirm(c.store, *c.app.options().credentials, c.ws, &keyring);
  if (!firm) return firm.error();
  const Firm profile = *firm ? **firm : (c.ws == kSampleWorkspace ? sampleFirm() : defaultFirm());
  Json out = Json::object();
  out["firm"] = firmForPage(profile);
  if (keyring) out["keyringError"] = keyring->message;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

Result<CommandOutput> saveFirmCommand(const Context& c, const CommandInput& in) {
  const auto it = in.args.find("firm");
  if (it == in.args.end() || !it->is_object()) return invalid("missing argument \"firm\"");
  Json given = *it;
  given.erase("hasSecret");
  auto firm = firmFromJson(given);
  if (!firm) return invalid(firm.error().message);
  if (text::trim(firm->name).empty()) return invalid(kBlankFirmName);
  if (!isKnownZone(firm->timezone)) {
    return invalid("Unknown time zone \"" + firm->timezone +
                   "\": use a zone name such as America/New_York");
  }
  auto secret = optionalTextArg(in.args, "secret");
  if (!secret) return secret.error();
  if (firm->intakeLine) firm->intakeLine->firmKey = std::string(text::trim(firm->intakeLine->firmKey));
  // Without a keyring in the session the rest of the profile is still saved;
  // the secret is then kept nowhere, and the answer says so when one was
  // given. An entry kept earlier is left as it is: it can be neither read
  // nor cleared.
  const auto saveWithoutKeyring = [&](bool secret_given) -> Result<CommandOutput> {
    if (firm->intakeLine) firm->intakeLine->secret.clear();
    if (Status s = saveFirmWithoutSecret(c.store, c.ws, *firm); !s) return s.error();
    Json out = Json::object();
    out["firm"] = firmForPage(*firm);
    if (secret_given) out["secretNotKept"] = kNoKeyring;
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  };
  if (*secret) {
    if (!firm->intakeLine) firm->intakeLine = IntakeLineSettings{};
    firm->intakeLine->secret = std::string(text::trim(**secret));
  } else if (firm->intakeLine) {
    // The page never holds the stored secret: keep it unless a new one is
    // given. A keyring that cannot be read now must not lead to the secret
    // being cleared, so only the profile is saved then.
    auto stored = c.app.options().credentials->get(c.ws);
    if (!stored && stored.error().code == ErrorCode::kUnavailable) return saveWithoutKeyring(false);
    if (!stored) return stored.error();
    firm->intakeLine->secret = *stored ? **stored : "";
  }
  const bool secret_given = secret->has_value() && !firm->intakeLine->secret.empty();
  if (Status s = saveFirm(c.store, *c.app.options().credentials, c.ws, *firm); !s) {
    if (s.error().code == ErrorCode::kUnavailable) return saveWithoutKeyring(secret_given);
    return s.error();
  }
  Json out = Json::object();
  out["firm"] = firmForPage(*firm);
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace calvero::cases
