#pragma once

#include <cstdint>
#include <string>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {

class ObjectLayer;
class ObjectNode;

// One weight of a morph node: the target it blends, matched by name, and an
// envelope named after the target with " Weight" appended.
class MorphEntry
{
public:
    explicit MorphEntry(const std::string& name);
    MorphEntry(const MorphEntry&) = delete;
    MorphEntry& operator=(const MorphEntry&) = delete;

    std::string m_name;
    std::string m_envelopeName;
    // Constant 0 until keyframes or inputs drive it.
    Scenegraph::Envelope m_weight;
};

// A child of an object node holding one animatable weight per morph target
// of that node's active layer. The entries follow the layer's targets by
// name, so a weight keeps its keys and links when the object or layer
// changes and still has a target of that name. The render side supplies
// UpdateMorphs, which blends the weighted targets into the vertices.
class MorphNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 223;
    static constexpr const char* kWeightSuffix = " Weight";

    MorphNode();
    ~MorphNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CopyTo(Scenegraph::BaseNode* target) override;
    // Blends the weighted targets into the parent's vertices; nothing here.
    virtual void UpdateMorphs(ObjectNode* /*parent*/) {}

    // Appends an entry unless one has exactly this name.
    void AddMorph(const char* name);
    // The name scene readers use for the same step.
    void AddMorphTarget(const char* name) { AddMorph(name); }
    // The weight of the first entry whose target name equals name exactly
    // (case-sensitive), or null.
    Scenegraph::Envelope* FindMorphEnvelope(const char* name) const;
    // Makes the entries follow the morph targets of the parent's active
    // layer; a parent that is no object node (or has no active layer)
    // leaves none.
    void SyncWithObject(Scenegraph::BaseNode* parent);

    int32_t GetNumMorphs() const { return m_morphs.GetCount(); }
    MorphEntry* GetMorph(int32_t index) const
    {
        return index >= 0 && index < m_morphs.GetCount() ? m_morphs[index] : nullptr;
    }
    const ObjectLayer* GetMorphLayer() const { return m_morphLayer; }

protected:
    MorphEntry* FindEntry(const std::string& name) const;

    // Owned, in the order of the layer's targets after a synchronisation.
    Core::Array<MorphEntry*> m_morphs;
    // The layer last synchronised with (not owned).
    ObjectLayer* m_morphLayer = nullptr;
};

} // namespace Halvenmark::HalvenmarkResource
