#pragma once

namespace Halvenmark::FXBase {

// The property group in which a node keeps its own settings.
constexpr const char* kAttributes = "Attributes";

} // namespace Halvenmark::FXBase
