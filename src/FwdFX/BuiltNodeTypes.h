/*
 * Answers at compile time whether a wrapper class of the node-type table is built. The answer is a
 * bool variable template that is false for a type in general and true through an explicit
 * specialisation for each listed class. No code runs and no state is kept: a test such as
 * kIsBuiltWrapper<FwdNode> is a constant the compiler can branch on. Each group first includes
 * headers at global scope, then reopens the namespace for its entries, and an entry can stand
 * groups later than its header but not ahead of it. Include this whole header before the first
 * test, because a specialisation must be declared before it would be used.
 */
#pragma once

// The wrapper classes of the node-type table that exist. A row whose class
// is listed here creates that class; every other row creates the
// unloaded-effect placeholder, which keeps the node's properties as read and
// writes them back under the row's identifier. A family adds its wrappers
// here as it lands.

#include "FwdFX/Cameras/FwdCamera.h"
#include "FwdFX/Cameras/FwdCameraMatchMove.h"
#include "FwdFX/FwdDebugTextNode.h"
#include "FwdFX/Cameras/FwdExposedCamera.h"
#include "FwdFX/Geometry/FwdExposedNullNode.h"
#include "FwdFX/Geometry/FwdNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Layers/FwdOverlayLayerNode.h"
#include "FwdFX/Cameras/FwdProxyCameras.h"
#include "FwdFX/Cameras/FwdRegionCamera.h"
#include "FwdFX/Layers/FwdRenderToSurfacesNode.h"
#include "FwdFX/FwdScreenProjectionNode.h"
#include "FwdFX/Layers/FwdRenderLayerNode.h"
#include "FwdFX/Layers/FwdRenderToTextureNode.h"
#include "FwdFX/Cameras/FwdUVCamera.h"
#include "FwdFX/Lighting/FwdLights.h"
#include "FwdFX/FwdColourRamps.h"
#include "FwdFX/Cameras/FwdPanoramaCamera.h"
#include "FwdFX/Cameras/FwdFishEyeCamera.h"
#include "FwdFX/Cameras/FwdCylindricalCamera.h"
#include "FwdFX/Cameras/FwdStereoCamera.h"
#include "FwdFX/Cameras/FwdHMDCamera.h"
#include "FwdFX/Cameras/FwdNCAMCamera.h"
#include "FwdFX/FwdTransformFromVertexNode.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Lighting/FwdApplyBakedLightmap.h"
#include "FwdFX/Lighting/FwdProjectImageNode.h"
#include "FwdFX/Lighting/FwdPlanarReflectionNode.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Materials/FwdMultiMaterialSelectNode.h"
#include "FwdFX/Materials/FwdShadingNodes.h"
#include "FwdFX/Materials/FwdGlobalMaterialNode.h"
#include "FwdFX/Materials/FwdMaterialNode.h"
#include "FwdFX/Text/FwdOSCTextStringNode.h"
#include "FwdFX/Geometry/FwdGeometryExporterNode.h"
#include "FwdFX/Geometry/FwdBone.h"
#include "FwdFX/Geometry/FwdPointArrayNodes.h"
#include "FwdFX/Geometry/FwdSubdivideNode.h"
#include "FwdFX/Geometry/FwdClipBoxNode.h"
#include "FwdFX/Modifiers/FwdColourModifiers.h"
#include "FwdFX/Geometry/FwdImage2DNode.h"
#include "FwdFX/Geometry/FwdImagePlaneNode.h"
#include "FwdFX/Geometry/FwdMappingNode.h"
#include "FwdFX/Modifiers/FwdResourceModifiers.h"
#include "FwdFX/Geometry/FwdLinesFromImageGeometryNode.h"
#include "FwdFX/Geometry/FwdBlockGridGeometryNode.h"
#include "FwdFX/Geometry/FwdLineGeometryNode.h"
#include "FwdFX/Geometry/FwdSplineNode.h"
#include "FwdFX/Geometry/FwdFacialTrackingGeometryNode.h"
#include "FwdFX/Geometry/FwdGraphGeometryNode.h"
#include "FwdFX/Geometry/FwdJSONGraphSourceNode.h"
#include "FwdFX/Modifiers/FwdVideoSamplerModifierNode.h"
#include "FwdFX/Modifiers/FwdEnvelopeModifiers.h"
#include "FwdFX/Modifiers/FwdTimeModifiers.h"
#include "FwdFX/Modifiers/FwdBeatModifierNode.h"
#include "FwdFX/Modifiers/FwdInputModifiers.h"
#include "FwdFX/Modifiers/FwdMotionModifiers.h"
#include "FwdFX/Modifiers/FwdControlNodes.h"
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUPrimitiveEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUMeshEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUParticleCacheEmitterNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUSortedPointRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPULineRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPULineConnectionRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUTrailRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUMeshWrapRenderNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUVideoFeatureEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUImageEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUScreenEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUSplineEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUTrailEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUPointCacheEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUFieldEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUSDFEmitterNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUShape2DRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUGradient2DRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPURenderToSurfacesNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUVolumeRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUBlobRenderNode.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUDotMatrixRenderNode.h"

