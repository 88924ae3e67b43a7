#pragma once

// The wrapper classes of the node-type table that exist. A row whose class
// is listed here creates that class; every other row creates the
// unloaded-effect placeholder, which keeps the node's properties as read and
// writes them back under the row's identifier. A family adds its wrappers
// here as it lands.

#include "FwdFX/FwdCamera.h"
#include "FwdFX/FwdCameraMatchMove.h"
#include "FwdFX/FwdDebugTextNode.h"
#include "FwdFX/FwdExposedCamera.h"
#include "FwdFX/FwdExposedNullNode.h"
#include "FwdFX/FwdNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/FwdOverlayLayerNode.h"
#include "FwdFX/FwdProxyCameras.h"
#include "FwdFX/FwdRegionCamera.h"
#include "FwdFX/FwdRenderToSurfacesNode.h"
#include "FwdFX/FwdScreenProjectionNode.h"
#include "FwdFX/FwdRenderLayerNode.h"
#include "FwdFX/FwdRenderToTextureNode.h"
#include "FwdFX/FwdUVCamera.h"
#include "FwdFX/FwdLights.h"
#include "FwdFX/FwdColourRamps.h"
#include "FwdFX/FwdPanoramaCamera.h"
#include "FwdFX/FwdFishEyeCamera.h"
#include "FwdFX/FwdCylindricalCamera.h"
#include "FwdFX/FwdStereoCamera.h"
#include "FwdFX/FwdHMDCamera.h"
#include "FwdFX/FwdNCAMCamera.h"
#include "FwdFX/FwdTransformFromVertexNode.h"
#include "FwdFX/FwdDropShadowImageNode.h"
#include "FwdFX/FwdApplyBakedLightmap.h"
#include "FwdFX/FwdProjectImageNode.h"
#include "FwdFX/FwdPlanarReflectionNode.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/FwdMultiMaterialSelectNode.h"
#include "FwdFX/FwdShadingNodes.h"
#include "FwdFX/Materials/FwdGlobalMaterialNode.h"
#include "FwdFX/Materials/FwdMaterialNode.h"
#include "FwdFX/Text/FwdOSCTextStringNode.h"
#include "FwdFX/Geometry/FwdGeometryExporterNode.h"
#include "FwdFX/Geometry/FwdBone.h"
#include "FwdFX/Geometry/FwdPointArrayNodes.h"
#include "FwdFX/Geometry/FwdSubdivideNode.h"
#include "FwdFX/Geometry/FwdClipBoxNode.h"
#include "FwdFX/FwdColourModifiers.h"
#include "FwdFX/Geometry/FwdImage2DNode.h"
#include "FwdFX/Geometry/FwdImagePlaneNode.h"
#include "FwdFX/Geometry/FwdMappingNode.h"
#include "FwdFX/FwdResourceModifiers.h"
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
#include "FwdFX/Particles/FwdParticleGPUNode.h"
#include "FwdFX/Particles/FwdParticleGPUPrimitiveEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUMeshEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUParticleCacheEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUSortedPointRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPULineRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPULineConnectionRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUTrailRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUMeshRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUMeshWrapRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUVideoFeatureEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUImageEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUScreenEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUSplineEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUTrailEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUPointCacheEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUProceduralEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUFieldEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUSDFEmitterNode.h"
#include "FwdFX/Particles/FwdParticleGPUShape2DRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUGradient2DRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPURenderToSurfacesNode.h"
#include "FwdFX/Particles/FwdParticleGPUVolumeRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUBlobRenderNode.h"
#include "FwdFX/Particles/FwdParticleGPUDotMatrixRenderNode.h"

namespace Halvenmark::FwdFX {

template <typename Wrapper>
inline constexpr bool kIsBuiltWrapper = false;

template <>
inline constexpr bool kIsBuiltWrapper<FwdNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdExposedNullNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdNodeHierarchy> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOrbitCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdCameraFocusNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdExposedCamera> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRegionCamera> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdCameraMatchMove> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdScreenProjectionNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdColourCorrectModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdImage2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdImagePlaneNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMappingNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdJSONGraphSourceNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdVideoSamplerModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdSmoothEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdTriggerableEnvelopeModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdMathModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBeatPulseModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFPSValueModifierNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdBeatModifierNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdTimeStretchNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdRegion2DNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdOSCOutputNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdWheelControllerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPrimitiveEmitterNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshEmitterNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUGradient2DRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPURenderToSurfacesNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVolumeRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUBlobRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUDotMatrixRenderNode> = true;

} // namespace Halvenmark::FwdFX

// The particle shading nodes.
#include "FwdFX/ParticleShading/FwdParticleGPULifeColourAffectorNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPUDensityShadingNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPUKeyedColourShadingNode.h"

