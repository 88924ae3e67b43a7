#pragma once

// The importer classes of the resource-type table that exist. A row whose
// class is listed here creates that class; every other row creates the
// placeholder importer carrying the row's class information, so that its
// resources load as placeholders and are written back unchanged. The
// resource families add their importers here as they land.

#include "FXBase/Resource/ImageResourceDevice.h"

namespace Halvenmark::FwdFX {

template <typename Importer>
inline constexpr bool kIsBuiltImporter = false;

template <>
inline constexpr bool kIsBuiltImporter<LoadImageA> = true;

} // namespace Halvenmark::FwdFX
