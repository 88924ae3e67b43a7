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
inline constexpr bool kIsBuiltImporter<LoadImage> = true;

} // namespace Halvenmark::FwdFX

// Objects, scenes, uber-shaders and baked animations.
#include "FwdFX/Resources/BakedAnimationResources.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/Resources/FwdSceneResource.h"
#include "FwdFX/Resources/UberShaderResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadFwdObject> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadFwdScene> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadUberShader> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadBakedParticleAnimation> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadBakedMeshingAnimation> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadBakedLightmapAnimation> = true;

} // namespace Halvenmark::FwdFX

// Precompiled variants of the material uber-shader.
#include "FwdFX/Resources/CompiledUbershaderResource.h"
// Fonts.
#include "FwdFX/Resources/FwdFontResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadCompiledUbershaderResource> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadFont> = true;

} // namespace Halvenmark::FwdFX

// Effect files compiled once at import.
#include "FwdFX/Resources/EngineObjectResources.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadShader> = true;

} // namespace Halvenmark::FwdFX

// Point caches.
#include "FwdFX/Resources/FwdMDDResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadFwdMDD> = true;

} // namespace Halvenmark::FwdFX

// Lookup tables, light profiles and scripts.
#include "FwdFX/Resources/FwdCubeLUTResource.h"
#include "FwdFX/Resources/FwdIESProfileResource.h"
#include "FwdFX/Resources/FwdJavascriptResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadFwdCubeLUT> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadIESLightProfile> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadJavascript> = true;

} // namespace Halvenmark::FwdFX

// Booth recordings.
#include "FwdFX/Resources/FwdFacialDataRecordingResource.h"
// Recorded particle runs.
#include "FwdFX/Resources/ParticleCacheResources.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadFacialDataRecording> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadParticleCache> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadRealflowData> = true;

} // namespace Halvenmark::FwdFX

// Recorded motion for the mocap stream node: BVH files and suit recordings.
#include "FwdFX/Resources/FwdBVHResource.h"
#include "FwdFX/Resources/FwdPNMocapStreamResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadBVHResource> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadPNMocapStream> = true;

} // namespace Halvenmark::FwdFX

// Movies.
#include "FwdFX/Resources/MediaResources.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadMovie> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadQuicktime> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadDXVFile> = true;

} // namespace Halvenmark::FwdFX

// Offscreen render targets and application icons.
#include "FwdFX/Resources/FwdIconResource.h"
#include "FwdFX/Resources/FwdScreenResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadScreen> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadIcon> = true;

} // namespace Halvenmark::FwdFX

// Cinema 4D, FBX and Alembic scenes.
#include "FwdFX/Resources/ImportedSceneResources.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadFwdC4DResource> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadFwdFBXResource> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadFwdABCResource> = true;

} // namespace Halvenmark::FwdFX

// Depth-camera streams, pressure-floor recordings and the face tracker's
// training database.
#include "FwdFX/Resources/FwdKinectStreamResource.h"
#include "FwdFX/Resources/FwdMRDatabaseResource.h"
#include "FwdFX/Resources/FwdPressureFloorDataResource.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltImporter<LoadKinectStream> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadPressureFloorData> = true;
template <>
inline constexpr bool kIsBuiltImporter<LoadFwdMRDatabase> = true;

} // namespace Halvenmark::FwdFX
