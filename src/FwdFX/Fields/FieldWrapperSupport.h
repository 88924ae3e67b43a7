#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "FXBase/Document/Effect.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {
class Event;
class Property;
class Resource;
struct PropertyQuery;
} // namespace Halvenmark::FXBase

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark {
class Fluid2DSolver;
}

namespace Halvenmark::Fwd {
class BaseShader;
class Fluid3DSolver;
} // namespace Halvenmark::Fwd

// What every document-side wrapper of a field node (roots, emitters,
// affectors, renderers) does alike: the node colour, the engine node an
// update fills, the engine objects a resource property hands on, the
// answers every field wrapper gives for "Colour", "Shader", "Solver Shader"
// and "Colour Image", the child rule of the roots and their reset events.
namespace Halvenmark::FwdFX::FieldWrappers {

using WrapperQueries::kAttributes;

// Every field wrapper shows this colour, whatever its category.
inline constexpr uint32_t kNodeColour = 0x7733AA;

// A root restarts its field on a time event earlier than this: a jump back
// to the start of the timeline.
inline constexpr double kRestartTime = 0.001;

// The compiled effect of a shader resource; null for an empty property,
// another class of resource or a shader that did not compile.
Fwd::BaseShader* CompiledEffect(FXBase::Resource* resource);
// The texture of an image resource; null for an empty property or another
// class of resource.
D3D11::Texture* ImageTexture(FXBase::Resource* resource);

// Both fluid solvers of a root run with `effect`, or with their own
// built-in effects when it is null, so clearing the property restores them.
void SetSolverEffects(Fluid2DSolver& solver2D, Fwd::Fluid3DSolver& solver3D, Fwd::BaseShader* effect);

// The answers every field wrapper gives: a colour picker for "Colour",
// shaders for "Shader" and "Solver Shader", images for "Colour Image".
// False for any other property or query, so the caller answers it.
bool AnswerCommonQuery(FXBase::PropertyQuery& query);
// Whether the named properties are editable now; false for any other
// property or query.
bool AnswerEnabled(FXBase::PropertyQuery& query, std::initializer_list<const char*> names, bool enabled);

// The engine type primes of the children a field root takes, in the order
// they are tried, and those of a level-set root (no post effects).
std::span<const uint32_t> FieldRootChildPrimes();
std::span<const uint32_t> LevelSetRootChildPrimes();
// A root's child rule: a type of one of the families, else a plain node
// (exactly the scene node's code) or any modifier; nothing else.
bool AcceptsFieldChild(uint32_t typeId, std::span<const uint32_t> familyPrimes);

// What a root does with an event before its base passes it on: an
// out-of-range event resets the engine node and asks for a fresh field, a
// reset-state event asks for one, a time event only when it jumps back to
// the start.
void ApplyRootEvent(const FXBase::Event* event, Scenegraph::BaseNode& engineNode, int32_t& resetPending);

} // namespace Halvenmark::FwdFX::FieldWrappers

namespace Halvenmark::FwdFX {

// The skeleton of a field wrapper on either base (FwdBaseNode for nodes
// with a transform, FwdBaseModifier for those without): it owns its engine
// node, shows the field colour, brings its envelopes to time 0 before an
// edit is handled, and answers the common field queries before its own
// (AnswerFieldQuery) and then its base's. An update fills the node it is
// handed when that is a kind of `kPrime` and of the engine class, else the
// owned node.
template <typename Base, typename Engine, uint32_t kPrime = Engine::m_nodeTypeId>
class FwdFieldWrapper : public FwdEngineWrapper<Base, Engine>
{
public:
    FwdFieldWrapper() { this->SetColour(FieldWrappers::kNodeColour); }

