// Registers the host's commands on the bridge in start-up order and grants the window's permission set.
#pragma once

#include <functional>
#include <string>

#include "core/app/platform.h"
#include "core/command_registry.h"
#include "core/key_protection.h"
#include "core/open_external.h"

namespace solmarek {

// The process facility (restart granted, exit registered but not granted) and plugin:app|version.
void register_process_facility(CommandRegistry& registry, ProcessControl control, std::string version);

// secure_is_available, secure_encrypt, secure_decrypt, open_external: not subject to the permission set.
void register_application_commands(CommandRegistry& registry, Protector& protector, ExternalOpener& opener);

// The capability of the window "main".
void grant_main_window_permissions(CommandRegistry& registry);

}  // namespace solmarek
