#include "core/store/store_address.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/text.h"
#include "core/store/pg_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

constexpr std::array<std::string_view, 2> kSchemes = {"postgresql://", "postgres://"};

constexpr std::string_view kMask = "********";

// Where the part after the scheme starts, or npos for another scheme.
size_t afterScheme(std::string_view address) {
  for (std::string_view scheme : kSchemes) {
    if (address.substr(0, scheme.size()) == scheme) return scheme.size();
  }
  return std::string_view::npos;
}

// The span of the password in the user part ("user:PASSWORD@host") of an
// address of any scheme, as libpq reads it: the user part ends at the last
// "@" before the first "/".
std::pair<size_t, size_t> userPassword(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {std::string_view::npos, 0};
  const size_t start = scheme + 3;
  const size_t slash = address.find('/', start);
  const std::string_view authority = address.substr(start, slash == std::string_view::npos ? slash : slash - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {std::string_view::npos, 0};
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {std::string_view::npos, 0};
  return {start + colon, at - colon};  // from the ":" up to the "@"
}

// The query parameters of an address ("a=1", "password=x"), in order.
std::vector<std::string_view> parameters(std::string_view address) {
  std::vector<std::string_view> out;
  const size_t query = address.find('?');
  if (query == std::string_view::npos) return out;
  std::string_view rest = address.substr(query + 1);
  for (;;) {
    const size_t amp = rest.find('&');
    out.push_back(rest.substr(0, amp));
    if (amp == std::string_view::npos) return out;
    rest.remove_prefix(amp + 1);
  }
}

bool isPasswordParameter(std::string_view parameter) { return parameter.substr(0, 9) == "password="; }

// libpq's "keyword=value" settings with the value of "password" masked: a
// quoted value runs to its closing quote (a backslash escapes the next
// character), any other to the next white space.
std::string withoutKeywordPassword(std::string_view settings) {
  std::string out;
  size_t at = 0;
  while (at < settings.size()) {
    const size_t found = text::asciiLower(settings.substr(at)).find("password");
    if (found == std::string::npos) break;
    size_t p = at + found + 8;
    while (p < settings.size() && settings[p] == ' ') ++p;
    if (p >= settings.size() || settings[p] != '=') {
      out.append(settings.substr(at, p - at));
      at = p;
      continue;
    }
    ++p;
    while (p < settings.size() && settings[p] == ' ') ++p;
    out.append(settings.substr(at, found + 8));
    out += "=" + std::string(kMask);
    if (p < settings.size() && settings[p] == '\'') {
      for (++p; p < settings.size() && settings[p] != '\''; ++p) {
        if (settings[p] == '\\') ++p;
      }
      ++p;
    } else {
      while (p < settings.size() && settings[p] != ' ') ++p;
    }
    at = std::min(p, settings.size());
  }
  out.append(settings.substr(std::min(at, settings.size())));
  return out;
}

// The password libpq reads from the address, or "".
std::string parsedPassword(std::string_view address) {
  char* error = nullptr;
  const std::string text(address);
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  std::string password;
  if (options == nullptr) return password;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == "password" && o->val != nullptr) password = o->val;
  }
  PQconninfoFree(options);
  return password;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

bool isSharedStoreAddress(std::string_view address) { return afterScheme(address) != std::string_view::npos; }

bool addressHasPassword(std::string_view address) {
  const auto params = parameters(address);
  return userPassword(address).first != std::string_view::npos ||
         std::any_of(params.begin(), params.end(), isPasswordParameter);
}

std::string addressWithoutPassword(std::string_view address) {
  // Not an address at all; perhaps "host=… password=…" settings.
  if (address.find("://") == std::string_view::npos) return withoutKeywordPassword(address);
  const size_t query = address.find('?');
  std::string out(address.substr(0, query));
  char separator = '?';
  for (std::string_view parameter : parameters(address)) {
    if (parameter.empty() || isPasswordParameter(parameter)) continue;
    out += separator;
    out += parameter;
    separator = '&';
  }
  if (const auto [at, length] = userPassword(out); at != std::string::npos) out.erase(at, length);
  return out;
}

std::string withoutPassword(std::string_view text, std::string_view address) {
  std::string out(text);
  // The password as written in the address and as libpq decodes it.
  if (const auto [at, length] = userPassword(address); at != std::string::npos && length > 1) {
    replaceAll(out, address.substr(at + 1, length - 1), kMask);
  }
  for (std::string_view parameter : parameters(address)) {
    if (isPasswordParameter(parameter)) replaceAll(out, parameter.substr(9), kMask);
  }
  replaceAll(out, parsedPassword(address), kMask);
  return out;
}

Result<std::string> checkStoreAddress(std::string_view given) {
  const std::string address(text::trim(given));
  if (address.empty()) return address;
  const std::string shown = "\"" + text::sanitizeUtf8(addressWithoutPassword(address)) + "\"";
  if (!isSharedStoreAddress(address)) {
    return makeError(ErrorCode::kInvalidArgument,
                     shown + " is not a store address: a shared workspace's address starts with "
                             "postgresql:// (such as postgresql://calvero@db.example/calvero)");
  }
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
  if (options == nullptr) {
    std::string reason = error != nullptr ? std::string(error) : std::string("it cannot be read");
    if (error != nullptr) PQfreemem(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return makeError(ErrorCode::kInvalidArgument,
                     "The store address " + shown + " cannot be read: " + withoutPassword(reason, address));
  }
  PQconninfoFree(options);
  return address;
}

Result<std::unique_ptr<MatterStore>> openMatterStore(const std::filesystem::path& data_dir,
                                                     const StoreChoice& choice) {
  auto address = checkStoreAddress(choice.address);
  if (!address) return address.error();
  if (address->empty()) return std::unique_ptr<MatterStore>(std::make_unique<SqliteMatterStore>(data_dir));
  return std::unique_ptr<MatterStore>(std::make_unique<PostgresMatterStore>(*address, choice.password));
}

}  // namespace calvero
