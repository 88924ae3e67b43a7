/*
 * Connects one layer of an object to the scene graph: its bones to bone nodes, its sub-materials
 * to editable blocks or linked material nodes, and its materials to a shader. Choosing an object
 * or layer rebuilds the bindings and overlays, which hold pointers into that layer; each refresh
 * then resets the layer's surfaces and applies the node's settings anew. Surfaces, shaders and
 * bone links are written into the layer itself, so nodes that show the same layer overwrite one
 * another's state. Bone nodes must be collected before a binding can find them.
 */
#include "Resource/ObjectNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "Resource/Material.h"
#include "Resource/MaterialNode.h"
#include "Resource/Mesh.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Arrays of the node grow to 16 entries first, then double.
template <typename T>
void Append(Core::Array<T>& array, const T& item)
{
    if (array.GetCount() == array.GetCapacity())
        array.SetCapacity(array.GetCapacity() < 16 ? 16 : array.GetCapacity() * 2);
    array.Add(item);
}

// A node with a second name is matched by it alone or together with the first name, and does not
// fall back to the first name. A node "Arm" with second name "Rig.Arm" takes a bone "Rig.Arm" that
// has no first name or the first name "Arm", but not one called just "Arm". Without a second name
// the first names must agree, and an unnamed bone matches nothing, so it cannot pair with an
// unnamed node.
bool BoneMatches(const Scenegraph::Bone& node, const MeshBone& bone)
{
    if (!node.m_secondName.empty())
        return node.m_secondName == bone.m_secondName && (bone.m_name.empty() || bone.m_name == node.m_name);
    return !bone.m_name.empty() && node.m_name == bone.m_name;
}

} // namespace

ObjectNode::MaterialOverlayEntry::MaterialOverlayEntry(SubMaterial* target) : m_target(target)
{
    m_input.AddAllowedNodeType(MaterialNode::m_nodeTypeId);
    m_input.AddAllowedNodeType(1871);
    m_input.AddAllowedNodeType(Scenegraph::InputSelectorModifierNode::m_nodeTypeId);
    if (target)
        m_parameters.m_name = target->GetName();
    // The input shows the sub-material's name; the block keeps the text.
    m_input.m_name = m_parameters.m_name.c_str();
}

// The array holds owning raw pointers, so the entries are deleted before it is emptied. Entry
// pointers handed out earlier are invalid afterwards, for each node that shares the buffer.
void ObjectNode::MaterialOverlayBuffer::Clear()
{
    for (MaterialOverlayEntry* entry : m_entries)
        delete entry;
    m_entries.Clear();
}

ObjectNode::ObjectNode() = default;

ObjectNode::~ObjectNode() = default;

void ObjectNode::ResetTransformPaths(BaseNode* parent)
{
    m_transformPathsReset = true;
    Node::ResetTransformPaths(parent);
}

void ObjectNode::BuildTransformPaths(BaseNode* parent)
{
    Node::BuildTransformPaths(parent);
    // The bones are walked again after the base class has built its paths, so a changed hierarchy
    // also reaches the bindings.
    CollectBoneNodes();
}

void ObjectNode::RefreshExposedResources(Scenegraph::RenderContext& ctx, BaseNode* parent)
{
    // The reset has to come first: it puts the imported surfaces and the default shader back, so
    // that settings from the previous refresh do not linger under the new ones.
    ResetExposedResources(ctx);
    ApplyExposedResources(ctx);
    Node::RefreshExposedResources(ctx, parent);
}

