#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/WrapperQueries.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {
class DrawList;
class Effect;
class Property;
class Resource;
struct PropertyQuery;
struct Rect;
} // namespace Halvenmark::FXBase

namespace Halvenmark::Fwd {
class BaseShader;
}

// What every affector wrapper shares beyond the wrapper base: the one
// property group, the node and registry colours, the life-effect curve
// copied every frame with its preview, the "Shader" resource, the rule that
// picks the engine node an update writes and the answers for enumerated
// settings. Animated values go through the emitters' binding table
// (EnvelopeBinding, BindNamedEnvelopes).
namespace Halvenmark::FwdFX::ParticleAffectorWrappers {

using WrapperQueries::kAttributes;
// The group of the affectors that blend their effect with what the
// particles already have.
constexpr const char* kBlending = "Blending";
constexpr const char* kLifeEffectCoeffs = "Life Effect Coeffs";
constexpr const char* kLifeEffectCoeffsDefault = "1,1,1,1";
constexpr const char* kShader = "Shader";
constexpr int32_t kLifeEffectCoeffCount = 4;

// The grid sides the affectors that simulate on a grid (flock, SPH) offer.
inline constexpr WrapperQueries::Option kGridResolutions[] = {{32, "32"}, {64, "64"}, {128, "128"}, {256, "256"}};

// The wrapper's colour member; the registry rows carry the category colour.
constexpr uint32_t kNodeColour = 0x508AFF;
constexpr const char* kParticleCategory = "Particles::Affectors";
constexpr uint32_t kParticleCategoryColour = 0x535FFF;
constexpr const char* kFieldCategory = "Fields::Affectors";
constexpr uint32_t kFieldCategoryColour = 0x7733AA;

// The engine node an UpdateEngineNode call writes: the given node when it
// is an affector of the wrapper's engine class, else the wrapper's own.
template <typename Engine>
Engine& ChooseAffector(Scenegraph::BaseNode* given, Engine& own)
{
    if (given && given->IsAKindOf(Fwd::ParticleGPUAffectorNode::m_nodeTypeId))
    {
        if (auto* engine = dynamic_cast<Engine*>(given))
            return *engine;
    }
    return own;
}

// The answers every wrapper family shares, under the names the affectors
// use.
using WrapperQueries::AnswerChoice;
using WrapperQueries::AnswerRange;
using WrapperQueries::AnswerSwitch;
using WrapperQueries::ChoiceProperty;

// The falloff region of the velocity-type wrappers: "Velocity Amount" (old
// name "Velocity Scale"), "Spread Angle" (0 to 180), "Radius", "Inner
// Radius" and "Randomness", declared in that order, and the falloff shape's
// labels.
struct FalloffRegionProperties
{
    static constexpr float kMaxSpreadAngle = 180.0f;
    static constexpr WrapperQueries::Option kFalloffShapes[] = {{0, "Point"}, {1, "Line"}, {2, "Plane"}};

    void Declare(FXBase::Effect& wrapper);
    // The spread's range; false for any other query.
    bool AnswerQuery(FXBase::PropertyQuery& query) const;

    float m_velocityAmount = 1.0f;
    float m_spreadAngle = 0.0f;
    float m_radius = 10.0f;
    float m_innerRadius = 0.0f;
    float m_randomness = 0.0f;
};

// A stored choice as the kernels take it: a negative value is the first
// entry; a code past the list goes on as stored.
uint32_t ChoiceCode(int32_t value);

// The state and properties the conventions add to a wrapper. A wrapper
// holds one, declares its properties where its property table lists them,
// copies the curve in its Update, hands the shader over in UpdateEngineNode
// and passes its queries and previews here before its base.
class AffectorConventions
{
public:
    // "Life Effect Coeffs", four channels, in "Attributes".
    void DeclareLifeEffectCoeffs(FXBase::Effect& wrapper);
    // "Shader", a resource (none by default), in "Attributes".
    void DeclareShader(FXBase::Effect& wrapper);

    // The four current curve values into the engine node; called every
    // frame after the base update, since the curve is not an envelope.
    void CopyLifeEffectCoeffs(Fwd::ParticleGPUAffectorNode& node) const;
    // The compiled effect of the assigned shader resource; null when none
    // is assigned or it did not compile, so the engine node falls back to
    // its shared effect.
    Fwd::BaseShader* GetCompiledShader() const;

    // The curve preview of "Life Effect Coeffs" and the shader-only resource
    // class of "Shader"; false for any other query.
    bool AnswerQuery(FXBase::PropertyQuery& query) const;
    // Draws the curve preview with negative values as 0; false (nothing
    // drawn) for any other property.
    bool DrawPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) const;

    const float* GetLifeEffectCoeffs() const { return m_lifeEffectCoeffs; }
    FXBase::Resource* GetShaderResource() const { return m_shader; }

private:
    float m_lifeEffectCoeffs[kLifeEffectCoeffCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
};

// A field-side wrapper's own answers: the shader-only resource class of
// "Shader" and nothing else (it has no curve to preview).
bool AnswerFieldSideQuery(FXBase::PropertyQuery& query, const AffectorConventions& conventions);

} // namespace Halvenmark::FwdFX::ParticleAffectorWrappers
