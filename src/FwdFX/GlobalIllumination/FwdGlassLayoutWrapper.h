#pragma once

#include <cstdint>

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/GlobalIllumination/GlassShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// The document side the glass and the single-sheet scattering nodes share:
// the effect, octree-effect, unused deep-pixel effect and environment
// image resources, the three keyframed floats and the dynamic-scene list.
class GlassLayoutProperties
{
public:
    static constexpr const char* kShader = "Shader";
    static constexpr const char* kOctreeShader = "Octree Shader";
    static constexpr const char* kDeepPixelShader = "Deep Pixel Shader";
    static constexpr const char* kEnvmapImage = "Envmap Image";
    static constexpr const char* kEnvmapBrightness = "Envmap Brightness";
    static constexpr const char* kDynamicScene = "Dynamic Scene";

    struct FloatProperty
    {
        const char* name;
        const char* defaultText;
    };

    // Declares the properties in "Attributes", in order: the four
    // resources, "Envmap Brightness", the two floats given, "Dynamic Scene".
    void Declare(FXBase::PropertyManager& wrapper, FloatProperty second, FloatProperty third);
    // The effect of any post-process node handed in: null without a
    // resource, and the job restores the built-in one.
    void ApplyShader(Fwd::BasePostProcessNode& target) const;
    // Copies and binds the rest into `target`: the octree's effect, the
    // environment image, the dynamic-scene flag and the three envelopes in
    // order.
    void Apply(FwdBaseModifier& wrapper, Fwd::GlassLayoutNode& target, Scenegraph::Envelope* second,
               Scenegraph::Envelope* third) const;
    // The accepted resource classes of the four resources and the
    // dynamic-scene list and widget; false for anything else.
    static bool AnswerQuery(FXBase::PropertyQuery& query);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
    // Declared for projects that set it; nothing reads it.
    FXBase::Resource* m_deepPixelShader = nullptr;
    FXBase::Resource* m_envmapImage = nullptr;
    float m_envmapBrightness = 1.0f;
    float m_second = 0.0f;
    float m_third = 0.0f;
    int32_t m_dynamicScene = 1;

private:
    const char* m_secondName = nullptr;
    const char* m_thirdName = nullptr;
};

} // namespace Halvenmark::FwdFX