int32_t ObjectNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_skeletonRootInput);
    const int32_t overlays = GetMaterialOverlayCount();
    for (int32_t i = 0; i < overlays; ++i)
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialOverlays->m_entries[i]->m_input);
    // A second pass keeps all overlay inputs ahead of the inputs inside the blocks. Entries
    // without a target still list their own input above, but their block is skipped here, as in
    // GetEnvelopes.
    for (int32_t i = 0; i < overlays; ++i)
    {
        MaterialOverlayEntry* entry = m_materialOverlays->m_entries[i];
        if (!entry->m_target)
            continue;
        count += entry->m_parameters.GetInputs(out + count, capacity - count);
    }
    // The base inputs come last, while GetEnvelopes puts the base envelopes first. The count so
    // far serves both as the write offset and to work out the room left.
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t ObjectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_fertilizerTimeEnvelope,
                                         &m_fertilizerBackTimeEnvelope,
                                         &m_objectDissolve,
                                         &m_subdivisionDistance,
                                         &m_subdivisionNearDistance,
                                         &m_motionBlurVelocityScale,
                                         &m_visible,
                                         &m_layerIndexEnvelope,
                                         &m_pointLevelAnimationSpeed,
                                         &m_pointLevelAnimationOffset,
                                         &m_pointLevelAnimationBlendAmount};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);

    count += m_lineParameters.GetEnvelopes(out + count, capacity - count);

    for (const auto& parameter : m_defaultShader.m_parameters)
    {
        // The clamp keeps a channel count outside 0 to 4 from indexing past the four values read
        // here.
        const int32_t channels = std::clamp(parameter->m_channelCount, 0, 4);
        for (int32_t c = 0; c < channels; ++c)
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &parameter->m_values[c]);
    }

    // Each block writes no more than the room left.
    for (int32_t i = 0; i < GetMaterialOverlayCount(); ++i)
    {
        MaterialOverlayEntry* entry = m_materialOverlays->m_entries[i];
        if (entry->m_target)
            count += entry->m_parameters.GetEnvelopes(out + count, capacity - count);
    }
    return count;
}

int32_t ObjectNode::GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity)
{
    if (capacity < 1)
        return 0;
    out[0] = &m_defaultShader;
    return 1;
}

void ObjectNode::ApplyExposedResources(Scenegraph::RenderContext& ctx)
{
    // Replace-shader modifiers linked to the "Shader" slot set it first.
    Node::ApplyExposedResources(ctx);
    ObjectLayer* layer = GetActiveLayer();
    if (!layer)
        return;
    // A shader set by a modifier wins; otherwise the default is used.
    Fwd::Shader* shader = m_defaultShader.m_currentShader ? m_defaultShader.m_currentShader
                                                          : m_defaultShader.m_defaultShader;
    // Without any shader the materials keep the one they have, so they still
    // draw.
    if (shader)
    {
        for (Material* material : layer->m_usedMaterials)
        {
            if (material)
                material->SetShader(shader);
        }
    }
    for (int32_t i = 0; i < GetMaterialOverlayCount(); ++i)
    {
        MaterialOverlayEntry* entry = m_materialOverlays->m_entries[i];
        if (!entry->m_target)
            continue;
        // The target's working surface is written, not its imported one, which
        // ResetExposedResources needs intact to undo this.
        entry->m_parameters.FillSurfaceProperties(entry->m_target->m_surface, ctx, false);
        ResolveMaterialTextures(entry->m_parameters);
    }
}

void ObjectNode::ResetExposedResources(Scenegraph::RenderContext& ctx)
{
    // Without an active layer the targets are not followed, yet the shader still goes back to its
    // default below.
    if (GetActiveLayer())
    {
        for (int32_t i = 0; i < GetMaterialOverlayCount(); ++i)
        {
            if (SubMaterial* target = m_materialOverlays->m_entries[i]->m_target)
                target->m_surface = target->m_importedSurface;
        }
    }
    m_defaultShader.ResetToDefault(ctx.m_time);
}

Core::BoundingBox& ObjectNode::GetBoundingBox(Core::BoundingBox& out)
{
    const Object* object = m_object ? *m_object : nullptr;
    // The box follows m_layerIndex alone; keys on the "Layer Index" envelope do not change it.
    // Indices count from 1, so index 1 looks up layer number 0.
    const ObjectLayer* layer = object ? object->FindLayer(m_layerIndex - 1) : nullptr;
    if (!layer)
        return Node::GetBoundingBox(out);
    out = Core::BoundingBox(layer->m_boundsMin, layer->m_boundsMax);
    return out;
}

void ObjectNode::UpdatePivotTransform()
{
    // An imported node keeps the pivot it was given. Others take the layer's pivot before the base
    // update runs, and keep their last one while there is no layer.
    if (!m_importedNode)
    {
        if (const ObjectLayer* layer = GetActiveLayer())
            m_pivotPosition = layer->m_pivot;
    }
    Node::UpdatePivotTransform();
}

void ObjectNode::ResolveMaterialTextures(MaterialParameters&) {}

