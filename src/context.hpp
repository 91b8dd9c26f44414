// Assembly of the application context on the start-up thread.
#pragma once

#include "shell/core/app/context.hpp"
#include "shell/core/assets/embedded_assets.hpp"

namespace app {

// The complete application context around the embedded asset table `assets`. Its data is
// constant, so it cannot fail; only an allocation can, and that stops the process.
shell::core::Context build_context(const shell::core::EmbeddedAssets& assets);

}  // namespace app