    void OnPropertyChanged(FXBase::Property* property) override
    {
        this->UpdateEnvelopes(0.0f, 0.0f);
        Base::OnPropertyChanged(property);
    }

    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        return FieldWrappers::AnswerCommonQuery(query) || AnswerFieldQuery(query) || Base::QueryProperty(query);
    }

protected:
    // The wrapper's own answers; false passes the query to the base.
    virtual bool AnswerFieldQuery(FXBase::PropertyQuery& /*query*/) { return false; }

    // The base's engine-node steps with the argument, then the engine node
    // this update fills.
    Engine& BeginEngineUpdate(Scenegraph::BaseNode* given)
    {
        Base::UpdateEngineNode(given);
        return FwdBaseModifier::ChooseEngineNode(given, kPrime, this->m_node);
    }
};

// The skeleton both field roots (the fluid-capable root and the level-set
// root) share on the field wrapper: the grid size and update settings they
// declare, answer and hand on alike, and the event rule that restarts their
// field. Each declares the pieces in its own property order.
template <typename Engine>
class FwdFieldRootWrapper : public FwdFieldWrapper<FwdBaseNode, Engine>
{
public:
    void HandleEvent(FXBase::Event* event) override
    {
        this->UpdateEnvelopes(0.0f, 0.0f);
        Engine& node = FwdBaseModifier::ChooseEngineNode(this->GetEffectiveEngineNode(), this->m_node);
        FieldWrappers::ApplyRootEvent(event, node, node.m_resetPending);
        FwdBaseNode::HandleEvent(event);
    }

protected:
    // "Width", "Height" and "Depth".
    void DeclareGridSize()
    {
        using FieldWrappers::kAttributes;
        this->AddIntProperty(kAttributes, "Width", "256", &m_width);
        this->AddIntProperty(kAttributes, "Height", "256", &m_height);
        this->AddIntProperty(kAttributes, "Depth", "1", &m_depth);
    }

    // "Lock Update Rate" with its framerate, then the edge wrap, clearing
    // and visualisation switches.
    void DeclareUpdateSettings()
    {
        using FieldWrappers::kAttributes;
        this->AddIntProperty(kAttributes, "Lock Update Rate", "0", &m_lockUpdateRate);
        this->AddFloatProperty(kAttributes, "Locked Update Framerate", "60", &m_lockedUpdateFramerate);
        this->AddIntProperty(kAttributes, "Wrap Update At Edges", "1", &m_wrapUpdateAtEdges);
        this->AddIntProperty(kAttributes, "Clear Every Frame", "0", &m_clearEveryFrame);
        this->AddIntProperty(kAttributes, "Visualise Field", "0", &m_visualiseField);
    }

    // Sizes go on as typed: the engine clamps them to what a 2D or a 3D
    // field can hold.
    void CopyGridAndUpdateSettings(Engine& node) const
    {
        node.m_gridWidth = m_width;
        node.m_gridHeight = m_height;
        node.m_gridDepth = m_depth;
        node.m_clearEveryFrame = m_clearEveryFrame;
        node.m_visualiseField = m_visualiseField;
        node.m_lockUpdateRate = m_lockUpdateRate;
        node.m_wrapAtEdges = m_wrapUpdateAtEdges;
    }

    // The switches of the update settings, and the locked framerate only
    // editable while the rate is locked; false for anything else.
    bool AnswerUpdateSettingsQuery(FXBase::PropertyQuery& query) const
    {
        return WrapperQueries::AnswerSwitch(
                   query, {"Clear Every Frame", "Visualise Field", "Lock Update Rate", "Wrap Update At Edges"}) ||
               FieldWrappers::AnswerEnabled(query, {"Locked Update Framerate"}, m_lockUpdateRate != 0);
    }

    int32_t m_width = 256;
    int32_t m_height = 256;
    int32_t m_depth = 1;
    int32_t m_lockUpdateRate = 0;
    float m_lockedUpdateFramerate = 60.0f;
    int32_t m_wrapUpdateAtEdges = 1;
    int32_t m_clearEveryFrame = 0;
    int32_t m_visualiseField = 0;
};

} // namespace Halvenmark::FwdFX