bool ObjectNode::ApplyLinkedMaterial(Core::BaseNode* node, SubMaterial* target, Scenegraph::RenderContext& ctx)
{
    if (!node || !node->m_enabled || !target)
        return false;
    // The selector is replaced by the node it selects, one level deep: a selector that selects
    // another selector gives no material. The enabled test above covers the selector, the one
    // below the material.
    if (node->IsAKindOf(Scenegraph::InputSelectorModifierNode::m_nodeTypeId))
    {
        auto* selector = dynamic_cast<Scenegraph::InputSelectorModifierNode*>(node);
        node = selector ? selector->GetSelectedNode() : nullptr;
    }
    auto* material = node && node->IsAKindOf(MaterialNode::m_nodeTypeId) ? dynamic_cast<MaterialNode*>(node) : nullptr;
    if (!material || !material->m_enabled)
        return false;
    // Activity is tested in the material's own time: with a start at 2 s and a context time of 5
    // s, it is asked about 3 s.
    if (!material->IsActiveAt(ctx.m_time - Scenegraph::StartTimeSeconds(*material)))
        return false;
    ResolveMaterialTextures(material->m_parameters);
    material->m_parameters.FillSurfaceProperties(target->m_surface, ctx, true);
    return true;
}

void ObjectNode::SetObject(Object* const* object)
{
    // The address of the slot is stored, not the object in it. Bindings and overlays point into
    // the layer found through the slot, so both are rebuilt here; the rebuild also drops edits
    // made to the old blocks.
    m_object = object;
    m_defaultShader.m_object = object;
    BindBones();
    RebuildMaterialOverlays();
}

void ObjectNode::SetLayerIndex(int32_t index)
{
    m_layerIndex = index;
    BindBones();
    RebuildMaterialOverlays();
}

int32_t ObjectNode::RoundLayerIndex(float value)
{
    // Written as a negation so that NaN also gives 0 instead of reaching the cast, where it would
    // be undefined.
    if (!(value > 0.0f))
        return 0;
    const auto whole = static_cast<int32_t>(value);
    // A value just short of the next whole number counts as that number: 1.96 gives 2, while 1.9
    // gives 1.
    return value - static_cast<float>(whole) > 0.95f ? whole + 1 : whole;
}

ObjectLayer* ObjectNode::GetActiveLayer() const
{
    const Object* object = m_object ? *m_object : nullptr;
    if (!object)
        return nullptr;
    // With two or more keys, a current value of 2.97 rounds to 3 and shows layer number 2. With a
    // single key its value is ignored and m_layerIndex decides.
    const Core::Keyframe* keys = m_layerIndexEnvelope.GetKeyframes();
    const int32_t index =
        keys && keys->GetNumKeys() > 1 ? RoundLayerIndex(m_layerIndexEnvelope.GetCurrentValue()) : m_layerIndex;
    return object->FindLayer(index - 1);
}

// ---- Material overlays -------------------------------------------------------

void ObjectNode::RebuildMaterialOverlays()
{
    if (!m_materialOverlays)
        m_materialOverlays = Core::MakeRefAdopted(new MaterialOverlayBuffer);
    // The buffer is refilled in place, so clones that share it see the new entries. Clearing
    // before the layer test leaves a node without a layer with no overlays.
    m_materialOverlays->Clear();
    const ObjectLayer* layer = GetActiveLayer();
    if (!layer)
        return;
    for (SubMaterial* subMaterial : layer->m_subMaterials)
    {
        // A null sub-material gets an entry too, which keeps overlay i in step with sub-material
        // i. This is why the loops over the overlays test m_target.
        auto* entry = new MaterialOverlayEntry(subMaterial);
        if (subMaterial)
            entry->m_parameters.SetDefaultsFromSurface(subMaterial->m_importedSurface);
        Append(m_materialOverlays->m_entries, entry);
    }
}

void ObjectNode::ApplyMaterialOverlays(Scenegraph::RenderContext& ctx)
{
    for (int32_t i = 0; i < GetMaterialOverlayCount(); ++i)
    {
        MaterialOverlayEntry* entry = m_materialOverlays->m_entries[i];
        SubMaterial* target = entry->m_target;
        if (!target)
            continue;
        target->ResetBlend();
        bool applied = false;
        // Linked nodes are tried in order and the first that applies ends the search. With a
        // disabled material first and an active one second, the second fills the surface and the
        // node's own block is not used.
        for (int32_t k = 0; k < entry->m_input.GetNumNodes() && !applied; ++k)
            applied = ApplyLinkedMaterial(entry->m_input.GetNode(k), target, ctx);
        if (!applied)
        {
            ResolveMaterialTextures(entry->m_parameters);
            entry->m_parameters.FillSurfaceProperties(target->m_surface, ctx, false);
        }
    }
}

