// The desktop's own ways of opening an address and of showing a file: the
// system's default handler (through the desktop portal when the application
// runs sandboxed) and the file manager's ShowItems call on the session bus.
// No command line and no shell is ever involved.
//
// Thread behaviour: the launcher keeps no state; it may be used from any
// thread. Revealing answers at once and asks the file manager from the main
// loop (the default main context), which must be running.
#pragma once

#include <memory>

#include "shell/native_commands.h"

namespace calvero::shell {

std::shared_ptr<Launcher> makeDesktopLauncher();

}  // namespace calvero::shell
