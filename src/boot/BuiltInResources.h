// The shell's own built-in resources: the screens it shows before the scripts run (the
// extraction loading screen). Built into the program from src/boot/resources; a file of
// the same path under the application's Resources directory takes their place.
#pragma once

// Adds them to engine::Resources. Hosts call it once at start-up; calling it again
// changes nothing.
void RegisterBuiltInResources();