int32_t ObjectNode::CopyMaterialOverlaysFrom(const ObjectNode& other)
{
    const int32_t count = GetMaterialOverlayCount();
    const int32_t otherCount = other.GetMaterialOverlayCount();
    for (int32_t i = 0; i < count; ++i)
    {
        MaterialOverlayEntry* entry = m_materialOverlays->m_entries[i];
        if (!entry->m_target)
            continue;
        const MaterialOverlayEntry* source = nullptr;
        // Identity is tried over all candidates before names are. With two sub-materials both
        // named "Skin", a name search would give both the first block, while the pointers keep
        // them apart when both nodes show the same layer.
        for (int32_t k = 0; k < otherCount && !source; ++k)
        {
            const MaterialOverlayEntry* candidate = other.m_materialOverlays->m_entries[k];
            if (candidate->m_target == entry->m_target)
                source = candidate;
        }
        for (int32_t k = 0; k < otherCount && !source; ++k)
        {
            const MaterialOverlayEntry* candidate = other.m_materialOverlays->m_entries[k];
            if (candidate->m_target && candidate->m_target->GetName() == entry->m_target->GetName())
                source = candidate;
        }
        // An entry without a match keeps its values and is still part of the returned count.
        if (source)
            entry->m_parameters.CopyFrom(source->m_parameters);
    }
    return count;
}

ObjectNode::MaterialOverlayEntry* ObjectNode::GetMaterialOverlay(int32_t index) const
{
    // An index out of range gives null. A returned entry stays valid only until the overlays are
    // next rebuilt.
    if (!m_materialOverlays || index < 0 || index >= m_materialOverlays->m_entries.GetCount())
        return nullptr;
    return m_materialOverlays->m_entries[index];
}

// ---- Bones ---------------------------------------------------------------------

Core::BaseNode* ObjectNode::GetSkeletonRoot()
{
    if (m_skeletonRootInput.GetNumNodes() > 0)
        return m_skeletonRootInput.GetNode(0);
    if (m_skeletonRootOverride)
        return m_skeletonRootOverride;
    return this;
}

// Walks depth first, a parent before its children, and appends bones in that order; BindBones
// takes the first match, so the order decides between nodes with equal names. Nodes that are not
// bones are passed through, so bones below them are found too.
void ObjectNode::CollectBonesUnder(Core::BaseNode* node, Core::BaseNode* parent, int32_t& walked)
{
    if (!node)
        return;
    if (auto* bone = Scenegraph::Bone::AsBone(node))
    {
        // Once the list is full, the bone is counted and its subtree is not entered; the count
        // covers the bones where the walk stopped, not their descendants.
        if (m_boneNodes.GetCount() >= kMaxBoneNodes)
        {
            ++walked;
            return;
        }
        // The parent is the node directly above, bone or not, and null for the root of the walk.
        // This runs before the children are visited, so a parent's rest transform is computed
        // ahead of theirs.
        bone->ComputeRestTransform(dynamic_cast<Scenegraph::BaseNode*>(parent));
        Append(m_boneNodes, bone);
        if (!bone->m_imported)
            Append(m_nonImportedBoneNodes, bone);
    }
    auto* sceneNode = dynamic_cast<Scenegraph::BaseNode*>(node);
    if (!sceneNode)
        return;
    for (int32_t i = 0; i < sceneNode->GetNumChildren(); ++i)
        CollectBonesUnder(sceneNode->GetChild(i), node, walked);
}

void ObjectNode::CollectBoneNodes()
{
    // The walk only appends, so both lists must be emptied first or repeated calls would collect
    // the same bones again.
    m_boneNodes.Clear();
    m_nonImportedBoneNodes.Clear();
    int32_t beyond = 0;
    CollectBonesUnder(GetSkeletonRoot(), nullptr, beyond);
    // The skinning table holds this many bones; the rest stay unbound.
    if (beyond > 0)
        HM_WARNING() << "Object node: " << beyond << " bone nodes beyond the first " << kMaxBoneNodes
                     << " under the skeleton root are not bound.";
    BindBones();
}

void ObjectNode::BindBones()
{
    // Each bone of the layer gets one binding, in the layer's order, even when no node matches;
    // its node is then null. The bindings keep addresses of elements in the layer's bone array and
    // have to be rebuilt when that array or the layer changes.
    m_boneBindings.Clear();
    ObjectLayer* layer = GetActiveLayer();
    if (!layer)
        return;
    for (MeshBone& bone : layer->m_bones)
    {
        Scenegraph::Bone* found = nullptr;
        for (Scenegraph::Bone* node : m_boneNodes)
        {
            if (node && BoneMatches(*node, bone))
            {
                found = node;
                break;
            }
        }
        BoneBinding binding;
        // Imported transforms win even when a node was found. Otherwise the node's rest matrix is
        // used, which CollectBoneNodes has computed, and identity stands in for a bone without a
        // node.
        if (m_useImportedBoneTransforms)
            binding.m_transform = bone.m_transform;
        else if (found)
            binding.m_transform = found->m_restMatrix;
        else
            binding.m_transform.SetIdentity();
        binding.m_bone = &bone;
        binding.m_boneNode = found;
        Append(m_boneBindings, binding);
    }
}

