#include "Fwd/Render/ShaderInclude.h"

#include <cctype>
#include <cstring>

namespace Halvenmark::EmbeddedEffectText {
extern const char kShaderSharedStructuresSource[];
extern const char kShaderStreamsSource[];
extern const char kGradientFunctionsSource[];
extern const char kSignedDistanceFunctionsSource[];
extern const char kShaderRandomSource[];
extern const char kRaytracePrimitivesShaderSource[];
extern const char kShadingModelsSource[];
extern const char kTriangleOctreeDefsSource[];
extern const char kDeferredLightingFunctionsSource[];
extern const char kDeferredLightingTilesSource[];
extern const char kDeferredLightingScreenSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

struct HeaderEntry
{
    const char* name;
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
    {"RaytracePrimitivesShader.h", EmbeddedEffectText::kRaytracePrimitivesShaderSource},
    {"ShadingModels.h", EmbeddedEffectText::kShadingModelsSource},
    {"TriangleOctreeDefs.h", EmbeddedEffectText::kTriangleOctreeDefsSource},
    {"DeferredLightingFunctions.h", EmbeddedEffectText::kDeferredLightingFunctionsSource},
    {"DeferredLightingTiles.h", EmbeddedEffectText::kDeferredLightingTilesSource},
    {"DeferredLightingScreen.h", EmbeddedEffectText::kDeferredLightingScreenSource},
};

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

const char* ShaderInclude::FindHeader(std::string_view name)
{
    for (const HeaderEntry& entry : kHeaders)
    {
        if (EqualNoCase(name, entry.name))
            return entry.text;
    }
    return nullptr;
}

bool ShaderInclude::Open(const std::string& name, const std::string& /*includer*/, std::string& resolvedName,
                         std::string& text)
{
    if (EqualNoCase(name, kGeneratedCodeName))
    {
        resolvedName = kGeneratedCodeName;
        text = m_generatedCode ? m_generatedCode : "";
        return true;
    }
    const char* header = FindHeader(name);
    if (!header)
        return false;
    resolvedName = name;
    text = header;
    return true;
}

int ShaderInclude::Close(const void* /*data*/) const
{
    return 0;
}

} // namespace Halvenmark::Fwd
