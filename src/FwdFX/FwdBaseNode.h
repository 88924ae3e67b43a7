#pragma once

#include <cstdint>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::FwdFX {

// The document side of a scene node with a 3D transform. It declares the
// "Transform" and "Inherit Transform Channels" groups and keeps its engine
// node in step with them: animated values reach the engine through bound
// envelopes that share the properties' keyframes, everything else through
// UpdateEngineNode, which runs at initialisation and after each edit but
// never per frame.
//
// A concrete wrapper holds its engine node as a member, answers
// GetEngineNode with it, declares its own properties after this
// constructor, calls this UpdateEngineNode first from its own and passes
// property queries it does not answer on to QueryProperty here.
class FwdBaseNode : public FXBase::Effect
{
public:
    // Storage order of the transform values; the rotations are stored
    // pitch-heading-bank although they are declared heading-pitch-bank.
    enum TransformValue : int32_t
    {
        kPositionX,
        kPositionY,
        kPositionZ,
        kRotationPitch,
        kRotationHeading,
        kRotationBank,
        kScaleX,
        kScaleY,
        kScaleZ,
        kNumTransformValues
    };
    // Storage order of the inherit flags; the first nine are mask bits 0-8.
    enum InheritFlag : int32_t
    {
        kInheritPositionX,
        kInheritPositionY,
        kInheritPositionZ,
        kInheritRotationHeading,
        kInheritRotationPitch,
        kInheritRotationBank,
        kInheritScaleX,
        kInheritScaleY,
        kInheritScaleZ,
        kInheritWorldPositionOnly,
        kInheritTime,
        kNumInheritFlags
    };

    static constexpr const char* kTransformGroup = "Transform";
    static constexpr const char* kInheritGroup = "Inherit Transform Channels";
    static constexpr float kPropertyStep = 0.01f;

    FwdBaseNode();
    ~FwdBaseNode() override;

    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    int32_t GetTransformMode() const override { return 1; }
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The layer root's answer; 2 without a root.
    float GetViewportScale() const override;

    virtual const char* GetNodeTypeName() const { return "Node"; }

    bool IsInitialised() const { return m_initialised; }
    float GetTransformValue(TransformValue value) const { return m_transform[value]; }
    int32_t GetInheritFlag(InheritFlag flag) const { return m_inherit[flag]; }

    // Shared with the modifier base: the engine steps of the two bases that
    // do not depend on the transform.
    static void WriteTimeRange(const FXBase::Node& node, Scenegraph::BaseNode& engineNode);
    static void ForwardEngineEvent(FXBase::Event* event, Scenegraph::BaseNode* engineNode);
    static float RootViewportScale(const FXBase::Effect* root, const FXBase::Effect* self);
    // The engine node an update writes, the given one or else the wrapper's
    // own, after the wrapper's envelopes are brought to time 0; one that is
    // transformable is named after the wrapper. Null when there is none.
    static Scenegraph::BaseNode* StartEngineNodeUpdate(FXBase::Effect& wrapper, Scenegraph::BaseNode* given);

private:
    void BindTransform(Scenegraph::BaseNode* engineNode);
    void WriteInheritance(Scenegraph::BaseNode& engineNode) const;

    float m_transform[kNumTransformValues] = {};
    int32_t m_inherit[kNumInheritFlags] = {};
    // Until Initialise has run, edits write members only.
    bool m_initialised = false;
};

} // namespace Halvenmark::FwdFX
