// The binding registrars of every subsystem that scripts see; the host installs them in
// the Lua manager before the manager is created.
#pragma once

void InstallShellBindings();
