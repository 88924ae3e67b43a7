#pragma once

#include <cstdint>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/MeshingPrimitiveProperties.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Core {
class Envelope;
}

namespace Halvenmark::FwdFX {

// Whether a meshing wrapper embeds the CSG property block.
enum class MeshingCsgBlock
{
    kWith,
    kWithout,
};

// The pattern every document wrapper of a signed-distance node follows, on
// top of the wrapper base it extends (FwdBaseNode or FwdBaseModifier):
//
// - construction: the base, the engine node and the CSG block, the node
//   colour; then the concrete wrapper declares its own properties in
//   "Attributes" and calls FinishConstruction, which declares the CSG block
//   after them and names the node;
// - UpdateEngineNode: BeginEngineUpdate runs the base's update (every
//   property evaluated at time 0) and picks the target, an engine node of
//   the wrapper's class or else the wrapper's own; the wrapper binds its
//   envelopes (BindAttributeEnvelope) and copies its plain members; then
//   FinishEngineUpdate applies the CSG block. A wrapper with nothing of its
//   own keeps the default override, which does both ends;
// - QueryProperty: the CSG block's answer first, then QueryOwnProperty, then
//   the base's.
//
// The block's "CSG Mode" defaults to "Union", so a new wrapped node starts in
// that mode while an engine node made alone starts in "Replace".
template <typename Base, typename Engine, MeshingCsgBlock Csg = MeshingCsgBlock::kWith>
class MeshingWrapper : public FwdEngineWrapper<Base, Engine>
{
public:
    static constexpr uint32_t kNodeColour = 0x508AFF;
    static constexpr const char* kAttributes = MeshingPrimitiveProperties::kGroup;
    static constexpr bool kHasCsgBlock = Csg == MeshingCsgBlock::kWith;

    MeshingWrapper() { this->SetColour(kNodeColour); }

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        FinishEngineUpdate(BeginEngineUpdate(engineNode));
    }

    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        if constexpr (kHasCsgBlock)
        {
            if (m_csg.QueryProperty(query))
                return true;
        }
        return QueryOwnProperty(query) || Base::QueryProperty(query);
    }

    const MeshingPrimitiveProperties& GetCsgBlock() const { return m_csg; }

protected:
    // The last step of a concrete wrapper's constructor, after its own
    // properties: the CSG block's properties follow them, and the node takes
    // `nodeName`, as a rule the wrapper's type name.
    void FinishConstruction(const char* nodeName)
    {
        if constexpr (kHasCsgBlock)
            m_csg.Declare(this);
        this->SetName(nodeName);
    }

    Engine& BeginEngineUpdate(Scenegraph::BaseNode* engineNode)
    {
        Base::UpdateEngineNode(engineNode);
        return this->Target(engineNode);
    }

    void FinishEngineUpdate(Engine& target)
    {
        if constexpr (kHasCsgBlock)
            m_csg.ApplyToEngineNode(&target);
        else
            (void)target;
    }

    // Lets the engine envelope evaluate the animatable property's keyframes
    // itself, so its value needs no copy per frame.
    void BindAttributeEnvelope(const char* name, Core::Envelope& envelope)
    {
        this->BindPropertyEnvelope(kAttributes, name, 0, &envelope);
    }

    // The concrete wrapper's answers for its own properties; false passes
    // the query on to the base.
    virtual bool QueryOwnProperty(FXBase::PropertyQuery& /*query*/) { return false; }

    MeshingPrimitiveProperties m_csg;
};

} // namespace Halvenmark::FwdFX