void ObjectNode::UpdateBones(Scenegraph::RenderContext& ctx, bool evaluate)
{
    if (!GetActiveLayer())
        return;
    if (evaluate)
    {
        auto* root = dynamic_cast<Scenegraph::BaseNode*>(GetSkeletonRoot());
        if (root)
        {
            // Only the subtrees below the root are evaluated, with the root passed as their
            // parent. The root can be this very node.
            for (int32_t i = 0; i < root->GetNumChildren(); ++i)
            {
                if (Scenegraph::BaseNode* child = root->GetChild(i))
                    child->EvaluateSubtree(root, ctx);
            }
        }
    }
    for (BoneBinding& binding : m_boneBindings)
    {
        // The link is written into the layer's own bone, so it holds only until another node
        // showing that layer does the same. Null is written too, which removes a link left by such
        // a node.
        if (binding.m_bone)
            binding.m_bone->m_boneNode = binding.m_boneNode;
    }
}

// ---- Copies --------------------------------------------------------------------

void ObjectNode::CopyTo(BaseNode* target)
{
    Node::CopyTo(target);
    // A target of another type receives just the base part copied above.
    auto* node = target && target->IsAKindOf(m_nodeTypeId) ? dynamic_cast<ObjectNode*>(target) : nullptr;
    if (!node)
        return;
    m_fertilizerTimeEnvelope.ShareKeyframesWith(&node->m_fertilizerTimeEnvelope);
    m_objectDissolve.ShareKeyframesWith(&node->m_objectDissolve);
    node->m_object = m_object;
    node->m_defaultShader.m_object = m_object;
    node->BindBones();
    node->RebuildMaterialOverlays();
    // The overlays and bindings depend on the layer index, so they are built again once it is set.
    // Bones are matched against the target's own collected nodes, which are not copied here.
    node->m_layerIndex = m_layerIndex;
    node->BindBones();
    node->RebuildMaterialOverlays();
    node->m_collisionLayerIndex = m_collisionLayerIndex;
    node->m_importTag = m_importTag;
    node->m_subpatchLevel = m_subpatchLevel;
    node->m_subpatchDistance = m_subpatchDistance;
    node->m_useImportedBoneTransforms = m_useImportedBoneTransforms;
    // The blocks are copied last because a rebuild resets them to the imported surface. They are
    // paired by position, and the smaller count bounds the loop should the two nodes resolve to
    // different layers.
    const int32_t shared = std::min(GetMaterialOverlayCount(), node->GetMaterialOverlayCount());
    for (int32_t i = 0; i < shared; ++i)
        node->m_materialOverlays->m_entries[i]->m_parameters.CopyFrom(m_materialOverlays->m_entries[i]->m_parameters);
}

void ObjectNode::CloneInto(ObjectNode* target)
{
    if (!target)
        return;
    // Calls the base copy directly, which avoids the overlay rebuild in this class's CopyTo.
    Node::CopyTo(target);
    m_fertilizerTimeEnvelope.ShareKeyframesWith(&target->m_fertilizerTimeEnvelope);
    m_objectDissolve.ShareKeyframesWith(&target->m_objectDissolve);
    target->m_object = m_object;
    target->m_layerIndex = m_layerIndex;
    target->m_collisionLayerIndex = m_collisionLayerIndex;
    target->m_importTag = m_importTag;
    target->m_subpatchLevel = m_subpatchLevel;
    target->m_subpatchDistance = m_subpatchDistance;
    target->m_defaultShader.m_object = m_defaultShader.m_object;
    target->m_useImportedBoneTransforms = m_useImportedBoneTransforms;
    // Both nodes now refer to one buffer, so an edit to a block through either shows in both, and
    // a rebuild by either replaces the entries for both.
    target->m_materialOverlays = m_materialOverlays;
    // Binding comes last because it reads the object, the layer index and the imported-transform
    // flag set above.
    target->BindBones();
}

} // namespace Halvenmark::HalvenmarkResource
