// Which addresses leave the application, and how.
//
// The opener scope: open_url hands an address to the system's default
// handler only when its scheme is mailto, tel, http or https — never file:,
// never a scheme that starts a program of its own.
//
// The navigation rule keeps the web view on the application's own pages:
// the command bridge is present in every page the view shows, so a remote
// page must never be shown there. A navigation the user started towards an
// address in the opener scope goes to the default handler instead; any
// other navigation away (a dropped file's file: address, a script sending
// the view elsewhere) is ignored.
//
// Everything here is pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero::shell {

// The URL's scheme in lower case ("https"), or "" when it has none.
std::string urlSchemeOf(std::string_view url);

// Ok for a mailto, tel, http or https URL; kInvalidArgument otherwise.
Status checkOpenerScope(std::string_view url);

enum class Navigation {
  kLoad,         // the view loads it
  kOpenOutside,  // the default handler opens it; the view stays
  kIgnore,       // nothing happens
};

// `own_scheme` is the scheme of the application's pages ("calvero").
Navigation decideNavigation(std::string_view url, bool user_gesture, std::string_view own_scheme);

}  // namespace calvero::shell
