/*
 * Turns entries of a command's JSON argument object into typed values. Each reader fails with
 * kInvalidArgument and a message that names the key. An absent key and an explicit null are
 * treated alike. workspaceArg builds on textArg and accepts only the two known workspace names.
 */
#include "app/args.h"

#include "core/store/matter_store.h"

namespace calvero {
namespace {

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

}  // namespace

Result<std::string> textArg(const Json& args, const char* key) {
  const auto it = args.find(key);
  // A null counts as missing, so a required text cannot be passed as null to skip it.
  if (it == args.end() || it->is_null()) return invalid(std::string("missing argument \"") + key + "\"");
  if (!it->is_string()) return invalid(std::string("argument \"") + key + "\" must be a text");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optionalTextArg(const Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid(std::string("argument \"") + key + "\" must be a text");
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> flagArg(const Json& args, const char* key, bool fallback) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  // Only a real JSON boolean is accepted: the string "true" or the number 1 is rejected, not
  // coerced.
  if (!it->is_boolean()) return invalid(std::string("argument \"") + key + "\" must be true or false");
  return it->get<bool>();
}

Result<std::string> workspaceArg(const Json& args) {
  auto ws = textArg(args, "workspace");
  if (!ws) return ws;
  if (*ws != kFirmWorkspace && *ws != kSampleWorkspace) {
    return invalid("unknown workspace \"" + *ws + "\" (use firm or sample)");
  }
  return ws;
}

}  // namespace calvero