namespace Halvenmark::FwdFX {

// False is the answer for a class without a specialisation below, and the compiler gives no error
// for it. A forgotten entry therefore builds normally and shows only later, when nodes of that
// type come up as placeholders. Nothing here looks inside Wrapper, so the template can be asked
// about a class that is only declared and not yet defined.
template <typename Wrapper>
inline constexpr bool kIsBuiltWrapper = false;

// The match is on the exact type, not on inheritance. kIsBuiltWrapper<FwdNode> picks this
// specialisation and gives true, while a class derived from FwdNode falls back to the general
// template and gives false until it has its own entry. In the same way const FwdNode and FwdNode&
// are other types and read false, so a test has to pass the plain class.
template <>
inline constexpr bool kIsBuiltWrapper<FwdNode> = true;
// The words inline constexpr are written on each entry because a specialisation does not take them
// over from the general template. Without inline, two source files that include this header could
// each define the variable and clash at link time. Without constexpr, the value could not be
// relied on in a compile-time branch.
template <>
inline constexpr bool kIsBuiltWrapper<FwdExposedNullNode> = true;
// A class can have one entry in the whole header. A second specialisation for the same class is a
// redefinition and stops the build, even when it also says true. Search the full file before
// adding one, since related classes stand far apart: this hierarchy entry is in the first group
// and FwdNodeTrailNode in a much later one.
template <>
inline constexpr bool kIsBuiltWrapper<FwdNodeHierarchy> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCamera> = true;
// No include is named after FwdOrbitCamera or FwdCameraFocusNode, so both names arrive through
// another header of the list. Before dropping an include that seems to have no entry, look at
// which classes it declares. If a needed one goes, the entry here fails to compile with an
// undeclared name.
template <>
inline constexpr bool kIsBuiltWrapper<FwdOrbitCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCameraFocusNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdExposedCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRegionCamera> = true;
// The header for this family has a plural name, FwdProxyCameras.h, and FwdMultiCamera below has no
// include under its own name. Comparing file names with entries one to one therefore gives false
// misses for families like this.
template <>
inline constexpr bool kIsBuiltWrapper<FwdProxyCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMultiCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdUVCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdPanoramaCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFishEyeCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCylindricalCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdStereoCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdHMDCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdNCAMCamera> = true;
// The order of entries has no effect, as none of them reads another. FwdCameraMatchMove shows
// this: its header is the second include of the file, but its entry closes the run of cameras.
// What matters is only that the class is declared above its entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdCameraMatchMove> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdScreenProjectionNode> = true;
// FwdParticleGPURenderToSurfacesNode, further down, ends in the same words but is a separate class
// with a separate entry. Changing one of the two has no effect on the other.
template <>
inline constexpr bool kIsBuiltWrapper<FwdRenderToSurfacesNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDebugTextNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRenderLayerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOverlayLayerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRenderToTextureNode> = true;
// None of the four light classes from here to FwdDirectionalLight has an include of its own name;
// FwdLights.h is the family header. Two further lights, FwdMeshAreaLight and FwdMeshPointLight,
// have their entries in a later group together with the bake lighting classes, so a change to all
// lights has to visit both places.
template <>
inline constexpr bool kIsBuiltWrapper<FwdLight> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdAmbientLight> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdAreaLight> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDirectionalLight> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourRamp> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourTextureRamp> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTransformFromVertexNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDropShadowImageNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdApplyBakedLightmap> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdProjectImageNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdPlanarReflectionNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdObjectNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMultiMaterialSelectNode> = true;
// From here to FwdNullShadingNode the classes share a family header, FwdShadingNodes.h, and none
// has an include of its own name. A class added to a header that is already included needs only
// its entry here, with no new include.
template <>
inline constexpr bool kIsBuiltWrapper<FwdGridShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGradientShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdNoiseShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFractalNoiseShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdProceduralShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTextureShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdNullShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGlobalMaterialNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMaterialNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOSCTextStringNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGeometryExporterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBone> = true;
// FwdPointArrayNode is singular while its header, FwdPointArrayNodes.h, is plural.
// FwdParentToVertexNode below has no include under its name, unlike the similar-sounding
// FwdTransformFromVertexNode, which has one.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPointArrayNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParentToVertexNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSubdivideNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdClipBoxNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourNode> = true;
// This is not the entry of FwdColourCorrectionPostProcess, which stands in a later group with the
// grading effects. The two names differ only in their middle and ending, and giving one an entry
// leaves the other false.
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourCorrectModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdImage2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdImagePlaneNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMappingNode> = true;
// The three entries from here to FwdTextureBlender have no include of their own name.
// FwdResourceModifiers.h is the header whose subject fits them, so start there when looking for
// the declarations.
template <>
inline constexpr bool kIsBuiltWrapper<FwdReplaceTextureNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdReplaceShaderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTextureBlender> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLinesFromImageGeometryNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBlockGridGeometryNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLineGeometryNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSplineNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFacialTrackingGeometryNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGraphGeometryNode> = true;
// FwdPembleGraphSourceNode, the other graph source, has its own group further down. It gains
// nothing from this entry, and each of the two can be added or removed alone.
template <>
inline constexpr bool kIsBuiltWrapper<FwdJSONGraphSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoSamplerModifierNode> = true;
// The plain, smooth and triggerable envelope modifiers need one entry each even if they share
// code, because a shared base or header does not pass the true value on.
template <>
inline constexpr bool kIsBuiltWrapper<FwdEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSmoothEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTriggerableEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMathModifierNode> = true;
// FwdBeatPulseModifierNode and FwdBeatModifierNode are two classes. Only the second has an include
// of its own name, so opening FwdBeatModifierNode.h is not certain to show the first.
template <>
inline constexpr bool kIsBuiltWrapper<FwdBeatPulseModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFPSValueModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBeatModifierNode> = true;
// The MIDI, OSC and keyboard modifiers have no includes of their own name.
// FwdMIDITextureGeneratorNode and FwdOSCOutputNode, which share a word with them, are entered
// separately.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMIDIModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOSCModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKeyboardModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSpeedTrackingModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDirectionWeightedModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdProximityModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMotionDirectionFollowerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMotionPredictorNode> = true;
// None of the four classes from here to FwdWheelControllerNode has an include of its own name.
// They come from the modifier family headers, whose plural names describe a subject and not a
// class.
template <>
inline constexpr bool kIsBuiltWrapper<FwdTimeStretchNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRegion2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOSCOutputNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdWheelControllerNode> = true;
// Each class of a node family is decided alone. With this entry present but the one for
// FwdParticleGPUMeshEmitterNode taken out, the particle node would still be created as itself
// while its mesh emitter became a placeholder. Take care to list a family completely if its nodes
// need one another to work.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPrimitiveEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshEmitterNode> = true;
// Easily mixed up with FwdParticleGPUPointCacheEmitterNode below: one name says particle cache,
// the other point cache. Both classes exist, so writing the wrong one compiles only if the right
// one is not already listed; otherwise it is reported as a redefinition.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUParticleCacheEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSortedPointRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPULineRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPULineConnectionRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUTrailRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshWrapRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVideoFeatureEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUScreenEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSplineEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUTrailEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPointCacheEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUProceduralEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFieldEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSDFEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUShape2DRenderNode> = true;
// Several classes carry Gradient in their name: this one, FwdGradientShadingNode above, and later
// FwdGradient2DNode, FwdGradient3DNode, FwdGradientBezierNode and FwdGradientGeneratorNode. Each
// has its own entry, so compare the full name before editing or removing one.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUGradient2DRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPURenderToSurfacesNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVolumeRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUBlobRenderNode> = true;
// FwdDotMatrixPostProcess, in a later group, is another class with a similar name. This one
// belongs to the particle renderers and the other to the post effects.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUDotMatrixRenderNode> = true;

} // namespace Halvenmark::FwdFX

// The skybox.
#include "FwdFX/ScreenSpaceLighting/FwdSkyboxNode.h"

namespace Halvenmark::FwdFX {

// The namespace is closed before each further set of includes and reopened for the entries. If an
// include stood inside it, the contents of the wrapper header would be nested a second time, as
// Halvenmark::FwdFX::Halvenmark::FwdFX, and its types would no longer be the ones the rest of the
// program names. Reopening adds to the same namespace, which is where the general template lives.
template <>
inline constexpr bool kIsBuiltWrapper<FwdSkyboxNode> = true;

} // namespace Halvenmark::FwdFX

// The screen-space reflections.
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceReflectionNode.h"

namespace Halvenmark::FwdFX {

// Adding a wrapper takes an include and an entry, and the two mistakes show differently. An entry
// without the include does not compile, because the class name is unknown. An include without the
// entry compiles without complaint and the class stays false, so the second half is the one to
// check by hand.
template <>
inline constexpr bool kIsBuiltWrapper<FwdScreenSpaceReflectionNode> = true;

} // namespace Halvenmark::FwdFX

// Glass shading and single-sheet scattering.
#include "FwdFX/GlobalIllumination/FwdGlassShadingNode.h"
#include "FwdFX/GlobalIllumination/FwdSingleSheetScatteringNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdGlassShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSingleSheetScatteringNode> = true;

} // namespace Halvenmark::FwdFX

// The lightmap baker and the octree ray tracers.
#include "FwdFX/GlobalIllumination/FwdLightmapBakerNode.h"
#include "FwdFX/GlobalIllumination/FwdOctreeRaytracers.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdLightmapBakerNode> = true;
// The octree ray tracers have a common header and no includes of their own name. Other ray-tracing
// classes, FwdGlossyReflectionRaytraceNode, FWDReflectionRaytracerNode and FwdRayTracer, come from
// separate headers and are listed near the other lighting nodes further down.
template <>
inline constexpr bool kIsBuiltWrapper<FwdCSGRaytracer> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTransparencyRaytracer> = true;

} // namespace Halvenmark::FwdFX

// The environment map.
#include "FwdFX/ScreenSpaceLighting/FwdEnvmapPostProcessNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdEnvmapPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The planar environment map and the deferred decal.
#include "FwdFX/ScreenSpaceLighting/FwdDeferredDecalPostProcessNode.h"
#include "FwdFX/ScreenSpaceLighting/FwdPlanarEnvmapPostProcessNode.h"

namespace Halvenmark::FwdFX {

// The planar environment map is a class of its own beside FwdEnvmapPostProcessNode in the group
// above. Neither entry stands in for the other.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPlanarEnvmapPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDeferredDecalPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The particle shading nodes.
#include "FwdFX/Particles/Shading/FwdParticleGPULifeColourAffectorNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUDensityShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUKeyedColourShadingNode.h"

namespace Halvenmark::FwdFX {

// This class is called an affector but its header lies in Particles/Shading, and it is listed with
// the shading nodes. Neither the folder nor the group has a part in the lookup, which depends on
// the type alone.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPULifeColourAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUDensityShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUKeyedColourShadingNode> = true;

} // namespace Halvenmark::FwdFX

// The text node.
#include "FwdFX/Geometry/FwdTextNode.h"

namespace Halvenmark::FwdFX {

// FwdDebugTextNode and FwdOSCTextStringNode in the first group are separate text classes. This
// entry covers only the node declared by Geometry/FwdTextNode.h.
template <>
inline constexpr bool kIsBuiltWrapper<FwdTextNode> = true;

} // namespace Halvenmark::FwdFX

// The booth graph source.
#include "FwdFX/Geometry/FwdPembleGraphSourceNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdPembleGraphSourceNode> = true;

} // namespace Halvenmark::FwdFX

// Screen-space ambient occlusion.
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceAmbientOcclusionNode.h"

namespace Halvenmark::FwdFX {

// There are three ambient occlusion classes spread over the file: this one, FwdHDAOPostProcessNode
// in the next group and FwdSDFAmbientOcclusionNode near the ray-traced lighting.
template <>
inline constexpr bool kIsBuiltWrapper<FwdScreenSpaceAmbientOcclusionNode> = true;

} // namespace Halvenmark::FwdFX

