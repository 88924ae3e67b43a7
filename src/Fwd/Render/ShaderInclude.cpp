/*
 * Answers the include requests of the effect preprocessor from memory, without opening files. Open
 * first compares the name with the one reserved for a variant's generated code, then searches a
 * fixed table that pairs header names with texts linked into the program. Names match as a whole
 * and without regard to letter case. Since Open copies the text into the caller's string, Close
 * has nothing to give back.
 */
#include "Fwd/Render/ShaderInclude.h"

#include <cctype>
#include <cstring>

namespace Halvenmark::EmbeddedEffectText {
// The texts are defined elsewhere and only declared here, so their sizes are unknown and each must
// end with a zero byte. A new header needs a declaration here and a row in kHeaders; without the
// row Open cannot find it.
extern const char kShaderSharedStructuresSource[];
extern const char kShaderStreamsSource[];
extern const char kGradientFunctionsSource[];
extern const char kSignedDistanceFunctionsSource[];
extern const char kShaderRandomSource[];
extern const char kDeferredLightingOutputSource[];
extern const char kDeferredLightingCompositeSource[];
extern const char kDeferredLightingFunctionsSource[];
extern const char kRaytracePrimitivesShaderSource[];
extern const char kShadingModelsSource[];
extern const char kTriangleOctreeDefsSource[];
extern const char kPerlinShaderSource[];
extern const char kFastPerlinShaderSource[];
extern const char kQuaternionFunctionsSource[];
extern const char kTriangleOctreeIntersectionSource[];
extern const char kFastBicubicFilterSource[];
extern const char kSphericalHarmonicsFunctionsSource[];
extern const char kMappingShaderDefsSource[];
extern const char kSimplexNoiseSource[];
extern const char kShaderBlendingSource[];
extern const char kModulatorFunctionsSource[];
extern const char kWorleyNoiseShaderSource[];
extern const char kRigidBodyFunctionsSource[];
extern const char kMappingSamplerShaderDefsSource[];
extern const char kForwardLightingSource[];
extern const char kCameraProjectionHelpersSource[];
extern const char kTriangleOctreeCaptureSource[];
extern const char kProceduralShaderHelpersSource[];
extern const char kDeferredLightingTilesSource[];
extern const char kDeferredLightingImperfectShadowsSource[];
extern const char kDeferredLightingVarianceShadowsSource[];
extern const char kDeferredLightingScreenSource[];
extern const char kDeferredLightingTransparencySource[];
extern const char kDeferredLightingAccumulationSource[];
extern const char kParticleShaderStructuresSource[];
extern const char kParticleEmissionSource[];
extern const char kParticleAffectorFunctionsSource[];
extern const char kParticleShadingBlendSource[];
extern const char kCollisionTrianglesSource[];
extern const char kParticleAffectorKernelsSource[];
extern const char kParticleDistanceFieldAffectorKernelsSource[];
extern const char kParticleCollisionResponseSource[];
extern const char kPostProcessCommonSource[];
extern const char kRigidBodyColliderResponseSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One row of the table. Both pointers refer to text that lives as long as the program, so rows own
// nothing and nothing is freed.
struct HeaderEntry
{
    const char* name;
    // Handed out by FindHeader as it is; two rows may share one text, as the two gradient names
    // do.
    const char* text;
};

// The headers the engine carries. The gradient header is also known under
// its older name, which effects of saved projects still include.
const HeaderEntry kHeaders[] = {
    {"ShaderSharedStructures.h", EmbeddedEffectText::kShaderSharedStructuresSource},
    {"ShaderStreams.h", EmbeddedEffectText::kShaderStreamsSource},
    {"GradientFunctions.h", EmbeddedEffectText::kGradientFunctionsSource},
    {"GradientFunctionsShader.h", EmbeddedEffectText::kGradientFunctionsSource},
    {"ShaderRandom.h", EmbeddedEffectText::kShaderRandomSource},
    {"SignedDistanceFunctions.h", EmbeddedEffectText::kSignedDistanceFunctionsSource},
    {"DeferredLightingOutput.h", EmbeddedEffectText::kDeferredLightingOutputSource},
    {"DeferredLightingComposite.h", EmbeddedEffectText::kDeferredLightingCompositeSource},
    {"DeferredLightingFunctions.h", EmbeddedEffectText::kDeferredLightingFunctionsSource},
    {"RaytracePrimitivesShader.h", EmbeddedEffectText::kRaytracePrimitivesShaderSource},
    {"ShadingModels.h", EmbeddedEffectText::kShadingModelsSource},
    {"TriangleOctreeDefs.h", EmbeddedEffectText::kTriangleOctreeDefsSource},
    {"PerlinShader.h", EmbeddedEffectText::kPerlinShaderSource},
    {"FastPerlinShader.h", EmbeddedEffectText::kFastPerlinShaderSource},
    {"QuaternionFunctions.h", EmbeddedEffectText::kQuaternionFunctionsSource},
    {"TriangleOctreeIntersection.h", EmbeddedEffectText::kTriangleOctreeIntersectionSource},
    {"FastBicubicFilter.h", EmbeddedEffectText::kFastBicubicFilterSource},
    {"SphericalHarmonicsFunctions.h", EmbeddedEffectText::kSphericalHarmonicsFunctionsSource},
    {"MappingShaderDefs.h", EmbeddedEffectText::kMappingShaderDefsSource},
    {"SimplexNoise.h", EmbeddedEffectText::kSimplexNoiseSource},
    {"ShaderBlending.h", EmbeddedEffectText::kShaderBlendingSource},
    {"ModulatorFunctions.h", EmbeddedEffectText::kModulatorFunctionsSource},
    {"WorleyNoiseShader.h", EmbeddedEffectText::kWorleyNoiseShaderSource},
    {"RigidBodyFunctions.h", EmbeddedEffectText::kRigidBodyFunctionsSource},
    {"MappingSamplerShaderDefs.h", EmbeddedEffectText::kMappingSamplerShaderDefsSource},
    {"ForwardLighting.h", EmbeddedEffectText::kForwardLightingSource},
    {"CameraProjectionHelpers.h", EmbeddedEffectText::kCameraProjectionHelpersSource},
    {"TriangleOctreeCapture.h", EmbeddedEffectText::kTriangleOctreeCaptureSource},
    {"ProceduralShaderHelpers.h", EmbeddedEffectText::kProceduralShaderHelpersSource},
    {"DeferredLightingTiles.h", EmbeddedEffectText::kDeferredLightingTilesSource},
    {"DeferredLightingImperfectShadows.h", EmbeddedEffectText::kDeferredLightingImperfectShadowsSource},
    {"DeferredLightingVarianceShadows.h", EmbeddedEffectText::kDeferredLightingVarianceShadowsSource},
    {"DeferredLightingScreen.h", EmbeddedEffectText::kDeferredLightingScreenSource},
    {"DeferredLightingTransparency.h", EmbeddedEffectText::kDeferredLightingTransparencySource},
    {"DeferredLightingAccumulation.h", EmbeddedEffectText::kDeferredLightingAccumulationSource},
    {"ParticleShaderStructures.h", EmbeddedEffectText::kParticleShaderStructuresSource},
    {"ParticleEmission.h", EmbeddedEffectText::kParticleEmissionSource},
    {"ParticleAffectorFunctions.h", EmbeddedEffectText::kParticleAffectorFunctionsSource},
    {"ParticleShadingBlend.h", EmbeddedEffectText::kParticleShadingBlendSource},
    {"CollisionTriangles.h", EmbeddedEffectText::kCollisionTrianglesSource},
    {"ParticleAffectorKernels.h", EmbeddedEffectText::kParticleAffectorKernelsSource},
    {"ParticleDistanceFieldAffectorKernels.h", EmbeddedEffectText::kParticleDistanceFieldAffectorKernelsSource},
    {"ParticleCollisionResponse.h", EmbeddedEffectText::kParticleCollisionResponseSource},
    {"PostProcessCommon.h", EmbeddedEffectText::kPostProcessCommonSource},
    {"RigidBodyColliderResponse.h", EmbeddedEffectText::kRigidBodyColliderResponseSource},
};

// Compares byte by byte under the current C locale, so "shaderrandom.H" equals "ShaderRandom.h".
bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Besides being quick, this keeps b[i] within bounds in the loop, which runs over the length
    // of a alone.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The casts matter: std::tolower is undefined for negative values other than EOF, which a
        // plain char above 127 can become.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Walks the table from the top and returns the first match. The whole name is compared, so one
// with a folder in front, such as "Lib/ShaderRandom.h", is not found. The result points into the
// embedded text and must not be freed.
const char* ShaderInclude::FindHeader(std::string_view name)
{
    for (const HeaderEntry& entry : kHeaders)
    {
        if (EqualNoCase(name, entry.name))
            return entry.text;
    }
    return nullptr;
}

// The includer is ignored, so a name means the same header wherever the include stands. On false
// both outputs are left as they were.
bool ShaderInclude::Open(const std::string& name, const std::string& /*includer*/, std::string& resolvedName,
                         std::string& text)
{
    // Asked before the table, so a header row with the same name could never be reached.
    if (EqualNoCase(name, kGeneratedCodeName))
    {
        resolvedName = kGeneratedCodeName;
        // No generated code gives an empty text and still succeeds, so an effect may include this
        // name in each variant, with or without code. The text behind the pointer must still exist
        // at the time of this call.
        text = m_generatedCode ? m_generatedCode : "";
        return true;
    }
    const char* header = FindHeader(name);
    if (!header)
        return false;
    // Keeps the spelling of the request, unlike the generated code, which gets its fixed name. The
    // same header asked for as "ShaderRandom.h" and "shaderrandom.h" therefore reports two
    // resolved names with equal text.
    resolvedName = name;
    text = header;
    return true;
}

// Each Open left its text in a string the caller owns, so there is no buffer to release and the
// data pointer is not looked at.
int ShaderInclude::Close(const void* /*data*/) const
{
    return 0;
}

} // namespace Halvenmark::Fwd