namespace Halvenmark::FwdFX {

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

template <>
inline constexpr bool kIsBuiltWrapper<FwdTextNode> = true;

} // namespace Halvenmark::FwdFX

// The booth graph source.
#include "FwdFX/Geometry/FwdPembleGraphSourceNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdPembleGraphSourceNode> = true;

} // namespace Halvenmark::FwdFX

// The point cache.
#include "FwdFX/GlobalIllumination/FwdPointCacheNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdPointCacheNode> = true;

} // namespace Halvenmark::FwdFX

// The Realflow particle animation.
#include "FwdFX/Particles/FwdRealflowParticleNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdRealflowParticleNode> = true;

} // namespace Halvenmark::FwdFX

// The particle modulator.
#include "FwdFX/Particles/FwdParticleGPUModulatorNode.h"
// The particle mesh and bone deformers.
#include "FwdFX/Particles/FwdParticleBoneDeformerNode.h"
#include "FwdFX/Particles/FwdParticleMeshDeformerNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUModulatorNode> = true;

} // namespace Halvenmark::FwdFX

// The cloth and spring affectors.
#include "FwdFX/ParticleAffectors/FwdParticleGPUClothAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUSpringAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUClothAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSpringAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleMeshDeformerNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleBoneDeformerNode> = true;

} // namespace Halvenmark::FwdFX

// The velocity affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUVelocityAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVelocityAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The kill box, scale and spline affectors.
#include "FwdFX/ParticleAffectors/FwdParticleGPUKillBoxAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUScaleAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUSplineAffectorNode.h"
// The curl noise, turbulence, force and shockwave affectors.
#include "FwdFX/ParticleAffectors/FwdParticleGPUCurlNoiseAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUTurbulenceAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUForceAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUShockwaveAffectorNode.h"
// The image and lighting shading nodes.
#include "FwdFX/ParticleShading/FwdParticleGPUImageShadingNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPULightingShadingNode.h"
// The distance, noise and attribute shading nodes.
#include "FwdFX/ParticleShading/FwdParticleGPUAttributeShadingNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPUDistanceShadingNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPUNoiseShadingNode.h"
// The stochastic renderer.
#include "FwdFX/Particles/FwdParticleGPUStochasticRenderNode.h"
// The vortex, point and primitive affectors, particle-side and field-side.
#include "FwdFX/ParticleAffectors/FwdParticleGPUPointAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUPrimitiveAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUVortexAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUKillBoxAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUScaleAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSplineAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUCurlNoiseAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdFieldCurlNoiseAffectorNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUNoiseShadingNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUAttributeShadingNode> = true;

} // namespace Halvenmark::FwdFX

// The image affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUImageAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The mesh attractor and the explode affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUExplodeAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUMeshAttractorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMeshAttractorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUExplodeAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUStochasticRenderNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUVortexAffectorNode> = true;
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
#include "FwdFX/ParticleAffectors/FwdParticleGPUDistanceFieldAffectorNodes.h"
// The flock affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUFlockAffectorNode.h"
// The field affector, particle-side and field-side.
#include "FwdFX/ParticleAffectors/FwdParticleGPUFieldAffectorNode.h"
// Volume shadow and voxel cone shading.
#include "FwdFX/ParticleShading/FwdParticleGPUVolumeShadowNode.h"
#include "FwdFX/ParticleShading/FwdParticleGPUVoxelConeShadingNode.h"
// The SPH fluid affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUSPHAffectorNode.h"
// The FLIP fluid affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPUFLIPAffectorNode.h"
// The particle displacement nodes and the particle bounding box.
#include "FwdFX/ParticleShading/FwdParticleGPUDisplacementNodes.h"
#include "FwdFX/Particles/FwdParticleBoundingBoxNode.h"
// The particle event node and the ray collision affector.
#include "FwdFX/ParticleAffectors/FwdParticleGPURayCollisionAffectorNode.h"
#include "FwdFX/Particles/FwdParticleGPUEventNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUSDFAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUProceduralAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFlockAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUFieldAffectorNode> = true;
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
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUImageDisplacementNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUMappingDisplacementNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleBoundingBoxNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUEventNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPURayCollisionAffectorNode> = true;

} // namespace Halvenmark::FwdFX

// The primitive and object collision affectors.
#include "FwdFX/ParticleAffectors/FwdParticleGPUObjectCollisionAffectorNode.h"
#include "FwdFX/ParticleAffectors/FwdParticleGPUPrimitiveCollisionAffectorNode.h"

namespace Halvenmark::FwdFX {

template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUPrimitiveCollisionAffectorNode> = true;
template <>
inline constexpr bool kIsBuiltWrapper<FwdParticleGPUObjectCollisionAffectorNode> = true;

} // namespace Halvenmark::FwdFX