// Fog scattering and HDAO.
#include "FwdFX/ScreenSpaceLighting/FwdFogScatteringPostProcess.h"
#include "FwdFX/ScreenSpaceLighting/FwdHDAOPostProcessNode.h"

namespace Halvenmark::FwdFX {

// Class names follow no single ending: this one stops at PostProcess while FwdHDAOPostProcessNode
// beside it adds Node. Copy the name from the class declaration. A wrong ending is caught at
// compile time as an unknown name, unless a class of that other name also exists.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFogScatteringPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdHDAOPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The bounding-box nodes.
#include "FwdFX/GlobalIllumination/FwdBoundingBoxNode.h"

namespace Halvenmark::FwdFX {

// FwdAutoBoundingBoxNode has no include of its own name, so the group is served by
// FwdBoundingBoxNode.h. A third box class, FwdParticleBoundingBoxNode, is entered with the
// particle classes later on.
template <>
inline constexpr bool kIsBuiltWrapper<FwdBoundingBoxNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdAutoBoundingBoxNode> = true;

} // namespace Halvenmark::FwdFX

// The sky light.
#include "FwdFX/GlobalIllumination/FwdSkyLightNode.h"

namespace Halvenmark::FwdFX {

// One letter group away from FwdSkyboxNode, which has its own entry further up under screen-space
// lighting. The sky light and the skybox are switched independently.
template <>
inline constexpr bool kIsBuiltWrapper<FwdSkyLightNode> = true;

} // namespace Halvenmark::FwdFX

// The lights generated from geometry, the lighting test and the bake
// lighting group.
#include "FwdFX/GlobalIllumination/FwdBakeLightingNode.h"
#include "FwdFX/GlobalIllumination/FwdLightingTestNode.h"
#include "FwdFX/GlobalIllumination/FwdMeshLights.h"

namespace Halvenmark::FwdFX {

// Three classes have names made of nearly the same words: FwdBakeLightingNode here,
// FwdLightmapBakerNode above and FwdLightingBakerNode further down. They come from three different
// headers and each needs its own entry. Check the word order before changing any of them.
template <>
inline constexpr bool kIsBuiltWrapper<FwdBakeLightingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLightingTestNode> = true;
// FwdMeshAreaLight is not FwdAreaLight from the first group, and a true value for one says nothing
// of the other. The two mesh lights share the header FwdMeshLights.h.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshAreaLight> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshPointLight> = true;

} // namespace Halvenmark::FwdFX

// The point cache.
#include "FwdFX/GlobalIllumination/FwdPointCacheNode.h"

namespace Halvenmark::FwdFX {

// The emitter FwdParticleGPUPointCacheEmitterNode also has the words point cache in its name. It
// is listed with the particle emitters and does not depend on this entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPointCacheNode> = true;

} // namespace Halvenmark::FwdFX

// The Realflow particle animation.
#include "FwdFX/Particles/Core/FwdRealflowParticleNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdRealflowParticleNode> = true;

} // namespace Halvenmark::FwdFX

// The particle modulator.
#include "FwdFX/Particles/Core/FwdParticleGPUModulatorNode.h"
// The particle mesh and bone deformers.
#include "FwdFX/Particles/Core/FwdParticleBoneDeformerNode.h"
#include "FwdFX/Particles/Core/FwdParticleMeshDeformerNode.h"

namespace Halvenmark::FwdFX {

// The includes just above also bring in the bone and mesh deformers, but their entries are in the
// next group, after the cloth and spring affectors. Looking only here would suggest that they had
// been left without an entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUModulatorNode> = true;

} // namespace Halvenmark::FwdFX

// The cloth and spring affectors.
#include "FwdFX/Particles/Affectors/FwdParticleGPUClothAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUSpringAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUClothAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSpringAffectorNode> = true;
// The headers for this class and for FwdParticleBoneDeformerNode are included one group earlier.
// The entries work here because those headers have already been read by this point. Moving them
// above the previous group's includes would leave the names undeclared.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleMeshDeformerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleBoneDeformerNode> = true;

} // namespace Halvenmark::FwdFX

// The Javascript node.
#include "FwdFX/Scripting/FwdJavascriptNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdJavascriptNode> = true;

} // namespace Halvenmark::FwdFX

// The velocity affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUVelocityAffectorNode.h"

