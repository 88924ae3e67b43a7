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
    void Apply(FwdBaseModifier& wrapper, Fwd::GlassLayoutNode& target) const;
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

// The wrapper of a node of the glass layout: the shared properties, the
// modifier base's update, then on the given post-process node (or the
// wrapper's own) the effect and, on a node of the wrapper's class, the rest.
template <typename Engine>
class FwdGlassLayoutWrapper : public FwdEngineWrapper<FwdBaseModifier, Engine>
{
public:
    const char* GetNodeTypeName() const override { return m_typeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        FwdBaseModifier::UpdateEngineNode(engineNode);
        Fwd::BasePostProcessNode& given = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
            engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, this->m_node);
        m_properties.ApplyShader(given);
        // Another kind of post-process node handed in takes only the effect.
        if (auto* target = dynamic_cast<Engine*>(&given))
            m_properties.Apply(*this, *target);
    }
    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        return GlassLayoutProperties::AnswerQuery(query) || FwdBaseModifier::QueryProperty(query);
    }

protected:
    FwdGlassLayoutWrapper(const char* typeName, GlassLayoutProperties::FloatProperty second,
                          GlassLayoutProperties::FloatProperty third)
        : m_typeName(typeName)
    {
        m_properties.Declare(*this, second, third);
        this->SetName(typeName);
    }

private:
    const char* m_typeName;
    GlassLayoutProperties m_properties;
};

} // namespace Halvenmark::FwdFX
