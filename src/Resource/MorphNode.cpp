/*
 * Keeps one animatable weight per morph target of the parent object's active layer. Building the
 * transform paths triggers the synchronisation, which matches entries to targets by name, reuses
 * those that still fit and deletes the rest. The node owns its entries through raw pointers, so an
 * envelope pointer handed out stays good only while its entry survives.
 */
#include "Resource/MorphNode.h"

#include "Resource/Morph.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::HalvenmarkResource {

// Joins the target name and the suffix, so a target "Smile" gets an envelope called "Smile
// Weight".
MorphEntry::MorphEntry(const std::string& name)
    : m_name(name), m_envelopeName(name + MorphNode::kWeightSuffix), m_weight(0.0f)
{
    // The entry lives on the heap and never moves, so the envelope may name
    // itself with the entry's own text.
    m_weight.m_name = m_envelopeName.c_str();
}

MorphNode::MorphNode() = default;

MorphNode::~MorphNode()
{
    for (MorphEntry* entry : m_morphs)
        delete entry;
}

MorphEntry* MorphNode::FindEntry(const std::string& name) const
{
    for (MorphEntry* entry : m_morphs)
        if (entry->m_name == name)
            return entry;
    return nullptr;
}

// A null name is treated as the empty name, which can have one entry like any other.
void MorphNode::AddMorph(const char* name)
{
    const std::string text = name ? name : "";
    if (!FindEntry(text))
        m_morphs.Add(new MorphEntry(text));
}

Scenegraph::Envelope* MorphNode::FindMorphEnvelope(const char* name) const
{
    MorphEntry* entry = name ? FindEntry(name) : nullptr;
    return entry ? &entry->m_weight : nullptr;
}

void MorphNode::SyncWithObject(Scenegraph::BaseNode* parent)
{
    ObjectLayer* layer = nullptr;
    if (parent && parent->IsAKindOf(ObjectNode::m_nodeTypeId))
        if (auto* object = dynamic_cast<ObjectNode*>(parent))
            layer = object->GetActiveLayer();
    // An unchanged layer needs no matching. With no entries yet the match runs again, so targets
    // that arrive after an empty first pass are still picked up.
    if (layer && layer == m_morphLayer && m_morphs.GetCount() > 0)
        return;

    Core::Array<MorphEntry*> kept;
    if (layer)
    {
        for (BaseMorph* target : layer->m_morphs)
        {
            if (!target)
                continue;
            bool matched = false;
            for (MorphEntry* entry : m_morphs)
            {
                if (entry->m_name == target->m_name)
                {
                    kept.Add(entry);
                    matched = true;
                }
            }
            if (!matched)
                kept.Add(new MorphEntry(target->m_name));
        }
    }
    // Entries of targets that went away take their keys and links with them.
    for (MorphEntry* entry : m_morphs)
    {
        // Survival is decided by pointer, not by name, because a new entry may carry the same text
        // as an old one.
        bool survives = false;
        for (MorphEntry* k : kept)
            survives = survives || k == entry;
        if (!survives)
            delete entry;
    }
    m_morphs = kept;
    m_morphLayer = layer;
}

// The base class goes first, then the entries are brought in line with the parent being traversed.
void MorphNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::BuildTransformPaths(parent);
    SyncWithObject(parent);
}

// Appends the weights after the base node's own envelopes, with count running on from the base
// result.
int32_t MorphNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (MorphEntry* entry : m_morphs)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &entry->m_weight);
    return count;
}

// Matches by name: a weight missing on the target node is added first, then shares keyframes with
// this node's. Entries the target has beyond these are left alone. A null target, another node
// type or this node itself gets no weights.
void MorphNode::CopyTo(Scenegraph::BaseNode* target)
{
    Scenegraph::Node::CopyTo(target);
    auto* morphs = target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<MorphNode*>(target) : nullptr;
    if (!morphs || morphs == this)
        return;
    for (MorphEntry* entry : m_morphs)
    {
        morphs->AddMorph(entry->m_name.c_str());
        if (Scenegraph::Envelope* weight = morphs->FindMorphEnvelope(entry->m_name.c_str()))
            entry->m_weight.ShareKeyframesWith(weight);
    }
}

} // namespace Halvenmark::HalvenmarkResource