namespace Halvenmark::FwdFX {

// Any source file that includes this header also reads each wrapper header in it, so a change to
// one wrapper recompiles them all. Keep it to the places that really need the whole table, and
// include a single wrapper's header elsewhere.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVelocityAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The kill box, scale and spline affectors.
#include "FwdFX/Particles/Affectors/FwdParticleGPUKillBoxAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUScaleAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUSplineAffectorNode.h"
// The curl noise, turbulence, force and shockwave affectors.
#include "FwdFX/Particles/Affectors/FwdParticleGPUCurlNoiseAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUTurbulenceAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUForceAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUShockwaveAffectorNode.h"
// The image and lighting shading nodes.
#include "FwdFX/Particles/Shading/FwdParticleGPUImageShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPULightingShadingNode.h"
// The distance, noise and attribute shading nodes.
#include "FwdFX/Particles/Shading/FwdParticleGPUAttributeShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUDistanceShadingNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUNoiseShadingNode.h"
// The stochastic renderer.
#include "FwdFX/Particles/Renderers/FwdParticleGPUStochasticRenderNode.h"
// The vortex, point and primitive affectors, particle-side and field-side.
#include "FwdFX/Particles/Affectors/FwdParticleGPUPointAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUVortexAffectorNode.h"

namespace Halvenmark::FwdFX {

// The includes above reach further than this group. The stochastic renderer and the vortex, point
// and primitive affectors are declared by them but entered after
// FwdParticleGPUExplodeAffectorNode, two groups on.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUKillBoxAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUScaleAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSplineAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUCurlNoiseAffectorNode> = true;
// The curl noise affector exists as a particle class and as a field class, and each must be
// listed. No include is named after the field one, so it comes in through a header with another
// name. If only the particle entry were kept, the field affector would silently read false.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldCurlNoiseAffectorNode> = true;
// Unlike curl noise, the field counterpart of this class is not beside it.
// FwdFieldTurbulenceAffectorNode stands with the other field affectors much further down.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUTurbulenceAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUForceAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUShockwaveAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPULightingShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUDistanceShadingNode> = true;
// FwdNoiseShadingNode in the first group is the general shading class of nearly the same name.
// Only the particle version is covered here.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUNoiseShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUAttributeShadingNode> = true;

} // namespace Halvenmark::FwdFX

// The image affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUImageAffectorNode.h"

namespace Halvenmark::FwdFX {

// The field version, FwdFieldImageAffectorNode, comes from the header of the field affectors and
// has its entry there.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The mesh attractor and the explode affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUExplodeAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUMeshAttractorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshAttractorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUExplodeAffectorNode> = true;
// This entry and the six after it use headers that were included two groups earlier, not the two
// just above. If the groups are ever reordered, those includes have to stay ahead of this point.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUStochasticRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVortexAffectorNode> = true;
// Vortex, point and primitive affectors come in pairs, a particle class followed by a field class.
// The pairs are entered one by one, so a new affector of this kind needs two entries, and
// forgetting the second gives no compile error.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldVortexAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPointAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPointAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPrimitiveAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPrimitiveAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The object distance field and procedural affectors.
#include "FwdFX/Particles/Affectors/FwdParticleGPUDistanceFieldAffectorNodes.h"
// The flock affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUFlockAffectorNode.h"
// The field affector, particle-side and field-side.
#include "FwdFX/Particles/Affectors/FwdParticleGPUFieldAffectorNode.h"
// Volume shadow and voxel cone shading.
#include "FwdFX/Particles/Shading/FwdParticleGPUVolumeShadowNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUVoxelConeShadingNode.h"
// The SPH fluid affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUSPHAffectorNode.h"
// The FLIP fluid affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPUFLIPAffectorNode.h"
// The particle displacement nodes and the particle bounding box.
#include "FwdFX/Particles/Core/FwdParticleBoundingBoxNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUDisplacementNodes.h"
// The particle event node and the ray collision affector.
#include "FwdFX/Particles/Affectors/FwdParticleGPURayCollisionAffectorNode.h"
#include "FwdFX/Particles/Core/FwdParticleGPUEventNode.h"

namespace Halvenmark::FwdFX {

// The header for this class spells the term out as FwdParticleGPUDistanceFieldAffectorNodes.h, so
// searching the includes for SDF does not lead to it. The procedural affector below has no include
// of its own name either.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSDFAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUProceduralAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFlockAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFieldAffectorNode> = true;
// The doubled word in FwdFieldFieldAffectorNode is intended by the naming scheme: the first Field
// marks the field side, as in FwdFieldVortexAffectorNode, and FieldAffector is the kind of
// affector. Shortening it would name a class that the entry above does not cover.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldFieldAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVolumeShadowNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVoxelConeShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSPHAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFLIPAffectorNode> = true;
// The image and mapping displacement classes share FwdParticleGPUDisplacementNodes.h. They are not
// related by entry to FwdMeshingDisplacementNode or FwdDisplacementGeometryNode, which are listed
// in later groups.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageDisplacementNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMappingDisplacementNode> = true;
// The name has no GPU in it, unlike its neighbours, so a search for FwdParticleGPU passes over
// this entry and over the two particle deformers.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleBoundingBoxNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUEventNode> = true;
// The collision affectors are split over two groups: the ray collision here and the primitive and
// object collisions in the next one.
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPURayCollisionAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The primitive and object collision affectors.
#include "FwdFX/Particles/Affectors/FwdParticleGPUObjectCollisionAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUPrimitiveCollisionAffectorNode.h"
#include "FwdFX/PostProcess/FwdCompressionPostProcess.h"
#include "FwdFX/PostProcess/FwdVideoCompressionPostProcess.h"
#include "FwdFX/GeometryII/FwdPrimitive3DNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPrimitiveCollisionAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUObjectCollisionAffectorNode> = true;
// The comment over this group speaks of the collision affectors only, yet the includes also bring
// in the 3D primitive and the compression effects. Their entries are here and have no group of
// their own.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPrimitive3DNode> = true;

// The DXT and QRT classes have no includes of their own name; FwdCompressionPostProcess.h is the
// family header. FwdVideoDXTCompressNode is a different class, entered with the video filters.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDXTCompressionPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdQRTCompressionPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoCompressionPostProcess> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/PostProcess/FwdDitherPostProcess.h"
#include "FwdFX/PostProcess/FwdPixellatePostProcess.h"
#include "FwdFX/PostProcess/FwdFFTBlur.h"
#include "FwdFX/PostProcess/FwdFrameFeedback.h"
#include "FwdFX/PostProcess/FwdFeedbackBlur.h"
// The halftone screen, the dot matrix and the cross hatch.
#include "FwdFX/PostProcess/FwdCrossHatchPostProcess.h"
#include "FwdFX/PostProcess/FwdDotMatrixPostProcess.h"
#include "FwdFX/PostProcess/FwdHalftonePostProcess.h"
// The effects that read or rewrite a layer's G-buffer.
#include "FwdFX/PostProcess/FwdGradient3DNode.h"
#include "FwdFX/PostProcess/FwdGridPostProcessNode.h"
#include "FwdFX/PostProcess/FwdImageBlitPostProcess.h"
#include "FwdFX/PostProcess/FwdOutlinePostProcess.h"
#include "FwdFX/PostProcess/FwdGlowPostProcess.h"
#include "FwdFX/PostProcess/FwdRadialBlurPostProcess.h"
#include "FwdFX/PostProcess/FwdStreaksPostProcess.h"
// The flat colour, gradient, grid and polygon generators.
#include "FwdFX/TextureGenerators/FwdClearGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdGradientGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdGridGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdPolygonGeneratorNode.h"
// Gradient 2D and the gradient patch.
#include "FwdFX/PostProcess/FwdGradient2DNode.h"
#include "FwdFX/PostProcess/FwdGradientBezierNode.h"
// Voronoi 2D.
#include "FwdFX/PostProcess/FwdVoronoi2DNode.h"
// The noise generators.
#include "FwdFX/TextureGenerators/FwdFractalNoiseGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdNoiseGeneratorNode.h"
// The ferns and tile sheet generators.
#include "FwdFX/TextureGenerators/FwdFernGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdTileSheetGeneratorNode.h"
// The plasma, tiles, cells and reaction diffusion generators.
#include "FwdFX/TextureGenerators/FwdCellsGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdPlasmaGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdTilesGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdReactionDiffusionGeneratorNode.h"

namespace Halvenmark::FwdFX {

// Four generators included above have no entry in this group. Plasma, tiles, cells and reaction
// diffusion are listed after FwdScene further down, so look there before adding one, or the build
// stops on a redefinition.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDitherPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdPixellatePostProcess> = true;
// FwdFFTTextureGeneratorNode is the other class with FFT in its name. It belongs to the texture
// generators and has a group of its own near the MIDI keyboard texture.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFFTBlur> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFrameFeedback> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFeedbackBlur> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdHalftonePostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDotMatrixPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCrossHatchPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOutlinePostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGridPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdImageBlitPostProcess> = true;
// The folder of this class is PostProcess although its name does not say so, as is also true of
// FwdGradient2DNode, FwdGradientBezierNode and FwdVoronoi2DNode. Renaming a class for consistency
// would mean changing its entry too.
template <>
inline constexpr bool kIsBuiltWrapper<FwdGradient3DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGlowPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdStreaksPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRadialBlurPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGradient2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGradientBezierNode> = true;
// Voronoi appears in three separate classes: this one, FwdVoronoiPostProcess and
// FwdMeshingVoronoiNode. The first two lie in the same folder, which makes them the easiest to
// exchange by mistake.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoronoi2DNode> = true;

template <>
inline constexpr bool kIsBuiltWrapper<FwdGradientGeneratorNode> = true;
// The grid exists as a generator here, as FwdGridPostProcessNode above and as FwdGridShadingNode
// in the first group. These are three unrelated template arguments and so three entries.
template <>
inline constexpr bool kIsBuiltWrapper<FwdGridGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdClearGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdPolygonGeneratorNode> = true;

// The two noise generators are independent classes. FwdFractalNoiseShadingNode and
// FwdNoiseShadingNode, with nearly the same names, were already listed with the shading nodes.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFractalNoiseGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdNoiseGeneratorNode> = true;

template <>
inline constexpr bool kIsBuiltWrapper<FwdFernGeneratorNode> = true;
// Not to be taken for FwdTilesGeneratorNode, which is listed after FwdScene. The names differ only
// in TileSheet against Tiles.
template <>
inline constexpr bool kIsBuiltWrapper<FwdTileSheetGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The node trail.
#include "FwdFX/GeometryII/FwdNodeTrailNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdNodeTrailNode> = true;

} // namespace Halvenmark::FwdFX

// The extruded spline.
#include "FwdFX/GeometryII/FwdExtrudedSplineGeometryNode.h"

namespace Halvenmark::FwdFX {

// FwdSplineNode from the first group is a separate class. An entry for the plain spline does not
// make this extruded geometry true, nor the other way round.
template <>
inline constexpr bool kIsBuiltWrapper<FwdExtrudedSplineGeometryNode> = true;

} // namespace Halvenmark::FwdFX

// Combine geometry.
#include "FwdFX/GeometryII/FwdCombineGeometryNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdCombineGeometryNode> = true;

// FwdScene is included at the very top with the geometry headers but entered only here. The
// distance is harmless, since a declaration stays visible for the rest of the file, but a search
// near the include will not find the entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdScene> = true;

// The headers for these four generators are included with the large set of post effects above,
// where their comment names them. Nothing in this group's own include declares them by name, so
// keep this block below that set.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPlasmaGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTilesGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCellsGeneratorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdReactionDiffusionGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/GeometryII/FwdKinectMeshModifierNodes.h"
#include "FwdFX/GeometryII/FwdKinectMeshNode.h"
#include "FwdFX/Meshing/FwdMeshingFluidNode.h"
#include "FwdFX/Meshing/FwdMeshingMeltNode.h"
#include "FwdFX/Meshing/FwdMeshingReactionDiffusionNode.h"
#include "FwdFX/Meshing/FwdMeshingFieldNode.h"
#include "FwdFX/Meshing/FwdMeshingEditableNode.h"
#include "FwdFX/Meshing/FwdMeshingObjectNode.h"
#include "FwdFX/Meshing/FwdMeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingHeightmapNode.h"
#include "FwdFX/Meshing/FwdMeshingTextureMapNode.h"
#include "FwdFX/Meshing/FwdMeshingNoiseNodes.h"
#include "FwdFX/Meshing/FwdMeshingOperatorNodes.h"
#include "FwdFX/Meshing/FwdMeshingDisplacementOperatorNodes.h"
#include "FwdFX/Meshing/FwdMeshingParticleNode.h"
#include "FwdFX/Meshing/FwdMeshingVoronoiNode.h"
#include "FwdFX/Meshing/FwdMeshingPyroclasticNode.h"
#include "FwdFX/Meshing/FwdMeshingParticleSphereNode.h"
#include "FwdFX/Meshing/FwdBakedSurfaceNetNode.h"
#include "FwdFX/Meshing/FwdMeshingRootNode.h"
#include "FwdFX/Meshing/FwdMarchingCubesMeshingNode.h"
#include "FwdFX/Meshing/FwdMeshingRaymarcherNode.h"
#include "FwdFX/Meshing/FwdMeshingProceduralShadingNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshNode> = true;
// The five modifiers from here to FwdKinectMeshCloneModifierNode have no includes of their own
// name; their family header is FwdKinectMeshModifierNodes.h. FwdKinectMeshNode above has its own
// file.
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshSmoothModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshProjectImageModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshCollapseModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshExtrudeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectMeshCloneModifierNode> = true;

// Reaction diffusion also appears as FwdReactionDiffusionGeneratorNode among the texture
// generators and as FwdFieldReactionDiffusionAffectorNode among the field affectors. This entry is
// for the meshing class only.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingReactionDiffusionNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingMeltNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingFluidNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingFieldNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingEditableNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingObjectNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingPrimitiveNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingHeightmapNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingTextureMapNode> = true;
// From here to FwdMeshingOnionNode no class has an include of its own name. They come in with the
// noise, operator and displacement operator headers. Removing one of those three because no entry
// repeats its name would break several entries at once.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingFractalNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingCellsNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingDummyNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingDisplacementNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingRepeatNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingMirrorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingSphericalInversionNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingClonerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingFbmNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingOnionNode> = true;
// FwdMeshingParticleNode and FwdMeshingParticleSphereNode are two classes with a header each. The
// shorter name is the beginning of the longer, so a plain text search for it finds both.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingParticleNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingVoronoiNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingPyroclasticNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingParticleSphereNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBakedSurfaceNetNode> = true;
// Other meshing roots are not in this group. The voxel, heightmap generator, volume, mesh
// generator, volume generator and light propagation roots each have a group further down, with
// their own include. Being a root gives a class no special treatment in the lookup.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingRootNode> = true;
// Meshing stands at the end of this name and is absent from FwdBakedSurfaceNetNode, so a search
// for names that begin with FwdMeshing misses both.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMarchingCubesMeshingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingRaymarcherNode> = true;
// FwdProceduralShadingNode from the first group is another class. This one belongs to the meshing
// nodes and is declared by its own header.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingProceduralShadingNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/Interactive/FwdHotZoneNode.h"
#include "FwdFX/Interactive/FwdVRNodes.h"

#include "FwdFX/GeometryII/FwdShatterPrimitive3DNode.h"

namespace Halvenmark::FwdFX {

// The touch controller and the look-at trigger have no includes of their own name and share
// FwdVRNodes.h, while the hot zone below has its own file.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVRTouchControllerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVRLookatTriggerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdHotZoneNode> = true;
// FwdPrimitive3DNode is entered further up and FwdPrimitive2DNode further down. Whatever they may
// share in code, the shattering version has to be listed by itself.
template <>
inline constexpr bool kIsBuiltWrapper<FwdShatterPrimitive3DNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/Mocap/FwdIKChainNode.h"
#include "FwdFX/Mocap/FwdMocapSensorNode.h"

namespace Halvenmark::FwdFX {

// The motion capture classes are spread over several groups: the sensor and the chain here, the
// tracked rigid body, the stream and the skeletons close to the end of the file.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMocapSensorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdIKChainNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/GeometryII/FwdDisplacementGeometryNode.h"

namespace Halvenmark::FwdFX {

// The displacement classes for meshing and for particles have their own entries above. Only the
// geometry node declared by FwdDisplacementGeometryNode.h is meant here.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDisplacementGeometryNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/GeometryII/FwdBoxifyGeometryNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdBoxifyGeometryNode> = true;

} // namespace Halvenmark::FwdFX

// The lens effects.
#include "FwdFX/PostProcess/FwdBokehDepthOfField.h"
#include "FwdFX/PostProcess/FwdDepthOfField.h"
#include "FwdFX/PostProcess/FwdFXAANode.h"
#include "FwdFX/PostProcess/FwdObjectMotionBlur.h"
#include "FwdFX/PostProcess/FwdSharpenPostProcess.h"
#include "FwdFX/PostProcess/FwdTiltShift.h"

namespace Halvenmark::FwdFX {

// Temporal antialiasing is a different class, FwdTemporalAntialiasPostProcess, with a group close
// to the end. Either can be built without the other.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFXAANode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSharpenPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTiltShift> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdObjectMotionBlur> = true;
// The plain and the bokeh depth of field are separate classes from separate headers, so dropping
// one entry leaves the other untouched.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDepthOfField> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBokehDepthOfField> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/PostProcess/FwdColourCorrectionPostProcess.h"
#include "FwdFX/PostProcess/FwdColourGradingPostProcess.h"
#include "FwdFX/PostProcess/FwdColourLUTPostProcess.h"
#include "FwdFX/PostProcess/FwdFilmGradingPostProcess.h"
#include "FwdFX/GeometryII/FwdBackgroundWave.h"
#include "FwdFX/GeometryII/FwdDesktopWindowGrabberNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdColourCorrectionPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourGradingPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourLUTPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFilmGradingPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBackgroundWave> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDesktopWindowGrabberNode> = true;

} // namespace Halvenmark::FwdFX

// Tone mapping, local contrast, tint, invert and strobe.
#include "FwdFX/PostProcess/FwdLocalContrastPostProcess.h"
#include "FwdFX/PostProcess/FwdTintInvertStrobePostProcess.h"
#include "FwdFX/PostProcess/FwdToneMapPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdToneMapPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLocalContrastPostProcess> = true;
// Tint, invert and strobe share the header FwdTintInvertStrobePostProcess.h, whose name joins all
// three. Including it once is enough, but the entries cannot be joined: a specialisation names one
// class at a time.
template <>
inline constexpr bool kIsBuiltWrapper<FwdTintPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdInvertPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdStrobePostProcess> = true;

} // namespace Halvenmark::FwdFX

// The colour limiter, the colour-grade combination and the colour keys.
#include "FwdFX/PostProcess/FwdColourClampPostProcess.h"
#include "FwdFX/PostProcess/FwdCombineColourGradesPostProcess.h"
#include "FwdFX/PostProcess/FwdColourKeyPostProcessNode.h"
#include "FwdFX/PostProcess/FwdKeyColourMaskPostProcessNode.h"
#include "FwdFX/PostProcess/FwdAutoKeyColourMaskPostProcessNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdColourClampPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCombineColourGradesPostProcess> = true;
// The word order tells these classes apart: ColourKey here, KeyColourMask below, and an Auto
// version of the second. The video filters repeat the pattern with FwdVideoColourKeyNode and
// FwdVideoKeyColourMaskNode, so five similar names must each keep their own entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourKeyPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdKeyColourMaskPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdAutoKeyColourMaskPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

#include "FwdFX/GeometryII/FwdPrimitive2DNode.h"
#include "FwdFX/GeometryII/FwdLumarcaGeometryNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdPrimitive2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLumarcaGeometryNode> = true;

} // namespace Halvenmark::FwdFX

// The FFT texture.
#include "FwdFX/TextureGenerators/FwdFFTTextureGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdFFTTextureGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The freehand mask.
#include "FwdFX/TextureGenerators/FwdFreehandMaskGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdFreehandMaskGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The curve mask.
#include "FwdFX/TextureGenerators/FwdCurveMaskGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdCurveMaskGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The MIDI keyboard texture.
#include "FwdFX/TextureGenerators/FwdMIDITextureGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMIDITextureGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The noise effect, the RGB distortion and the distortion.
#include "FwdFX/PostProcess/FwdDistortion.h"
#include "FwdFX/PostProcess/FwdNoisePostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdNoisePostProcess> = true;
// FwdRGBDistortion has no include of its own name and comes in with this group's headers.
// FwdLineDistortion, by contrast, has its own header and group further down.
template <>
inline constexpr bool kIsBuiltWrapper<FwdRGBDistortion> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDistortion> = true;

} // namespace Halvenmark::FwdFX

// The screen warp and the mirror.
#include "FwdFX/PostProcess/FwdScreenWarpMirrorPostProcess.h"

namespace Halvenmark::FwdFX {

// The screen warp and the mirror come from the one header of this group, whose name joins the two.
// That name ends in PostProcess once, while each class carries the ending itself.
template <>
inline constexpr bool kIsBuiltWrapper<FwdScreenWarpPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMirrorPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The transform image effect and the control-point warps.
#include "FwdFX/PostProcess/FwdTransformPostProcessNode.h"
#include "FwdFX/PostProcess/FwdBezierImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFourPointImageWarpNode.h"

// The noise and wave image warps.
#include "FwdFX/PostProcess/FwdNoiseWaveWarps.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdTransformPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBezierImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFourPointImageWarpNode> = true;
// The five warps from here to FwdTwirlWarpNode come from FwdNoiseWaveWarps.h; none has an include
// of its own name. The last is called FwdTwirlWarpNode, without the word Image that its neighbours
// have, so guessing its name from the pattern does not compile.
template <>
inline constexpr bool kIsBuiltWrapper<FwdCurlNoiseImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTurbulenceImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSineImageWarpNode> = true;
// Three classes have Ripple in their names: this one, FwdWaterRippleAffectorNode with the water
// heightfield, and FwdWaterRippleImageWarpNode close to the end. The last two both begin with
// FwdWaterRipple and differ only in what follows.
template <>
inline constexpr bool kIsBuiltWrapper<FwdRippleImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTwirlWarpNode> = true;

} // namespace Halvenmark::FwdFX

// The VHS blur and scanlines.
#include "FwdFX/PostProcess/FwdVHSPostProcess.h"

namespace Halvenmark::FwdFX {

// The blur and the scanlines are declared by one header but listed apart, so one of the effects
// can be switched off in the table without touching the header.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVHSBlurPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVHSScanlinePostProcess> = true;

} // namespace Halvenmark::FwdFX

// The line distortion.
#include "FwdFX/PostProcess/FwdLineDistortion.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdLineDistortion> = true;

} // namespace Halvenmark::FwdFX

// The Voronoi post process.
#include "FwdFX/PostProcess/FwdVoronoiPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdVoronoiPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The field roots, the field emitters and the field particle emitter.
#include "FwdFX/Fields/FwdFieldEmitterNodes.h"
#include "FwdFX/Fields/FwdFieldLevelSetRootNode.h"
#include "FwdFX/Fields/FwdFieldParticleEmitterNode.h"
#include "FwdFX/Fields/FwdFieldRootNode.h"
#include "FwdFX/Fields/FwdFlowFieldNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldRootNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFlowFieldNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldLevelSetRootNode> = true;
// The five emitters from here to FwdFieldFieldEmitterNode have no includes of their own name;
// FwdFieldEmitterNodes.h is the family header. FwdFieldParticleEmitterNode, which follows them,
// has its own.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldImageEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPrimitiveEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldKinectMeshEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldMeshEmitterNode> = true;
// As with the field affector, the repeated word is part of the name: a field emitter whose source
// is itself called a field. FwdParticleGPUFieldEmitterNode is the similar name on the particle
// side.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldFieldEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldParticleEmitterNode> = true;

} // namespace Halvenmark::FwdFX

