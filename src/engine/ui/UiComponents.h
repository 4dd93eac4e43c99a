// The UI's component types for object templates: registers every UI component with the
// engine's component registry, with the fields templates may set (see
// docs/template_format.md). Hosts call it once at start-up, before templates are made.
#pragma once

namespace engine {

void RegisterUiComponentTypes();

}  // namespace engine
