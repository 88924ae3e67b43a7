#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class Envelope;
}

namespace Halvenmark::Fwd {

class ParticleBufferSet;

// What the two distance-field affectors share: the four modes (pull onto a
// surface, push from it, collide with it, slide along its contours), the
// nine animated values, the flags the document sets and the parameters both
// effects take. Each affector holds one and adds its own distance source.
class DistanceFieldAffectorSettings
{
public:
    enum Mode : int32_t
    {
        kAttractor = 0,
        kRepel = 1,
        kCollision = 2,
        // Collides as kCollision does; it differs only in the colour pass.
        kCollisionNoColour = 3,
        kFollowContours = 4,
    };

    static constexpr float kApplyOrder = 20000.0f;
    // Coefficients and weights below this do nothing.
    static constexpr float kMinEffect = 0.001f;
    static constexpr const char* kVelocitiesTechnique = "GenerateAffectorVelocities";
    static constexpr const char* kContoursTechnique = "GenerateAffectorVelocitiesContours";
    static constexpr const char* kCollisionTechnique = "ApplyCollisions";

    // Modes 0, 1 and 4 in the force pass, 2 and 3 in the collision pass,
    // any other mode in none.
    bool RunsInPass(int32_t pass) const;
    // Whether every life-effect coefficient is below kMinEffect.
    static bool CoeffsAreOff(const float coeffs[4]);
    // Whether the force pass does nothing: every coefficient or "Weight"
    // too small.
    bool ForcePassIsOff(const float coeffs[4]) const;
    // Whether the colour pass after the forces wants the default effect
    // in place: colours used, a mode other than kCollision and a curve.
    bool ColourPassWantsShader(const float coeffs[4]) const;
    // The force technique of the mode.
    const char* ForceTechnique() const;
    // -1 in mode kRepel, else 1.
    float AttractDirection() const;

    // Appends the nine envelopes in their document order.
    int32_t AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count);
    // The parameters both effects take: radius, collision, surface and
    // velocity scales, the space's sign and the coefficients times
    // `coeffScale`; "ATTRACTDIR" only when `withDirection`.
    void BindShared(BaseShader& shader, const float coeffs[4], float coeffScale, bool withDirection) const;

    // The collision kernel once per particle slot, 64 a group; past the
    // 65,535 groups of one axis the grid folds into rows.
    static void DispatchCollisions(RenderContext& ctx, BaseShader& shader, uint32_t capacity);

    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    Scenegraph::Envelope m_weight{"Weight", 1.0f};
    // Carried for the document; no pass reads it.
    Scenegraph::Envelope m_colourWeight{"Colour Weight", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_collisionVelocityScale{"Collision Velocity Scale", 1.0f};
    Scenegraph::Envelope m_isInsideThreshold{"Is Inside Threshold", 0.05f};
    Scenegraph::Envelope m_surfaceDistanceTarget{"Surface Distance Target", 0.0f};
    Scenegraph::Envelope m_onSurfaceVelocityScale{"On Surface Velocity Scale", 0.2f};
    // Carried for the document; no pass reads it.
    Scenegraph::Envelope m_collisionEventLikeliness{"Collision Event Likeliness", 1.0f};

    int32_t m_useColours = 0;
    int32_t m_mode = kCollision;
    int32_t m_invertSpace = 0;
};

// The base of the two distance-field affectors: the settings, their place
// in the affector order and passes, and the effect a pass takes when the
// wrapper gives none.
class DistanceFieldAffectorNode : public ParticleGPUAffectorNode
{
public:
    // The node's own, then the nine of the distance-field settings.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Takes the class's effect for the colour pass when the settings want
    // one; runs nothing itself.
    void FinishProceduralPass(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetApplyOrder() const override { return DistanceFieldAffectorSettings::kApplyOrder; }
    bool RunsInPass(int32_t pass) const override { return m_settings.RunsInPass(pass); }
    bool NeedsProceduralPass() const override { return m_settings.m_useColours != 0; }

    DistanceFieldAffectorSettings m_settings;
    // The wrapper's "Shader" effect, else the class's own once a pass needs
    // it (the procedural affector's template its generated shader is built
    // from); not owned.
    BaseShader* m_activeShader = nullptr;

protected:
    // The class's own effect (null without a device).
    virtual BaseShader* GetClassEffect() const = 0;
    // The active effect, the class's own taken first when none is set; null
    // when there is neither.
    BaseShader* TakeActiveEffect();
};

} // namespace Halvenmark::Fwd