// The rigid-body wrappers.
#include "FwdFX/RigidBodies/FwdRigidBodyColliderNodes.h"
#include "FwdFX/RigidBodies/FwdRigidBodyMoEffectorNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodyNode.h"
#include "FwdFX/RigidBodies/FwdRigidBodySolverNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodyMoEffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodySolverNode> = true;
// The force affector here and the procedural and mesh bodies below have no includes of their own
// name, and no entry contains the word Collider from FwdRigidBodyColliderNodes.h. Check what that
// header declares before treating it as unneeded.
template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodyForceAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodyNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodyProceduralNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRigidBodyMeshNode> = true;

} // namespace Halvenmark::FwdFX

// The water heightfield, the image and field deformers and the fluids.
#include "FwdFX/Fields/FwdFieldDeformerNodes.h"
#include "FwdFX/Fields/FwdFluidNodes.h"
#include "FwdFX/Water/FwdWaterHeightfieldNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdWaterHeightfieldNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdWaterRippleAffectorNode> = true;
// The position-based and sine deformers share FwdFieldDeformerNodes.h. The two fluid classes after
// them likewise have a common header, FwdFluidNodes.h, and no includes of their own name.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPositionBasedDeformerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldSineDeformerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFluid2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFluidAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The voxel root's wrapper.
#include "FwdFX/Meshing/FwdMeshingVoxelNode.h"

