#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "FXBase/Document/Effect.h"
#include "FwdFX/FwdBaseModifier.h"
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

} // namespace Halvenmark::FwdFX
