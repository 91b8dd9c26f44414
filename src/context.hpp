// Assembly of the application context on the start-up thread.
#pragma once

#include "shell/core/app/context.hpp"
#include "shell/core/assets/embedded_assets.hpp"

namespace app {

// The complete application context around the embedded asset table `assets`. Throws only on a
// programming error in the constant data (the version text does not parse).
shell::core::Context build_context(const shell::core::EmbeddedAssets& assets);

}  // namespace app