namespace Halvenmark::FwdFX {

// The names FwdVoxelGeometryNode and FwdVoxelRendererNode, further down, also speak of voxels but
// come from the global illumination folder. This is the meshing root.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingVoxelNode> = true;

} // namespace Halvenmark::FwdFX

// The field procedural emitter.
#include "FwdFX/Fields/FwdFieldMeshingEmitterNode.h"

namespace Halvenmark::FwdFX {

// The group comment calls this the procedural emitter while the class says Meshing. Search by the
// class name, as FwdFieldMeshEmitterNode above differs from it by only three letters and is a
// separate entry.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldMeshingEmitterNode> = true;

} // namespace Halvenmark::FwdFX

// The heightmap generator root.
#include "FwdFX/Meshing/FwdMeshingHeightmapGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingHeightmapGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The volume root.
#include "FwdFX/Meshing/FwdMeshingVolumeNode.h"

namespace Halvenmark::FwdFX {

// Three names are close here: FwdMeshingVolumeNode, FwdMeshingVolumetricTracerNode and
// FwdMeshingVolumetricGeneratorNode. Each has its own header and group, so they can be moved or
// removed one at a time.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingVolumeNode> = true;

} // namespace Halvenmark::FwdFX

// The mesh generator root.
#include "FwdFX/Meshing/FwdMeshingMeshGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingMeshGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The volumetric renderer.
#include "FwdFX/Meshing/FwdMeshingVolumetricTracerNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingVolumetricTracerNode> = true;

} // namespace Halvenmark::FwdFX

// The volume generator root.
#include "FwdFX/Meshing/FwdMeshingVolumetricGeneratorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingVolumetricGeneratorNode> = true;

} // namespace Halvenmark::FwdFX

// The light propagation root.
#include "FwdFX/Meshing/FwdMeshingLightPropagationNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMeshingLightPropagationNode> = true;

} // namespace Halvenmark::FwdFX

// The wrappers of the simple video filters, the Kinect source, the image
// file loader and the layer precomp.
#include "FwdFX/Video/FwdVideoFilterNodes.h"
#include "FwdFX/Video/FwdVideoValueFilterNodes.h"
#include "FwdFX/Video/FwdVideoKinectSourceNode.h"
#include "FwdFX/Video/FwdImageFileLoaderNode.h"
#include "FwdFX/Video/FwdLayerPrecompNode.h"

namespace Halvenmark::FwdFX {

// Many video filters have a post effect of nearly the same name. FwdVideoErodeNode here and
// FwdErodePostProcessNode further down are an example: the first reading true has no bearing on
// the second. A filter meant to work in both places needs both classes and both entries.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoErodeNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoDilateNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoBlurNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoMedianFilterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoDownsampleNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoUpsampleNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoTemporalFilterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoLuminanceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoEdgeDetectNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoBitCrushNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRecolourNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoHistogramNormaliseNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoExtractDetailNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoDXTCompressNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFrequencyFilterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKinectSourceNode> = true;
// This class and FwdLayerPrecompNode live in the Video folder but have no Video in their names. A
// search for FwdVideo therefore does not give the full list of what the folder contributes.
template <>
inline constexpr bool kIsBuiltWrapper<FwdImageFileLoaderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdLayerPrecompNode> = true;

} // namespace Halvenmark::FwdFX

// The Kinect stream exporter.
#include "FwdFX/Video/FwdVideoKinectSaverNode.h"

namespace Halvenmark::FwdFX {

// Two classes write something out and are easy to confuse by their comments: this stream saver and
// FwdVideoExporterPostProcess among the post effects. They share no header in this file.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKinectSaverNode> = true;

} // namespace Halvenmark::FwdFX

// The field affectors and the field renderers.
#include "FwdFX/Fields/FwdFieldAffectorNodes.h"
#include "FwdFX/Fields/FwdFieldRenderNodes.h"

namespace Halvenmark::FwdFX {

// From here to FwdFieldLightingNode no class has an include of its own name. The affectors and the
// renderers come in through two family headers, FwdFieldAffectorNodes.h and FwdFieldRenderNodes.h.
// The curl noise, vortex, point, primitive and field-driven field affectors are not among them;
// they are entered with their particle counterparts above.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldImageAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldVelocityAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldTurbulenceAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldReactionDiffusionAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldDerivativeFeedbackAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPrimitiveCollisionAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldMeshCollisionAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldUpsampleNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldFeedbackNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldRenderAsShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldShadowNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldLightingNode> = true;

} // namespace Halvenmark::FwdFX

