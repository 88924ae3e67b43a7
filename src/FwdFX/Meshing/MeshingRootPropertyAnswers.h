#pragma once

namespace Halvenmark::FXBase {
struct PropertyQuery;
}

namespace Halvenmark::FwdFX {

// The property answers that the procedural root shares with the volume
// generator and light propagation roots: channel labels, option lists,
// widgets, resource classes and curve marks, by query kind and property
// name. False for anything it does not answer, which the caller then passes
// to its base.
bool QueryMeshingRootProperty(FXBase::PropertyQuery& query);

} // namespace Halvenmark::FwdFX
