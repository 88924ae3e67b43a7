/*
 * Builds the editable property groups of an imported scene and carries their values to the scene's
 * node copies. A rebuild makes one record per object or spline, takes over the values of the
 * earlier record with the same kind and key, then gathers equally named materials into shared
 * entries and lists the material inputs. Applying finds each copy by its record's key and sets
 * plain fields or binds envelopes on it. Property changes arrive in one handler, which keeps
 * shared and member materials in step and marks the node as changed. Two flags hold back parts of
 * that handler during rebuilds and reloads. Shared entries point at overlays owned by the records,
 * so they must be cleared before the records go.
 */
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>

#include "Core/Math/Keyframe.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/SplineNode.h"

// The editable side of an imported scene: the per-node groups under
// "Nodes", the shared materials and the root's material inputs.

namespace Halvenmark::FwdFX {

namespace {
namespace SceneEdits {

using ObjectRecord = FwdScene::ObjectNodeProperty;
using SplineRecord = FwdScene::SplineNodeProperty;

// The properties whose values and keys a rebuild carries over.
constexpr FXBase::PropertyNumber* ObjectRecord::*kCarriedNumbers[] = {
    &ObjectRecord::m_subdivisionDistanceProperty, &ObjectRecord::m_maxTessellationFactorProperty,
    &ObjectRecord::m_tessellationEnabledProperty, &ObjectRecord::m_colourTextureUvSetProperty,
    &ObjectRecord::m_diffuseTextureUvSetProperty, &ObjectRecord::m_fertilizerValueProperty,
    &ObjectRecord::m_fertilizerBackValueProperty, &ObjectRecord::m_normalSmoothingProperty,
    &ObjectRecord::m_subpatchDistanceProperty,    &ObjectRecord::m_visibleProperty,
    &ObjectRecord::m_smoothingIterationsProperty, &ObjectRecord::m_castsShadowsProperty,
    &ObjectRecord::m_litProperty,                 &ObjectRecord::m_normalMapModeProperty,
    &ObjectRecord::m_subdivisionLevelsProperty,   &ObjectRecord::m_lightmapWidthProperty,
    &ObjectRecord::m_lightmapHeightProperty};

// Names whose change marks the node for applying, whatever their group.
constexpr const char* kMarkingNames[] = {"Shader",
                                         "Subpatch Distance",
                                         "Object Dissolve",
                                         "Normal Map Mode",
                                         "Lit",
                                         "Casts Shadows",
                                         "Subsurface Scatter Enabled",
                                         "Environment Map Enabled",
                                         "Reflection Enabled",
                                         "Refraction Enabled",
                                         "Tessellation Enabled"};

// An object that outlives the calls, so that BuildObjectGroup can bind a reference either to this
// or to the earlier record's list. The lists hold unique pointers and cannot be copied.
const std::vector<std::unique_ptr<FXBase::MaterialOverlay>> kNoOverlays;

bool IsMarkingName(const std::string& name)
{
    // The comparison is exact, including case and spaces, so a property renamed where it is
    // created must be renamed in the list as well.
    return std::find(std::begin(kMarkingNames), std::end(kMarkingNames), name) != std::end(kMarkingNames);
}

FXBase::PropertyNumber* AsNumber(FXBase::Property* property)
{
    // The type is checked before the static cast; a null property or one of another type gives
    // null, which CarryOver accepts.
    return property && property->GetPropertyType() == FXBase::Property::kTypeNumber
               ? static_cast<FXBase::PropertyNumber*>(property)
               : nullptr;
}

HalvenmarkResource::ObjectNode* ObjectCopyOf(const FXBase::Node::ChildNode* record)
{
    // Accepts a null record and a record without a copy, so callers can pass the result of a
    // lookup directly. The pointer is borrowed from the record.
    Scenegraph::BaseNode* copy = record ? record->m_lightwaveNode : nullptr;
    return copy && copy->IsAKindOf(ObjectRecord::kKind) ? dynamic_cast<HalvenmarkResource::ObjectNode*>(copy)
                                                         : nullptr;
}

std::string GroupName(int32_t number, const Scenegraph::BaseNode& copy)
{
    // The cast only satisfies the signature of AsTransformable; the copy is just read here. A node
    // that is not transformable gets an empty name.
    const auto* item = Scenegraph::Node::AsTransformable(const_cast<Scenegraph::BaseNode*>(&copy));
    const std::string name = item ? item->m_name : std::string();
    char buffer[512];
    // The text is cut to 511 characters by the buffer. Number 3 and the name "Ground" give "3:
    // Ground".
    std::snprintf(buffer, sizeof(buffer), "%d: %s", number, name.c_str());
    return buffer;
}

// The value and keys of the earlier property, as the user left them.
void CarryOver(const FXBase::PropertyNumber* from, FXBase::PropertyNumber* to)
{
    // Either side can be missing: the fertilizer properties exist only while the file has no keys
    // for them, which may differ between two builds.
    if (!from || !to)
        return;
    to->CopyValueFrom(*from, false);
    to->Update(0.0f, true);
}

Fwd::Shader* LoadedShaderOf(FXBase::Resource* resource)
{
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(resource);
    // A resource of another type, or an uber shader of another class, counts as no shader. Null
    // input also ends here, since a dynamic cast of null gives null.
    return uber && std::string(uber->GetClassId()) == FwdScene::kShaderClassId ? uber->GetShader() : nullptr;
}

void GiveShader(HalvenmarkResource::ObjectNode& copy, Fwd::Shader* shader)
{
    // The render side puts its own material shader in place of none.
    if (auto* node = dynamic_cast<Fwd::ObjectNode*>(&copy))
        node->SetDefaultShader(shader);
    else
        copy.m_defaultShader.SetDefault(shader);
}

bool HasKeys(const Core::Envelope& envelope)
{
    // An envelope may have no keyframe object at all, or one without keys; both count as not
    // animated.
    const Core::Keyframe* keys = envelope.GetKeyframes();
    return keys && keys->GetNumKeys() > 0;
}

// The overlay's properties back to the surface the file gave its material,
// without keys, and the material's working surface with them.
void ResetToStoredSurface(FXBase::MaterialOverlay& overlay)
{
    HalvenmarkResource::SubMaterial* material = overlay.m_material;
    if (!material)
        return;
    // The working surface is restored before the group is looked up, so a material whose overlay
    // has no group is reset too.
    material->m_surface.CopyFrom(material->m_importedSurface);
    FXBase::PropertyGroup* group = overlay.m_propertyGroup.GetGroup();
    if (!group)
        return;
    for (const FXBase::MaterialPropertyGroup::Row& row : FXBase::MaterialPropertyGroup::GetRows())
    {
        FXBase::Property* property = group->FindProperty(row.name);
        if (!property)
            continue;
        // The keys are removed before the stored value is set as text, so that the property ends
        // up with a constant and not with the user's animation. Rows without a property in this
        // group are skipped.
        property->SetKeyframes(nullptr);
        property->SetValueString(FXBase::MaterialPropertyGroup::DefaultTextOf(row, &material->m_importedSurface));
    }
    group->UpdateEnvelopes(0.0f, 0.0f);
}

} // namespace SceneEdits
} // namespace


// The key is the child's unique id, by which a later rebuild and ApplyNodeProperties find the
// matching node. The group is held as well, so that the destructor can take it out of its parent.
FwdScene::NodeProperty::NodeProperty(std::string key, FXBase::PropertyGroup* group)
    : m_key(std::move(key)), m_group(group)
{
}

FwdScene::NodeProperty::~NodeProperty()
{
    // The group leaves "Nodes" with its record: its properties write into
    // the record.
    if (m_group && m_group->GetParent())
        m_group->GetParent()->RemoveAndReleaseSubGroup(m_group.Get());
}

FwdScene::ObjectNodeProperty::~ObjectNodeProperty()
{
    // This runs before the base destructor removes the group, so the overlays, whose own groups
    // lie inside it, are gone by then.
    m_overlays.clear();
}

// ---- Building the groups -----------------------------------------------------------------

void FwdScene::RebuildNodeProperties()
{
    // While this is set, OnPropertyChanged updates the property and returns, so filling the new
    // groups neither marks the node as changed nor starts further work.
    m_rebuildingNodeProperties = true;
    // The shared overlays sit in "Shared Materials" and go before it.
    m_sharedMaterials.clear();
    for (const char* name : {kSharedMaterialsGroup, kNodesGroup})
        if (FXBase::PropertyGroup* group = FindGroup(name))
            RemoveAndReleaseGroup(group);
    // The old records are moved aside, not destroyed, because their properties are the source of
    // the values carried over below.
    std::vector<std::unique_ptr<NodeProperty>> previous = std::move(m_nodeProperties);
    m_nodeProperties.clear();
    std::unordered_map<std::string, const NodeProperty*> previousByKey;
    // The kind is part of the key, so an id that now belongs to another kind of node finds
    // nothing. This is what makes the static casts of the found records below valid. With
    // duplicate keys the first record is kept.
    for (const std::unique_ptr<NodeProperty>& record : previous)
        previousByKey.emplace(std::to_string(record->GetNodeKind()) + '\n' + record->m_key, record.get());
    const auto findPrevious = [&previousByKey](uint32_t kind, const std::string& key) -> const NodeProperty* {
        const auto found = previousByKey.find(std::to_string(kind) + '\n' + key);
        return found == previousByKey.end() ? nullptr : found->second;
    };

    if (FXBase::PropertyGroup* nodes = AddNewGroup(kNodesGroup))
        nodes->SetExpanded(false);
    int32_t number = 0;
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
    {
        const ChildNode* record = GetChildNode(i);
        const Scenegraph::BaseNode* copy = record->m_lightwaveNode;
        if (!copy)
            continue;
        // Only children with a copy use up a number, whether or not they get a group. If the
        // second of three children has no copy, the others are numbered 0 and 1.
        const int32_t current = number++;
        if (copy->IsAKindOf(ObjectNodeProperty::kKind))
            BuildObjectGroup(current, *record, static_cast<const ObjectNodeProperty*>(
                                                   findPrevious(ObjectNodeProperty::kKind, record->m_uid)));
        else if (copy->IsAKindOf(SplineNodeProperty::kKind))
            BuildSplineGroup(current, *record, static_cast<const SplineNodeProperty*>(
                                                   findPrevious(SplineNodeProperty::kKind, record->m_uid)));
    }
    // The map's pointers are invalid from here on. The next two calls depend on the new records:
    // the shared entries point at their overlays, and the inputs take their names from them.
    previous.clear();
    RebuildSharedMaterials();
    RebuildMaterialInputs();
    // Cleared before the engine node is updated, so changes raised from there on are handled
    // normally.
    m_rebuildingNodeProperties = false;
    UpdateEngineNode(GetEngineNode());
}

bool FwdScene::BuildObjectGroup(int32_t number, const ChildNode& record, const ObjectNodeProperty* previous)
{
    FXBase::PropertyGroup* nodes = FindGroup(kNodesGroup);
    HalvenmarkResource::ObjectNode* copy = SceneEdits::ObjectCopyOf(&record);
    // Without a group to sit in, an active layer or a loaded object there is nothing to edit, and
    // no record is made.
    if (!nodes || !copy || !copy->GetActiveLayer() || !copy->m_object || !*copy->m_object)
        return false;
    Core::Ref<FXBase::PropertyGroup> group(new FXBase::PropertyGroup(SceneEdits::GroupName(number, *copy)),
                                           Core::AdoptRef);
    nodes->AddSubGroup(group.Get());
    // The properties get the addresses of this record's fields. It lives on the heap, so those
    // addresses stay valid when the record moves into m_nodeProperties and when that list grows.
    auto owned = std::make_unique<ObjectNodeProperty>(record.m_uid, group.Get());
    ObjectNodeProperty& r = *owned;

    // Levels 1 to 3 of a scene are the shapes a cage shows by itself; the
    // GPU levels start above them.
    const int32_t level = copy->m_subpatchLevel;
    // Level 4 becomes 1 and level 6 becomes 3, while 3 and below become 0. The same text is the
    // starting value of "Smoothing Iterations".
    const std::string levels = std::to_string(level >= 4 ? level - 3 : 0);
    FXBase::PropertyGroup& g = *group;
    const auto addInt = [&g](const char* name, const std::string& text, int32_t* target) {
        return SceneEdits::AsNumber(g.AddIntProperty(name, text, target));
    };
    const auto addFloat = [&g](const char* name, const std::string& text, float* target) {
        return SceneEdits::AsNumber(g.AddFloatProperty(name, text, target));
    };
    r.m_shaderProperty = g.AddResourceProperty("Shader", "0", &r.m_shader);
    r.m_subpatchDistanceProperty = addFloat("Subpatch Distance", "15", &r.m_subpatchDistance);
    r.m_castsShadowsProperty = addInt("Casts Shadows", "1", &r.m_castsShadows);
    r.m_litProperty = addInt("Lit", "1", &r.m_lit);
    r.m_normalMapModeProperty = addInt("Normal Map Mode", "1", &r.m_normalMapMode);
    r.m_subdivisionLevelsProperty = addInt("Subdivision Levels", levels, &r.m_subdivisionLevels);
    r.m_lightmapWidthProperty = addInt("Lightmap Width", "256", &r.m_lightmapWidth);
    r.m_lightmapHeightProperty = addInt("Lightmap Height", "256", &r.m_lightmapHeight);
    // A fertilizer time the file animates is the file's to drive.
    if (!SceneEdits::HasKeys(copy->m_fertilizerTimeEnvelope))
    {
        r.m_fertilizerValueProperty = addFloat("Fertilizer Value", "1", &r.m_fertilizerValue);
        r.m_fertilizerBackValueProperty = addFloat("Fertilizer Back Value", "0", &r.m_fertilizerBackValue);
    }
    r.m_smoothingIterationsProperty = addFloat("Smoothing Iterations", levels, &r.m_smoothingIterations);
    r.m_visibleProperty = addFloat("Visible", "1", &r.m_visible);
    r.m_normalSmoothingProperty = addFloat("Normal Smoothing", "1", &r.m_normalSmoothing);
    r.m_tessellationEnabledProperty = addInt("Tessellation Enabled", "0", &r.m_tessellationEnabled);
    r.m_maxTessellationFactorProperty = addFloat("Max Tessellation Factor", "16", &r.m_maxTessellationFactor);
    r.m_subdivisionDistanceProperty = addFloat("Subdivision Distance", "15", &r.m_subdivisionDistance);
    // Layers keep no UV set choice of their own: the copy's is the start.
    r.m_colourTextureUvSetProperty =
        addInt("Colour Texture UV Set", std::to_string(copy->m_colourTextureUvSet), &r.m_colourTextureUvSet);
    r.m_diffuseTextureUvSetProperty =
        addInt("Diffuse Texture UV Set", std::to_string(copy->m_diffuseTextureUvSet), &r.m_diffuseTextureUvSet);
    // The defaults are settled before the earlier values are copied over them; in the reverse
    // order they could replace what the user had set.
    g.UpdateEnvelopes(0.0f, 0.0f);

    if (previous)
    {
        // Each entry names a member, so the same field is read from the old record and written in
        // the new one. A new numeric property must be added to the list or it falls back to its
        // default at each rebuild. The shader is a resource and is carried as text below.
        for (FXBase::PropertyNumber* ObjectNodeProperty::*member : SceneEdits::kCarriedNumbers)
            SceneEdits::CarryOver(previous->*member, r.*member);
        if (previous->m_shaderProperty && r.m_shaderProperty)
        {
            r.m_shaderProperty->SetValueString(previous->m_shaderProperty->GetValueString());
            r.m_shaderProperty->Update(0.0f, true);
        }
    }

    const int32_t slots = copy->GetMaterialOverlayCount();
    if (slots > 0)
    {
        FXBase::PropertyGroup* materials = g.AddNewSubGroup(kMaterialsGroup);
        materials->SetExpanded(false);
        // The earlier record's overlays are handed to Create together with the material. They must
        // still be alive at this point, which is why the old records are released only after all
        // groups are built.
        const auto& earlier = previous ? previous->m_overlays : SceneEdits::kNoOverlays;
        for (int32_t i = 0; i < slots; ++i)
        {
            std::unique_ptr<FXBase::MaterialOverlay> overlay =
                FXBase::MaterialOverlay::Create(copy->GetMaterialOverlay(i)->m_target, this, materials, earlier);
            // A slot without a material keeps its place, so indices still
            // pair overlays with the copy's slots.
            if (!overlay)
            {
                overlay = std::make_unique<FXBase::MaterialOverlay>();
                overlay->m_effect = this;
            }
            else if (FXBase::PropertyGroup* own = overlay->m_propertyGroup.GetGroup())
                own->SetExpanded(false);
            r.m_overlays.push_back(std::move(overlay));
        }
    }
    // The record is stored only when it is complete, and the list owns it from here.
    m_nodeProperties.push_back(std::move(owned));
    return true;
}

bool FwdScene::BuildSplineGroup(int32_t number, const ChildNode& record, const SplineNodeProperty* previous)
{
    FXBase::PropertyGroup* nodes = FindGroup(kNodesGroup);
    const Scenegraph::BaseNode* copy = record.m_lightwaveNode;
    // Unlike an object, a spline needs nothing beyond its copy. The kind was tested by the caller.
    if (!nodes || !copy)
        return false;
    Core::Ref<FXBase::PropertyGroup> group(new FXBase::PropertyGroup(SceneEdits::GroupName(number, *copy)),
                                           Core::AdoptRef);
    nodes->AddSubGroup(group.Get());
    auto owned = std::make_unique<SplineNodeProperty>(record.m_uid, group.Get());
    SplineNodeProperty& r = *owned;
    r.m_showSplineProperty = SceneEdits::AsNumber(group->AddIntProperty("Show Spline", "1", &r.m_showSpline));
    r.m_splineTimeModeProperty =
        SceneEdits::AsNumber(group->AddIntProperty("Spline Time Mode", "0", &r.m_splineTimeMode));
    // As with objects, defaults come first and the earlier values and keys after them.
    group->UpdateEnvelopes(0.0f, 0.0f);
    if (previous)
    {
        SceneEdits::CarryOver(previous->m_showSplineProperty, r.m_showSplineProperty);
        SceneEdits::CarryOver(previous->m_splineTimeModeProperty, r.m_splineTimeModeProperty);
    }
    m_nodeProperties.push_back(std::move(owned));
    return true;
}

void FwdScene::RebuildSharedMaterials()
{
    // Stops OnPropertyChanged from passing values on to the members while the entries are being
    // filled.
    m_rebuildingSharedMaterials = true;
    m_sharedMaterials.clear();
    if (FXBase::PropertyGroup* old = FindGroup(kSharedMaterialsGroup))
        RemoveAndReleaseGroup(old);
    Core::Ref<FXBase::PropertyGroup> shared(new FXBase::PropertyGroup(kSharedMaterialsGroup), Core::AdoptRef);
    shared->SetExpanded(false);
    // Materials are matched by name alone: two objects that each use "Steel" give one entry with
    // two members. The first one met creates the entry and so decides its values.
    std::unordered_map<std::string, SharedMaterial*> byName;
    for (const std::unique_ptr<NodeProperty>& record : m_nodeProperties)
    {
        if (record->GetNodeKind() != ObjectNodeProperty::kKind)
            continue;
        for (const std::unique_ptr<FXBase::MaterialOverlay>& member :
             static_cast<ObjectNodeProperty&>(*record).m_overlays)
        {
            if (!member->m_material)
                continue;
            if (const auto found = byName.find(member->m_name); found != byName.end())
            {
                // The member is only borrowed; its record owns it. This is why a full rebuild
                // clears the shared entries before it releases the records.
                found->second->m_members.push_back(member.get());
                continue;
            }
            auto entry = std::make_unique<SharedMaterial>();
            entry->m_overlay =
                FXBase::MaterialOverlay::Create(member->m_material, this, shared.Get(), SceneEdits::kNoOverlays);
            // The name is not noted when no overlay could be made, so the next member with that
            // name tries again.
            if (!entry->m_overlay)
                continue;
            // The entry shows what its first member holds, so that an edit
            // here does not undo what was carried over there.
            entry->m_overlay->TakeValuesFrom(member->m_propertyGroup.GetGroup());
            if (FXBase::PropertyGroup* own = entry->m_overlay->m_propertyGroup.GetGroup())
                own->SetExpanded(false);
            entry->m_members.push_back(member.get());
            byName.emplace(member->m_name, entry.get());
            m_sharedMaterials.push_back(std::move(entry));
        }
    }
    // The group joins the node only once it is filled. It is added even when no material was
    // found, so it may be empty.
    AddGroup(shared.Get());
    m_rebuildingSharedMaterials = false;
}

void FwdScene::RebuildMaterialInputs()
{
    // The inputs hold addresses inside the copies' overlays, so the old list must be dropped and
    // built again whenever the copies are replaced.
    m_root.ClearNamedInputs();
    for (const std::unique_ptr<NodeProperty>& record : m_nodeProperties)
    {
        if (record->GetNodeKind() != ObjectNodeProperty::kKind)
            continue;
        HalvenmarkResource::ObjectNode* copy = SceneEdits::ObjectCopyOf(FindChildNode(record->m_key));
        if (!copy)
            continue;
        const auto& overlays = static_cast<ObjectNodeProperty&>(*record).m_overlays;
        // Record and copy are paired by slot index, and both sizes are checked because the copy
        // may have fewer or more slots than when the record was built. Placeholder overlays
        // without a material give no input.
        for (size_t j = 0; j < overlays.size() && static_cast<int32_t>(j) < copy->GetMaterialOverlayCount(); ++j)
            if (overlays[j]->m_material)
                m_root.AddNamedInput(overlays[j]->m_name, &copy->GetMaterialOverlay(static_cast<int32_t>(j))->m_input);
    }
    // The inputs are sorted before the tree is built from them.
    m_root.SortNamedInputs();
    BuildInputTree();
}

// ---- Applying ----------------------------------------------------------------------------

void FwdScene::ApplyNodeProperties(FXBase::Node* other)
{
    // With another node given, this node's settings go onto that node's copies; null means its
    // own.
    FXBase::Node* owner = other ? other : this;
    // The lookups by key below rely on these maps, so they are refreshed first in case the
    // children have changed.
    owner->RebuildChildNodeMaps();
    // The scene's shader goes to every object copy first, and an object with a loaded shader of
    // its own replaces it in the loop further down. Clearing the object's shader therefore brings
    // the scene's back at the next apply.
    Fwd::Shader* shader = SceneEdits::LoadedShaderOf(m_shader);
    for (int32_t i = 0; i < owner->GetNumChildNodes(); ++i)
        if (HalvenmarkResource::ObjectNode* copy = SceneEdits::ObjectCopyOf(owner->GetChildNode(i)))
            SceneEdits::GiveShader(*copy, shader);
    // New copies would otherwise lose the deformer until it is chosen again.
    StoreDeformerShader();
    for (const std::unique_ptr<NodeProperty>& record : m_nodeProperties)
    {
        const ChildNode* child = owner->FindChildNode(record->m_key);
        Scenegraph::BaseNode* copy = child ? child->m_lightwaveNode : nullptr;
        // A key can be missing from the other node, or belong to a node of another kind there;
        // such a record is skipped.
        if (!copy || !copy->IsAKindOf(record->GetNodeKind()))
            continue;
        if (record->GetNodeKind() == SplineNodeProperty::kKind)
        {
            const auto& r = static_cast<const SplineNodeProperty&>(*record);
            if (auto* spline = dynamic_cast<Scenegraph::SplineNode*>(copy))
            {
                spline->m_showSpline = r.m_showSpline != 0;
                spline->m_timeMode = r.m_splineTimeMode;
            }
            continue;
        }
        auto* object = dynamic_cast<HalvenmarkResource::ObjectNode*>(copy);
        if (!object)
            continue;
        auto& r = static_cast<ObjectNodeProperty&>(*record);
        if (Fwd::Shader* own = SceneEdits::LoadedShaderOf(r.m_shader))
            SceneEdits::GiveShader(*object, own);
        object->m_subpatchDistance = r.m_subpatchDistance;
        object->m_castsShadows = r.m_castsShadows != 0;
        object->m_lit = r.m_lit != 0;
        object->m_colourTextureUvSet = r.m_colourTextureUvSet;
        object->m_diffuseTextureUvSet = r.m_diffuseTextureUvSet;
        // The values above are copied as they stand now, whereas these calls tie the property to
        // an envelope of the copy, so that its keys can drive the value over time.
        FXBase::BindPropertyEnvelope(r.m_visibleProperty, 0, &object->m_visible);
        FXBase::BindPropertyEnvelope(r.m_subdivisionDistanceProperty, 0, &object->m_subdivisionDistance);
        FXBase::BindPropertyEnvelope(r.m_fertilizerValueProperty, 0, &object->m_fertilizerTimeEnvelope);
        FXBase::BindPropertyEnvelope(r.m_fertilizerBackValueProperty, 0, &object->m_fertilizerBackTimeEnvelope);
        if (auto* render = dynamic_cast<Fwd::ObjectNode*>(object))
        {
            // These fields exist only on the render side's node. Negative entries are raised to
            // zero.
            render->m_subdivisionLevels = std::max(r.m_subdivisionLevels, 0);
            render->m_lightmapWidth = std::max(r.m_lightmapWidth, 0);
            render->m_lightmapHeight = std::max(r.m_lightmapHeight, 0);
            render->m_tessellationEnabled = r.m_tessellationEnabled;
            FXBase::BindPropertyEnvelope(r.m_smoothingIterationsProperty, 0, &render->m_smoothingIterations);
            FXBase::BindPropertyEnvelope(r.m_maxTessellationFactorProperty, 0, &render->m_maxTessellationFactor);
        }
        for (size_t j = 0; j < r.m_overlays.size() && static_cast<int32_t>(j) < object->GetMaterialOverlayCount(); ++j)
            if (r.m_overlays[j]->m_material)
                r.m_overlays[j]->UpdateEnvelopes(object->GetMaterialOverlay(static_cast<int32_t>(j)));
    }
}

void FwdScene::StoreDeformerShader()
{
    auto* deformer = dynamic_cast<ShaderResource*>(m_deformerShader);
    // Without a chosen deformer this is null, and the loop then clears the shader from the copies,
    // so removing the deformer needs no separate path.
    Fwd::BaseShader* shader = deformer ? deformer->GetShaderInstance() : nullptr;
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
        if (auto* copy = dynamic_cast<Fwd::ObjectNode*>(SceneEdits::ObjectCopyOf(GetChildNode(i))))
            copy->m_deformShader = shader;
}

// ---- Materials ---------------------------------------------------------------------------

void FwdScene::ReloadMaterials()
{
    // Keeps OnPropertyChanged from copying shared values to the members while they are reset,
    // which would bring the edited values back.
    m_rebuildingSharedMaterials = true;
    for (const std::unique_ptr<NodeProperty>& record : m_nodeProperties)
        if (record->GetNodeKind() == ObjectNodeProperty::kKind)
            for (const std::unique_ptr<FXBase::MaterialOverlay>& overlay :
                 static_cast<ObjectNodeProperty&>(*record).m_overlays)
                SceneEdits::ResetToStoredSurface(*overlay);
    // Runs after the members are reset, so the entries pick up the stored surface from their first
    // member. The copies are updated last, when both sides agree.
    for (const std::unique_ptr<SharedMaterial>& shared : m_sharedMaterials)
        if (!shared->m_members.empty())
            shared->m_overlay->TakeValuesFrom(shared->m_members.front()->m_propertyGroup.GetGroup());
    ApplyNodeProperties(this);
    m_rebuildingSharedMaterials = false;
}

FwdScene::SharedMaterial* FwdScene::FindSharedOfGroup(const FXBase::PropertyGroup* group, bool firstMember) const
{
    if (!group)
        return nullptr;
    for (const std::unique_ptr<SharedMaterial>& shared : m_sharedMaterials)
    {
        // With firstMember set, the group is compared with that of the first member, otherwise
        // with the entry's own. Later members are not matched, so an edit to one of them leaves
        // the shared entry as it is.
        const FXBase::MaterialOverlay* overlay =
            firstMember ? (shared->m_members.empty() ? nullptr : shared->m_members.front()) : shared->m_overlay.get();
        if (overlay && overlay->m_propertyGroup.GetGroup() == group)
            return shared.get();
    }
    return nullptr;
}

FXBase::MaterialOverlay* FwdScene::FindOverlayOfGroup(const FXBase::PropertyGroup* group) const
{
    if (!group)
        return nullptr;
    // The shared entries are searched before the objects' overlays. Null means that the group
    // belongs to no material, which is the case for most properties of a node.
    for (const std::unique_ptr<SharedMaterial>& shared : m_sharedMaterials)
        if (shared->m_overlay->m_propertyGroup.GetGroup() == group)
            return shared->m_overlay.get();
    for (const std::unique_ptr<NodeProperty>& record : m_nodeProperties)
        if (record->GetNodeKind() == ObjectNodeProperty::kKind)
            for (const std::unique_ptr<FXBase::MaterialOverlay>& overlay :
                 static_cast<ObjectNodeProperty&>(*record).m_overlays)
                if (overlay->m_propertyGroup.GetGroup() == group)
                    return overlay.get();
    return nullptr;
}

// ---- Changes -----------------------------------------------------------------------------

void FwdScene::OnPropertyChanged(FXBase::Property* property)
{
    if (!property)
    {
        FwdBaseNode::OnPropertyChanged(property);
        return;
    }
    // The update comes first because the code below reads the fields behind the properties, such
    // as m_reloadMaterials, and must find the new value there.
    property->Update(0.0f, true);
    if (m_rebuildingNodeProperties)
        return;
    const FXBase::PropertyGroup* group = property->GetParentGroup();
    const FXBase::PropertyGroup* parent = group ? group->GetParent() : nullptr;
    const std::string& name = property->GetName();
    // The name alone is not enough: a nested group could be called the same, so the group must
    // also have no parent.
    const bool inAttributes = group && !parent && group->GetName() == kAttributes;
    const bool inShared = parent && parent->GetName() == kSharedMaterialsGroup;
    // The overlay hears of the change before any values are passed between shared entry and
    // members, so it is up to date when they are copied.
    if (FXBase::MaterialOverlay* overlay = FindOverlayOfGroup(group))
        overlay->m_propertyGroup.OnPropertyChanged(property);
    if (inShared)
    {
        // Only the edited name's members follow: the others may hold edits
        // of their own.
        if (!m_rebuildingSharedMaterials && m_initialised)
            if (SharedMaterial* shared = FindSharedOfGroup(group, false))
            {
                // All members get the entry's values, not just the edited property. They were able
                // to differ until now, so an edit here also replaces other changes made to them
                // one by one.
                for (FXBase::MaterialOverlay* member : shared->m_members)
                    member->TakeValuesFrom(shared->m_overlay->m_propertyGroup.GetGroup());
                m_propertiesChanged = true;
            }
    }
    else
    {
        if (inAttributes && name == kSceneProperty)
        {
            // The copies are replaced here, so the time ranges have to be applied again
            // afterwards.
            BuildSceneInstance();
            // The new copies live on the root's range from the start.
            ApplyTimeRangesToChildren(static_cast<FXBase::Node*>(nullptr));
            m_propertiesChanged = true;
        }
        else if (inAttributes && name == "Deformer Shader")
            StoreDeformerShader();
        // A project being read keeps what it stored: the command is the
        // user's, on a node that runs.
        else if (inAttributes && name == kReloadMaterialsProperty && m_reloadMaterials != 0 && m_initialised)
        {
            ReloadMaterials();
            // A command, not a setting: it reads "0" again once it ran.
            property->SetValueText("0");
            property->Update(0.0f, true);
            m_reloadMaterials = 0;
        }
        // In the node's own top-level groups only the listed names mark it: "Shader" does,
        // "Deformer Shader" does not, as it is stored directly above. A change in any other group,
        // such as one below "Nodes", always marks it.
        const bool ownGroup = group && !parent && (group->GetName() == kAttributes || group->GetName() == "Transform");
        if (!ownGroup || SceneEdits::IsMarkingName(name))
            m_propertiesChanged = true;
    }
    FwdBaseNode::OnPropertyChanged(property);
    // The other direction of the link: an edit to the first member shows in the shared entry.
    // Changes that began in the shared group are left out, since they have already been passed to
    // the members.
    if (!inShared && parent && parent->GetName() == kMaterialsGroup)
        if (SharedMaterial* shared = FindSharedOfGroup(group, true))
            shared->m_overlay->TakeValuesFrom(const_cast<FXBase::PropertyGroup*>(group));
}

} // namespace Halvenmark::FwdFX