// The video-processing sources and outputs.
#include "FwdFX/Video/FwdVideoInputOutputNodes.h"
#include "FwdFX/Video/FwdVideoSourceNode.h"

namespace Halvenmark::FwdFX {

// Similar names need care here: FwdVideoSourceNode, FwdVideoRenderSourceNode and
// FwdVideoInSourceNode are three classes. The first has its own header, and the other two have
// none of their own name.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRenderSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRenderOutputNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoInSourceNode> = true;

} // namespace Halvenmark::FwdFX

// The network, device and multiplexing video sources.
#include "FwdFX/Video/FwdVideoNetworkDeviceSourceNodes.h"

namespace Halvenmark::FwdFX {

// The five sources of this group rest on a single include. If that header is split one day, each
// new header must be included above this block before the entries compile again.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoNDISourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoMultiplexSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoColourAndDepthSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoGeometryImageSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRealsenseStreamSourceNode> = true;

} // namespace Halvenmark::FwdFX

// The video depth, stereo, frame, timing and size wrappers.
#include "FwdFX/Video/FwdVideoDepthNodes.h"
#include "FwdFX/Video/FwdVideoFrameNodes.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKinectColourKeyNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKinectLuminanceDepthNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKinectSurfaceMaskNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoDepthFromStereoNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoStereoRectificationNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoGenerateNormalMapNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRaycastLightingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFrameBufferNode> = true;
// The second Frame in FwdVideoFrameDelayFrameNode belongs to the name. The post effect with the
// same purpose in its name is FwdFrameDelayPostProcessNode, without the repetition.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFrameDelayFrameNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoMotionBlurNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoResizeNode> = true;
// Null appears in three listed classes: this one, FwdExposedNullNode and FwdNullShadingNode. They
// are ordinary entries, and the value true means here, as elsewhere, that the class is created as
// itself.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoNullNode> = true;

} // namespace Halvenmark::FwdFX

// The video mask, key, channel, segmentation, composite, motion and
// feature wrappers.
#include "FwdFX/Video/FwdVideoCompositeMotionNodes.h"
#include "FwdFX/Video/FwdVideoMaskChannelNodes.h"
#include "FwdFX/Video/FwdVideoMaskKeyNodes.h"

namespace Halvenmark::FwdFX {

// None of the classes in this group has an include of its own name. They are divided over three
// family headers, and the order of the entries does not follow the order of the includes, so the
// position of an entry does not tell which header declares it.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoForegroundMaskNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoColourKeyNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoThresholdNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFrameDifferenceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoBackgroundSubtractNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFloodFillNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoSegmentationNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRaycastFillNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoCalculateEdgeDensityNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoCompositeNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoTransformNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRetimeNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoOpticalFlowNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFindFeaturesNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoKeyColourMaskNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRegionMaskNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRefineMaskSegmentationNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoAggregateBySegmentNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoSwizzleNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoMirrorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoRangeRemapNode> = true;

} // namespace Halvenmark::FwdFX

// The video tracking wrappers: features, points, blobs, faces, match
// moving, colour bounds and contour edges.
#include "FwdFX/Video/FwdVideoTrackingNodes.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoTrackFeaturesNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoTrackPointsNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoBlobTrackerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFaceTrackerNode> = true;
// FwdCameraMatchMove in the first group is the camera class with the same words. Listing the video
// tracker does not list the camera.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoMatchMoveNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFitToColourBoundsNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoFindContourEdgesNode> = true;

} // namespace Halvenmark::FwdFX

// The gameplay drawing and baking wrappers.
#include "FwdFX/Gameplay/FwdGameplayLightingNode.h"
#include "FwdFX/Gameplay/FwdGameplayRendererNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdGameplayRendererNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGameplayLightingNode> = true;

} // namespace Halvenmark::FwdFX

// The triangle octree's wrapper.
#include "FwdFX/GlobalIllumination/FwdTriangleOctreeNode.h"

namespace Halvenmark::FwdFX {

// The comments below describe the glossy reflection tracer and the voxel illumination as working
// from a triangle octree's light cache. Taking this entry out would not turn those classes false:
// they would still be created, next to a placeholder in place of the octree.
template <>
inline constexpr bool kIsBuiltWrapper<FwdTriangleOctreeNode> = true;

} // namespace Halvenmark::FwdFX

// The owners of the bidirectional path tracer.
#include "FwdFX/GlobalIllumination/FwdLightingBakerNode.h"
#include "FwdFX/GlobalIllumination/FwdViewportPathTracerNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdLightingBakerNode> = true;

template <>
inline constexpr bool kIsBuiltWrapper<FwdViewportPathTracerNode> = true;

} // namespace Halvenmark::FwdFX

// The photon visualiser, whose lines the line renderer draws.
#include "FwdFX/GlobalIllumination/FwdPhotonVisualiserNode.h"

namespace Halvenmark::FwdFX {

// This entry precedes that of the line renderer which draws its lines, and that is no problem. The
// entries are constants with no start-up order, so a class may be listed before one it works with.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPhotonVisualiserNode> = true;

} // namespace Halvenmark::FwdFX

// The line renderer, which draws object line lists and photon lines.
#include "FwdFX/GlobalIllumination/FwdLineRenderNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdLineRenderNode> = true;

} // namespace Halvenmark::FwdFX

// The diagnostic fan of GGX-sampled ray directions.
#include "FwdFX/GlobalIllumination/FwdRayTestVisualiser.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdRayTestVisualiser> = true;

} // namespace Halvenmark::FwdFX

// The glossy reflection raytracer over a triangle octree's light cache.
#include "FwdFX/GlobalIllumination/FwdGlossyReflectionRaytraceNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdGlossyReflectionRaytraceNode> = true;

} // namespace Halvenmark::FwdFX

// Ray-traced reflections of the linked objects over the main layer.
#include "FwdFX/GlobalIllumination/FWDReflectionRaytracerNode.h"

namespace Halvenmark::FwdFX {

// This class and its header are spelled with FWD in capitals, unlike the others in the file. C++
// names are case-sensitive, so FwdReflectionRaytracerNode would be an unknown name here, and a
// case-sensitive search for Fwd followed by Reflection does not find the entry.
template <>
inline constexpr bool kIsBuiltWrapper<FWDReflectionRaytracerNode> = true;

} // namespace Halvenmark::FwdFX

// Point-based global illumination from a point cache's lit points.
#include "FwdFX/GlobalIllumination/FwdPointBasedGINode.h"

// The volumetric lighting node.
#include "FwdFX/GlobalIllumination/FwdTiledVolumetricLightingNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdPointBasedGINode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTiledVolumetricLightingNode> = true;

} // namespace Halvenmark::FwdFX

// Voxel global illumination from a triangle octree's light cache.
#include "FwdFX/GlobalIllumination/FwdVoxelGlobalIlluminationNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelGlobalIlluminationNode> = true;

} // namespace Halvenmark::FwdFX

// Voxel cone lighting through voxel trees of the linked objects.
#include "FwdFX/GlobalIllumination/FwdVoxelConeRaytraceNode.h"

// Probe lighting from a point cache's lit points.
#include "FwdFX/GlobalIllumination/FwdProbeLightingNode.h"

namespace Halvenmark::FwdFX {

// FwdParticleGPUVoxelConeShadingNode is the particle class with voxel cone in its name. This one
// works on linked objects, according to its comment, and is entered on its own.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelConeRaytraceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdProbeLightingNode> = true;

} // namespace Halvenmark::FwdFX

// The voxel test nodes and the voxel roots' curl-noise affector.
#include "FwdFX/GlobalIllumination/FwdVoxelCurlNoiseAffectorNode.h"
#include "FwdFX/GlobalIllumination/FwdVoxelGeometryNode.h"
#include "FwdFX/GlobalIllumination/FwdVoxelRendererNodes.h"

namespace Halvenmark::FwdFX {

// With this entry curl noise is listed in four forms: the particle affector, the field affector,
// the image warp and this affector for voxel roots. A change meant for all of them has to visit
// three groups.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelCurlNoiseAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelGeometryNode> = true;
// The voxel renderer and the voxel shadow renderer share the plural header
// FwdVoxelRendererNodes.h, while the curl-noise affector and the geometry node above have a file
// each.
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelRendererNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVoxelShadowRendererNode> = true;

} // namespace Halvenmark::FwdFX

// Final gathering over a scene grid of the objects inside a box.
#include "FwdFX/GlobalIllumination/FwdFinalGatheringNode.h"
// The ray-traced lighting node and the node that readies a layer's
// distance field.
#include "FwdFX/GlobalIllumination/FwdRayTracer.h"
#include "FwdFX/GlobalIllumination/FwdSDFAmbientOcclusionNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdFinalGatheringNode> = true;
// The name is short and has no Node ending, and other listed classes contain the same words with
// different capitals, such as FwdCSGRaytracer. The capital T makes FwdRayTracer a distinct name.
template <>
inline constexpr bool kIsBuiltWrapper<FwdRayTracer> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSDFAmbientOcclusionNode> = true;

} // namespace Halvenmark::FwdFX

// The wrappers of the image post effects on their shared base.
#include "FwdFX/PostProcess/FwdEdgeDetectPostProcessNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdEdgeDetectPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The binomial blur and the directional blur.
#include "FwdFX/PostProcess/FwdBlurPostProcessNode.h"
#include "FwdFX/PostProcess/FwdDirectionalBlurPostProcess.h"

namespace Halvenmark::FwdFX {

// The blur classes are many: this one, the directional blur below, and FwdRadialBlurPostProcess,
// FwdFeedbackBlur, FwdFFTBlur and FwdVHSBlurPostProcess in earlier groups. FwdVideoBlurNode is the
// similar name among the video filters.
template <>
inline constexpr bool kIsBuiltWrapper<FwdBlurPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDirectionalBlurPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The level and channel effects.
#include "FwdFX/PostProcess/FwdLevelOperationPostProcess.h"

namespace Halvenmark::FwdFX {

// The seven classes of this group come from the single header above,
// FwdLevelOperationPostProcess.h, whose name matches none of them. Each also has a video namesake
// listed earlier: for FwdSwizzlePostProcessNode it is FwdVideoSwizzleNode, for
// FwdRangeRemapPostProcessNode it is FwdVideoRangeRemapNode.
template <>
inline constexpr bool kIsBuiltWrapper<FwdBitCrushPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdHistogramNormalisePostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdThresholdPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRangeRemapPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSwizzlePostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRecolourPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdGenerateNormalMapPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The video exporter.
#include "FwdFX/PostProcess/FwdVideoExporterPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoExporterPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The G-buffer output.
#include "FwdFX/PostProcess/FwdOutputGBufferPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdOutputGBufferPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The light scattering beam.
#include "FwdFX/PostProcess/FwdLightScatteringBeamNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdLightScatteringBeamNode> = true;

} // namespace Halvenmark::FwdFX

// Dilate, erode, median, crop, the edge-aware blur and the UV-animation
// packing.
#include "FwdFX/PostProcess/FwdCropPostProcess.h"
#include "FwdFX/PostProcess/FwdMedianFilterPostProcess.h"
#include "FwdFX/PostProcess/FwdMorphologyPostProcess.h"
#include "FwdFX/PostProcess/FwdSegmentedSmoothPostProcessingNode.h"
#include "FwdFX/PostProcess/FwdUVAnimationPostProcess.h"

namespace Halvenmark::FwdFX {

// Dilate and erode share a header named for neither, FwdMorphologyPostProcess.h.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDilatePostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdErodePostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMedianFilterPostProcessNode> = true;
// The file is FwdCropPostProcess.h but the class ends in Node, and the median filter above differs
// from its file in the same way. Take the entry's name from the class and not from the file.
template <>
inline constexpr bool kIsBuiltWrapper<FwdCropPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSegmentedSmoothPostProcessingNode> = true;
// Packing and unpacking are two classes from one header, listed separately. If only the first were
// kept, data could be packed by a real node while the unpacking node of the same project became a
// placeholder.
template <>
inline constexpr bool kIsBuiltWrapper<FwdCompressUVAnimationProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDecompressUVAnimationProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The post effect that runs a user's effect file.
#include "FwdFX/PostProcess/FwdCustomShaderPostFXNode.h"
// The effects that keep frames, and frame capture.
#include "FwdFX/PostProcess/FwdCaptureFrameProcessNode.h"
#include "FwdFX/PostProcess/FwdFrameStorePostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdCustomShaderPostFXNode> = true;
// The four frame effects from here to FwdFrameDifferencePostProcessNode share
// FwdFrameStorePostProcess.h. FwdFrameFeedback is entered with the earlier post effects and
// FwdCaptureFrameProcessNode below has its own header.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFrameBufferPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFrameDelayPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFrameLoopPostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFrameDifferencePostProcessNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCaptureFrameProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The slit scan.
#include "FwdFX/PostProcess/FwdSlitScanPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdSlitScanPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The random tiles.
#include "FwdFX/PostProcess/FwdRandomiseTilesPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdRandomiseTilesPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The field-driven, bump-map and stretch warps.
#include "FwdFX/PostProcess/FwdBumpMapImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFieldPositionImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFieldWarpPostProcess.h"
#include "FwdFX/PostProcess/FwdStretchPostProcessNode.h"

namespace Halvenmark::FwdFX {

// Two of these warps start with FwdField although they belong to the post effects and their
// headers lie in PostProcess. Listing all field nodes by that prefix would wrongly take them in.
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldWarpPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldPositionImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBumpMapImageWarpNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdStretchPostProcessNode> = true;

} // namespace Halvenmark::FwdFX

// The digital glitches: pixel sorting, the broken digital line, the block
// and chroma glitches and the motion datamosh.
#include "FwdFX/PostProcess/FwdBadDigitalPostProcess.h"
#include "FwdFX/PostProcess/FwdDataMoshPostProcess.h"
#include "FwdFX/PostProcess/FwdDigitalChromaGlitchPostProcess.h"
#include "FwdFX/PostProcess/FwdDigitalColourBlocksPostProcess.h"
#include "FwdFX/PostProcess/FwdMotionDataMoshPostProcess.h"

namespace Halvenmark::FwdFX {

// FwdDataMoshPostProcess and FwdMotionDataMoshPostProcess are separate classes with a header each.
// The first name is contained in the second apart from its prefix, so replace names in this block
// with whole-word matching.
template <>
inline constexpr bool kIsBuiltWrapper<FwdDataMoshPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBadDigitalPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDigitalColourBlocksPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdDigitalChromaGlitchPostProcess> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMotionDataMoshPostProcess> = true;

} // namespace Halvenmark::FwdFX

// The Water Ripples warp.
#include "FwdFX/PostProcess/FwdWaterRippleImageWarpNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdWaterRippleImageWarpNode> = true;

} // namespace Halvenmark::FwdFX

// Temporal antialiasing.
#include "FwdFX/PostProcess/FwdTemporalAntialiasPostProcess.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdTemporalAntialiasPostProcess> = true;

} // namespace Halvenmark::FwdFX

// Motion capture: a tracked rigid body or marker.
#include "FwdFX/Mocap/FwdMotiveRigidBodyNode.h"

namespace Halvenmark::FwdFX {

// Unrelated by entry to FwdRigidBodyNode and the other rigid-body classes above. This one comes
// from the Mocap folder and, by its comment, follows a tracked body or marker.
template <>
inline constexpr bool kIsBuiltWrapper<FwdMotiveRigidBodyNode> = true;

} // namespace Halvenmark::FwdFX

// Point caches played on objects.
#include "FwdFX/Deformers/FwdMDDDeformerNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMDDDeformerNode> = true;

} // namespace Halvenmark::FwdFX

// The mocap stream and the retargeting skeletons.
#include "FwdFX/Mocap/FwdMocapSkeletonNodes.h"
#include "FwdFX/Mocap/FwdMocapStreamNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdMocapStreamNode> = true;
// The two retargeting skeletons have no includes of their own name and share
// FwdMocapSkeletonNodes.h. The stream above them has its own header, so the stream can stay listed
// when a skeleton is taken out.
template <>
inline constexpr bool kIsBuiltWrapper<FwdPerceptionNeuronSkeletonNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdEnlivenSkeletonNode> = true;

} // namespace Halvenmark::FwdFX

// The Kinect skeletons.
#include "FwdFX/Mocap/FwdKinectSkeletonNodes.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdKinectSkeletonNode> = true;
// The digit is the only difference between FwdKinect2SkeletonNode and the class above, and both
// need an entry. A new family can follow this group in the same shape: close the namespace,
// include the header at global scope, reopen the namespace and add a specialisation for each
// class.
template <>
inline constexpr bool kIsBuiltWrapper<FwdKinect2SkeletonNode> = true;

} // namespace Halvenmark::FwdFX
