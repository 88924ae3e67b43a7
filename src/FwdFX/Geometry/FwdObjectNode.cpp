/*
 * Connects an object's properties to the engine node that draws it, and keeps one group of
 * material properties for each material entry of the chosen layer. Choosing an object or layer
 * sets it on the engine node and rebuilds those groups; each update then binds the envelopes,
 * copies the plain settings and pairs the groups with the engine's entries by index. Material
 * values read from a project before the object is known wait in a stored list until their groups
 * can be built. The code also exports the shared shader's compiled variants and adds them to the
 * document as a resource.
 */
#include "FwdFX/Geometry/FwdObjectNode.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderCompile.h"
#include "FwdFX/Resources/CompiledUbershaderResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::FwdFX {

namespace {

// Matched by name alone, whatever group the property is in. The list decides both the switch
// widget and the "No"/"Yes" options, so a name added here gets the two together.
constexpr const char* kOnOffProperties[] = {
    "Casts Shadows", "Lit", "Render Z Only", "Culling Enabled", "Subsurface Scatter Enabled",
    "Environment Map Enabled", "Reload Materials From LWO", "Tessellation Enabled", "Reflection Enabled",
    "Refraction Enabled", "Render To Shadows Only", "Use Point-Level Animation", "Thick Lines"};
// These get the choice widget by name alone. Their entries come from QueryOptions or, for names it
// doesn't handle, from the base class.
constexpr const char* kChoiceProperties[] = {"Normal Map Mode", "Alpha Mode", "Blend Mode", "Deformer Normal Mode",
                                             "Show Weightmap", "Line Mode", "Layer Index", "Collision Layer Index",
                                             "Colour Texture UV Set", "Diffuse Texture UV Set"};

// The array's length is deduced from the argument, so a list can grow without a count to maintain.
template <size_t N>
bool IsOneOf(const std::string& name, const char* const (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The key is the value in decimal, so value 3 gets the key "3".
void AddOption(FXBase::PropertyQuery& query, int32_t value, const std::string& label)
{
    FXBase::PropertyOption option;
    option.value = value;
    option.key = std::to_string(value);
    option.label = label;
    query.m_options.push_back(option);
}

// The text is passed after the value even when the format has no place for it; printf ignores
// surplus arguments. Results longer than 255 characters are cut to fit the buffer.
std::string Formatted(const char* format, int32_t value, const std::string& text = {})
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, value, text.c_str());
    return buffer;
}

} // namespace

FwdObjectNode::FwdObjectNode()
{
    AddProperties();
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    AddIntProperty(kPointLevelAnimationGroup, "Use Point-Level Animation", "0", &m_usePointLevelAnimation);
    AddFloatProperty(kPointLevelAnimationGroup, "Point-Level Animation Blend Amount", "1", &m_pointLevelAnimationBlend);
    AddFloatProperty(kPointLevelAnimationGroup, "Point-Level Animation Speed", "1", &m_pointLevelAnimationSpeed);
    AddFloatProperty(kPointLevelAnimationGroup, "Point-Level Animation Offset", "0", &m_pointLevelAnimationOffset);
    AddFloatProperty(kUvOutputGroup, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kUvOutputGroup, "UV Scale Y", "1", &m_uvScaleY);
    AddFloatProperty(kUvOutputGroup, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kUvOutputGroup, "UV Offset Y", "0", &m_uvOffsetY);
    // The groups come into being as their properties are added, so this has to follow those calls.
    for (const char* collapsed : {kUvOutputGroup, kLinesGroup})
        if (FXBase::PropertyGroup* group = FindGroup(collapsed))
            group->SetExpanded(false);
    // The group starts without overlays. The pointer is kept because overlays and stored values
    // are placed in it, and FindLoadGroup recognises it by address.
    m_materialsGroup = AddNewGroup(kMaterialsGroup);
    if (m_materialsGroup)
        m_materialsGroup->SetExpanded(false);
    SetKeyframeColour(kKeyframeColour);
    SetName("");
}

void FwdObjectNode::AddProperties()
{
    AddResourceProperty(kAttributes, "Object", "0", &m_object);
    // A float so that the layer can follow an envelope; code that needs a whole layer rounds it
    // with RoundLayerIndex. "Collision Layer Index" is a plain integer and is passed on as it
    // stands.
    AddFloatProperty(kAttributes, "Layer Index", "1", &m_layerIndex);
    AddIntProperty(kAttributes, "Collision Layer Index", "0", &m_collisionLayerIndex);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Deformer Shader", "0", &m_deformerShader);
    AddFloatProperty(kAttributes, "Object Dissolve", "0", &m_objectDissolve);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributes, "Fertilizer Value", "1", &m_fertilizer);
    AddFloatProperty(kAttributes, "Fertilizer Back Value", "0", &m_fertilizerBack);
    AddFloatProperty(kAttributes, "Motion Blur Velocity Scale", "1", &m_motionBlurVelocityScale);
    AddIntProperty(kAttributes, "Lit", "1", &m_lit);
    AddIntProperty(kAttributes, "Casts Shadows", "1", &m_castsShadows);
    AddIntProperty(kAttributes, "Render Z Only", "0", &m_renderZOnly);
    AddIntProperty(kAttributes, "Culling Enabled", "1", &m_cullingEnabled);
    AddIntProperty(kAttributes, "Render To Shadows Only", "0", &m_renderToShadowsOnly);
    AddIntProperty(kAttributes, "Subdivision Levels", "0", &m_subdivisionLevels);
    AddFloatProperty(kAttributes, "Smoothing Iterations", "0", &m_smoothingIterations);
    AddFloatProperty(kAttributes, "Deformer Temporal Smoothing", "0", &m_temporalSmoothing);
    AddIntProperty(kAttributes, "Deformer Normal Mode", "0", &m_deformerNormalMode);
    AddFloatProperty(kAttributes, "Deformer Normal Smoothing Angle", "89", &m_normalSmoothingAngle);
    AddIntProperty(kAttributes, "Tessellation Enabled", "0", &m_tessellationEnabled);
    AddFloatProperty(kAttributes, "Max Tessellation Factor", "1", &m_maxTessellationFactor);
    AddFloatProperty(kAttributes, "Subdivision Near Distance", "0", &m_subdivisionNearDistance);
    AddFloatProperty(kAttributes, "Subdivision Distance", "15", &m_subdivisionDistance);
    AddIntProperty(kAttributes, "Lightmap Width", "256", &m_lightmapWidth);
    AddIntProperty(kAttributes, "Lightmap Height", "256", &m_lightmapHeight);
    AddIntProperty(kAttributes, "Reload Materials From LWO", "0", &m_reloadMaterials);
    AddIntProperty(kAttributes, "Show Weightmap", "0", &m_showWeightmap);
    AddIntProperty(kUvSetsGroup, "Colour Texture UV Set", "0", &m_colourTextureUvSet);
    AddIntProperty(kUvSetsGroup, "Diffuse Texture UV Set", "0", &m_diffuseTextureUvSet);
}

FwdObjectNode::~FwdObjectNode()
{
    // The overlays' groups leave "Materials" before the manager goes.
    m_overlays.clear();
    // The overlays point at sub-materials reached through this node, so they are gone before it
    // lets go of its object.
    m_node.SetObject(nullptr);
}

// Brings an engine node in line with the properties: object and layer first, then envelopes, plain
// settings and shaders, and the material overlays last. A null node, or one that isn't an object
// node, means the wrapper's own node is updated.
void FwdObjectNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::ObjectNode*>(engineNode);
    if (!node)
        node = &m_node;
    // Must come before the overlay loop at the end: it sets the object and layer and makes
    // m_overlays match this node's entries, which that loop pairs by index.
    ShowChosenLayer(*node);
    // Each name must be spelt as in AddProperties, since the binding finds its property by group
    // and name. The group is the same for the whole table; settings in other groups are bound
    // separately below.
    const struct
    {
        const char* name;
        Scenegraph::Envelope* envelope;
    } attributes[] = {{"Object Dissolve", &node->m_objectDissolve},
                      {"Visible", &node->m_visible},
                      {"Fertilizer Value", &node->m_fertilizerTimeEnvelope},
                      {"Fertilizer Back Value", &node->m_fertilizerBackTimeEnvelope},
                      {"Motion Blur Velocity Scale", &node->m_motionBlurVelocityScale},
                      {"Subdivision Distance", &node->m_subdivisionDistance},
                      {"Subdivision Near Distance", &node->m_subdivisionNearDistance},
                      {"Layer Index", &node->m_layerIndexEnvelope},
                      {"Max Tessellation Factor", &node->m_maxTessellationFactor},
                      {"Smoothing Iterations", &node->m_smoothingIterations},
                      {"Deformer Temporal Smoothing", &node->m_temporalSmoothing},
                      {"Deformer Normal Smoothing Angle", &node->m_normalSmoothingAngle}};
    for (const auto& binding : attributes)
        BindPropertyEnvelope(kAttributes, binding.name, 0, binding.envelope);
    m_lines.UpdateEnvelopes(this, &node->m_lineParameters);
    BindPropertyEnvelope(kUvOutputGroup, "UV Scale X", 0, &node->m_uvOutputScaleX);
    BindPropertyEnvelope(kUvOutputGroup, "UV Scale Y", 0, &node->m_uvOutputScaleY);
    BindPropertyEnvelope(kUvOutputGroup, "UV Offset X", 0, &node->m_uvOutputOffsetX);
    BindPropertyEnvelope(kUvOutputGroup, "UV Offset Y", 0, &node->m_uvOutputOffsetY);
    BindPropertyEnvelope(kPointLevelAnimationGroup, "Point-Level Animation Blend Amount", 0,
                         &node->m_pointLevelAnimationBlendAmount);
    BindPropertyEnvelope(kPointLevelAnimationGroup, "Point-Level Animation Speed", 0,
                         &node->m_pointLevelAnimationSpeed);
    BindPropertyEnvelope(kPointLevelAnimationGroup, "Point-Level Animation Offset", 0,
                         &node->m_pointLevelAnimationOffset);

    node->m_usePointLevelAnimation = m_usePointLevelAnimation != 0;
    node->m_deformerNormalMode = m_deformerNormalMode;
    node->m_lit = m_lit != 0;
    node->m_castsShadows = m_castsShadows != 0;
    node->m_renderZOnly = m_renderZOnly != 0;
    node->m_cullingEnabled = m_cullingEnabled != 0;
    node->m_renderToShadowsOnly = m_renderToShadowsOnly != 0;
    // Negative input is raised to 0 here and for the lightmap sizes, so -2 subdivision levels
    // reach the engine as 0. The properties keep what was typed.
    node->m_subdivisionLevels = std::max(m_subdivisionLevels, 0);
    node->m_lightmapWidth = std::max(m_lightmapWidth, 0);
    node->m_lightmapHeight = std::max(m_lightmapHeight, 0);
    node->m_tessellationEnabled = m_tessellationEnabled;
    node->m_showWeightmap = m_showWeightmap;
    node->m_colourTextureUvSet = m_colourTextureUvSet;
    node->m_diffuseTextureUvSet = m_diffuseTextureUvSet;
    ApplyShaders(*node);
    for (size_t i = 0; i < m_overlays.size(); ++i)
        m_overlays[i]->UpdateEnvelopes(node->GetMaterialOverlay(static_cast<int32_t>(i)));
}

// Sets both shaders outright, so clearing a shader property also clears the engine's earlier
// choice. It runs on each update and when "Shader" changes.
void FwdObjectNode::ApplyShaders(Fwd::ObjectNode& node)
{
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(m_shader);
    // Being an uber-shader resource isn't enough; its class id must match too, otherwise null is
    // passed. The id is wrapped in a string so that the text is compared.
    node.SetDefaultShader(uber && std::string(uber->GetClassId()) == kUberShaderClassId ? uber->GetShader() : nullptr);
    auto* deformer = dynamic_cast<ShaderResource*>(m_deformerShader);
    // Null takes the shared "ObjectDeformShader".
    node.m_deformShader = deformer ? deformer->GetShaderInstance() : nullptr;
}

// Refuses an id that is a multiple of either prime. For example, 862 is 2 x 431 and is refused,
// while 433 leaves a remainder for both and is accepted. An id of 0 is refused as well.
bool FwdObjectNode::AcceptsChildType(uint32_t typeId)
{
    constexpr uint32_t kPostProcessPrime = 431;
    constexpr uint32_t kVideoProcessingPrime = 577;
    return typeId % kPostProcessPrime != 0 && typeId % kVideoProcessingPrime != 0;
}

// Builds a short label from the layer and the object's file name and returns the caller's own
// string. With the node named, an unnamed layer, a rounded index of 2 and the object
// "models/car.v2.lwo", the result is " : 2, car.v2".
std::string& FwdObjectNode::GetInfoText(std::string& out)
{
    const auto* resource = dynamic_cast<const FXBase::BaseObjectResource*>(m_object);
    FXBase::BaseObjectResource::ObjectHandle handle = resource ? resource->GetObjectHandle() : nullptr;
    // The handle points to the object pointer, so there are two levels to test: the resource may
    // have no handle, and the handle may lead to no object yet.
    const HalvenmarkResource::Object* object = handle ? *handle : nullptr;
    if (!object)
    {
        out = GetName().empty() ? "Null Object" : "";
        return out;
    }
    const HalvenmarkResource::ObjectLayer* layer = m_node.GetActiveLayer();
    std::string label = layer && !layer->m_name.empty()
                            ? layer->m_name
                            : Formatted("%d", HalvenmarkResource::ObjectNode::RoundLayerIndex(m_layerIndex));
    std::string file = object->GetName();
    // Both separators are searched, so paths written in either style lose their folders.
    const size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos)
        file = file.substr(slash + 1);
    // Only the text after the last dot goes: "car.v2.lwo" becomes "car.v2". A name without a dot
    // is kept whole.
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file = file.substr(0, dot);
    out = (GetName().empty() ? "" : " : ") + label + ", " + file;
    return out;
}

// Puts the surfaces as imported back into the sub-materials, then updates the overlays' envelopes
// against the node's entries. The overlays must already match that node, because the second loop
// pairs them by index.
void FwdObjectNode::ReloadMaterials(Fwd::ObjectNode& node)
{
    // An overlay can lack a material, since missing sub-materials still hold a place in the list.
    for (const auto& overlay : m_overlays)
        if (overlay->m_material)
            overlay->m_material->m_surface = overlay->m_material->m_importedSurface;
    for (size_t i = 0; i < m_overlays.size(); ++i)
        m_overlays[i]->UpdateEnvelopes(node.GetMaterialOverlay(static_cast<int32_t>(i)));
}

// Fills the choices for the properties known here and returns false for the rest, which lets
// QueryProperty ask the base class. The query must carry a property; the caller has tested that.
bool FwdObjectNode::QueryOptions(FXBase::PropertyQuery& query)
{
    const std::string& name = query.m_property->GetName();
    if (IsOneOf(name, kOnOffProperties))
    {
        AddOption(query, 0, "No");
        AddOption(query, 1, "Yes");
        return true;
    }
    const HalvenmarkResource::ObjectLayer* layer = m_node.GetActiveLayer();
    if (name == "Deformer Normal Mode")
    {
        AddOption(query, 0, "Smooth");
        AddOption(query, 1, "Flat");
        return true;
    }
    if (name == "Show Weightmap")
    {
        AddOption(query, 0, "<None>");
        // Weightmap i is stored as i + 1, which keeps 0 free for "<None>": the first weightmap is
        // choice 1. Without a layer the loop doesn't run and "<None>" stands alone.
        for (int32_t i = 0; layer && i < layer->GetNumWeightmaps(); ++i)
            AddOption(query, i + 1, layer->GetWeightmapName(i));
        return true;
    }
    if (name == "Layer Index" || name == "Collision Layer Index")
    {
        const HalvenmarkResource::Object* object = m_node.m_object ? *m_node.m_object : nullptr;
        const int32_t layers = object ? object->GetNumLayers() : 0;
        for (int32_t i = 0; i < layers; ++i)
            if (const HalvenmarkResource::ObjectLayer* listed = object->GetLayer(i))
                AddOption(query, listed->m_layerNumber + 1,
                          listed->m_name.empty() ? Formatted("%d : <unnamed>", listed->m_layerNumber + 1)
                                                 : Formatted("%d : %s", listed->m_layerNumber + 1, listed->m_name));
        std::stable_sort(query.m_options.begin(), query.m_options.end(),
                         [](const FXBase::PropertyOption& a, const FXBase::PropertyOption& b) { return a.value < b.value; });
        // With no layers to list, numbered placeholders are offered, so a layer can be chosen
        // before its object is available.
        for (int32_t i = 1; layers == 0 && i <= kUnnamedLayerChoices; ++i)
            AddOption(query, i, Formatted("%d : <unnamed>", i));
        AddOption(query, 0, "<none>");
        return true;
    }
    if (name == "Colour Texture UV Set" || name == "Diffuse Texture UV Set")
    {
        // Layers keep no names for their UV sets, so the one choice is the
        // first set.
        AddOption(query, 0, "<None>");
        return true;
    }
    return false;
}

// Puts the chosen object and layer on the node and then matches the material groups to them. It
// serves both property changes and updates, so it must be cheap to repeat when nothing has
// changed.
void FwdObjectNode::ShowChosenLayer(Fwd::ObjectNode& node)
{
    const auto* resource = dynamic_cast<const FXBase::BaseObjectResource*>(m_object);
    FXBase::BaseObjectResource::ObjectHandle handle = resource ? resource->GetObjectHandle() : nullptr;
    // Set only on a difference, so repeated updates don't set the same object again. An empty or
    // unsuitable resource gives a null handle, which takes the old object off the node.
    if (node.m_object != handle)
        node.SetObject(handle);
    const int32_t layerIndex = HalvenmarkResource::ObjectNode::RoundLayerIndex(m_layerIndex);
    if (node.m_layerIndex != layerIndex)
        node.SetLayerIndex(layerIndex);
    node.SetCollisionLayerIndex(m_collisionLayerIndex);
    // Comes last because the node's material entries depend on the object and layer set above.
    RebuildMaterialGroups(node);
}

// Makes m_overlays match the node's material entries, one for one and in the same order, carrying
// edited values over. Other methods index both lists with the same number and rely on this.
void FwdObjectNode::RebuildMaterialGroups(Fwd::ObjectNode& node)
{
    const int32_t count = node.GetMaterialOverlayCount();
    // Equal counts aren't enough: another layer may have as many materials, so each overlay's
    // sub-material is compared by address too. If all agree, the groups and their values stay
    // untouched.
    bool same = static_cast<int32_t>(m_overlays.size()) == count;
    for (int32_t i = 0; same && i < count; ++i)
        same = m_overlays[size_t(i)]->m_material == node.GetMaterialOverlay(i)->m_target;
    if (same)
        return;
    // The old overlays stay alive until the method returns, because Create is given them to carry
    // values over from.
    std::vector<std::unique_ptr<FXBase::MaterialOverlay>> previous = std::move(m_overlays);
    m_overlays.clear();
    for (int32_t i = 0; i < count; ++i)
    {
        HalvenmarkResource::SubMaterial* target = node.GetMaterialOverlay(i)->m_target;
        std::unique_ptr<FXBase::MaterialOverlay> overlay =
            FXBase::MaterialOverlay::Create(target, this, m_materialsGroup, previous);
        // A sub-material that is missing keeps its place, so indices still
        // pair overlays with the engine's entries.
        if (!overlay)
        {
            overlay = std::make_unique<FXBase::MaterialOverlay>();
            overlay->m_effect = this;
        }
        else if (const FXBase::MaterialPropertyGroup* stored = FindStoredOverlay(overlay->m_name))
        {
            // Values saved in a project are applied after Create, so they take precedence over
            // whatever the new overlay started with. The group's open or closed state is carried
            // over as well.
            overlay->TakeValuesFrom(stored->GetGroup());
            if (FXBase::PropertyGroup* group = overlay->m_propertyGroup.GetGroup())
                group->SetExpanded(stored->GetGroup()->GetExpanded());
        }
        m_overlays.push_back(std::move(overlay));
    }
    // The stored values have found their overlays; later layer changes
    // carry values over from the overlays themselves.
    if (count > 0)
        m_storedOverlays.clear();
}

// Finds the stored values for a sub-material. An exact name wins at once; failing that, the last
// entry whose key agrees without regard to case is used. With "Skin" and "skin" stored, asking for
// "Skin" gives the first and "SKIN" the second. Null means nothing was stored.
const FXBase::MaterialPropertyGroup* FwdObjectNode::FindStoredOverlay(const std::string& name) const
{
    const FXBase::MaterialPropertyGroup* match = nullptr;
    const std::string key = FXBase::MaterialOverlay::KeyOf(name);
    for (const auto& stored : m_storedOverlays)
    {
        if (stored->GetName() == name)
            return stored.get();
        if (strcasecmp(FXBase::MaterialOverlay::KeyOf(stored->GetName()).c_str(), key.c_str()) == 0)
            match = stored.get();
    }
    return match;
}

// Chooses where a loaded material group's values go: into a live overlay if there are any,
// otherwise into a stored group that waits for one. The caller gets a borrowed pointer; a stored
// group lasts until RebuildMaterialGroups empties the list.
FXBase::PropertyGroup* FwdObjectNode::FindLoadGroup(FXBase::PropertyGroup* parent, const std::string& name)
{
    // Names are resolved only directly under "Materials"; other parents get null.
    if (!parent || parent != m_materialsGroup)
        return nullptr;
    // Once the object is known its overlays exist: a saved group takes the
    // overlay of the same sub-material under another prefix or case, and a
    // group for a sub-material the layer lacks is passed over.
    if (!m_overlays.empty())
    {
        const std::string key = FXBase::MaterialOverlay::KeyOf(name);
        for (const auto& overlay : m_overlays)
        {
            FXBase::PropertyGroup* group = overlay->m_propertyGroup.GetGroup();
            // A placeholder overlay may have no group, so it can't receive values and is skipped.
            // The first key match is taken.
            if (group && strcasecmp(FXBase::MaterialOverlay::KeyOf(overlay->m_name).c_str(), key.c_str()) == 0)
                return group;
        }
        return nullptr;
    }
    // Asking again for the same name returns the same group, so no duplicate is added to
    // "Materials".
    for (const auto& stored : m_storedOverlays)
        if (stored->GetName() == name)
            return stored->GetGroup();
    // A full set of material properties, so every stored value and key finds
    // its property. It sits in "Materials" until its overlay exists, so a
    // project saved before the object loads keeps the values.
    auto stored = std::make_unique<FXBase::MaterialPropertyGroup>();
    stored->AddProperties(this, name, m_materialsGroup, nullptr);
    m_storedOverlays.push_back(std::move(stored));
    // The local pointer was emptied by the move, so the group is read from the list's last entry.
    return m_storedOverlays.back()->GetGroup();
}

// Asks the most specific owner first: live overlays, stored groups and line settings each get a
// chance before the names known here, and the base class answers whatever is left.
bool FwdObjectNode::QueryProperty(FXBase::PropertyQuery& query)
{
    for (const auto& overlay : m_overlays)
        if (overlay->m_propertyGroup.QueryProperty(query))
            return true;
    for (const auto& stored : m_storedOverlays)
        if (stored->QueryProperty(query))
            return true;
    if (m_lines.QueryProperty(query))
        return true;
    // The groups above can answer a query without a property, but from here on its name is needed.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    const FXBase::PropertyGroup* parent = query.m_property->GetParentGroup();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        // An unhandled name leaves the switch and goes on to the base class, as the other cases do
        // with a break.
        if (QueryOptions(query))
            return true;
        break;
    case FXBase::kQueryWidget:
        if (IsOneOf(name, kOnOffProperties))
        {
            query.m_widget = 7;
            return true;
        }
        if (IsOneOf(name, kChoiceProperties))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Colour" || name == "Specular Colour" || name == "Lines Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (name == "Layer Index" || name == "Object Dissolve" || name == "Subdivision Distance")
        {
            query.m_min = 0.0f;
            // The ranges are 0 to 64 for the layer, 0 to 1 for the dissolve and 0 to 1000 for the
            // subdivision distance.
            query.m_max = name == "Layer Index" ? 64.0f : (name == "Object Dissolve" ? 1.0f : 1000.0f);
            return true;
        }
        break;
    case FXBase::kQueryResourceClasses:
        // "Object" counts only in the attributes group, so a property of that name elsewhere isn't
        // limited to object resources. The other names are matched in any group.
        if (name == "Object" && parent && parent->GetName() == kAttributes)
            query.m_resourceClassIds = {kObjectClassId};
        else if (name == "Shader" || name == "Line Shader")
            query.m_resourceClassIds = {kUberShaderClassId};
        else if (name == "Colour Texture" || name == "Normal Texture" || name == "Specular Texture" ||
                 name == "Diffuse Texture")
            query.m_resourceClassIds = {kImageClassId, kImageClassId2};
        else if (name == "Deformer Shader")
            query.m_resourceClassIds = {kShaderClassId};
        else
            break;
        return true;
    case FXBase::kQueryFlag12:
        if (parent && parent->GetName() == kPointLevelAnimationGroup)
        {
            const HalvenmarkResource::ObjectLayer* layer = m_node.GetActiveLayer();
            // True only if the wrapper's own node has an active layer that carries point-level
            // animation; with no layer it is false.
            query.m_kind12Flag = layer && layer->m_pointLevelAnimation != nullptr;
            return true;
        }
        break;
    case FXBase::kQueryExposable:
        // The answer for these properties is an explicit false, and returning true keeps the base
        // class from giving its own.
        if (name == "Object" || name == "Layer Index" || name == "Shader" || name == "Line Shader" ||
            name == "Deformer Shader")
        {
            query.m_kind15Flag = false;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

// Applies changes that can't wait for the next update to the wrapper's own node, then informs the
// overlay that owns the property and finally the base class. The property may be null, which only
// the base class gets to see.
void FwdObjectNode::OnPropertyChanged(FXBase::Property* property)
{
    // The overlays' groups exist as soon as the object and layer are known,
    // so that a project read after these properties finds the saved values
    // of "Materials" a place to go.
    const FXBase::PropertyGroup* parent = property ? property->GetParentGroup() : nullptr;
    if (parent && parent->GetName() == kAttributes &&
        (property->GetName() == "Object" || property->GetName() == "Layer Index" ||
         property->GetName() == "Collision Layer Index"))
        ShowChosenLayer(m_node);
    if (parent && parent->GetName() == kAttributes && property->GetName() == "Shader")
        ApplyShaders(m_node);
    // A command, not a setting: it reloads and reads "0" again at once.
    if (parent && parent->GetName() == kAttributes && property->GetName() == "Reload Materials From LWO" &&
        std::atof(property->GetValueString().c_str()) != 0.0)
    {
        ReloadMaterials(m_node);
        // The reset follows the reload. Should setting the text cause another change notice, the
        // test for a non-zero value fails and the reload isn't repeated.
        property->SetValueText("0");
        m_reloadMaterials = 0;
    }
    // The owning overlay is found by comparing group addresses, so materials with like-named
    // properties don't receive each other's changes.
    for (const auto& overlay : m_overlays)
        if (property && property->GetParentGroup() == overlay->m_propertyGroup.GetGroup())
            overlay->m_propertyGroup.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

// ---- Compiled shader export ---------------------------------------------------

void FwdObjectNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kExportAction);
}

// Asks for a path and writes the shared shader's variants there. Other actions, or a missing
// shared shader, end it before a dialog appears. The argument must be null or point to a
// FileDialog, since the cast can't check it.
void FwdObjectNode::RunAction(const std::string& action, void* argument)
{
    const Fwd::Shader* shader = Fwd::DefaultShaderInstance::GetShared();
    if (action != kExportAction || !shader)
        return;
    FXBase::CancellingFileDialog cancelling;
    // Without a dialog the cancelling one stands in, so the code below needs no separate null
    // case.
    FXBase::FileDialog* dialog = argument ? static_cast<FXBase::FileDialog*>(argument) : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = kExportAction;
    request.filters = {{"Compiled Ubershader Files (*.ubc)", "*.ubc"}};
    request.mustExist = false;
    request.defaultExtension = "ubc";
    request.overwritePrompt = true;
    std::string path;
    // An empty or overlong path is dropped like a cancelled dialog; one of exactly the maximum
    // length is still written.
    if (dialog->ChooseFileToSave(request, path) && !path.empty() &&
        path.size() <= FXBase::FileDialog::kMaxPathLength)
        WriteCompiledVariants(*shader, path);
}

// Writes the variants through an atomic file and reports success only after the commit. If saving
// fails, it returns without committing, so partly written data is never committed.
bool FwdObjectNode::WriteCompiledVariants(const Fwd::Shader& shader, const std::string& path)
{
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    if (!Fwd::ShaderVariantSet::Save(shader, file))
    {
        HM_WARNING() << "unable to write compiled ubershader data: " << path;
        return false;
    }
    return file.Commit();
}

void FwdObjectNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    ExportCompiledShadersOfDocument(folder);
}

// Lets any geometry wrapper export the shader for the current document. The list is gathered
// afresh on each call and the result is ignored, as a refusal may simply mean that the resource
// already exists.
void FwdObjectNode::ExportCompiledShadersOfDocument(const std::string& folder)
{
    // The document's resources stand for the export's list, so that every
    // object node after the first finds the resource the first one added.
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    std::vector<FXBase::Resource*> resources;
    // With no document or manager the list stays empty, and the call below then returns false by
    // itself.
    for (int32_t i = 0; manager && i < manager->GetNumResources(); ++i)
        resources.push_back(manager->GetResource(i));
    ExportCompiledShaders(resources, folder);
}

// Writes the compiled variants to the folder, imports the file as a resource and adds it to the
// current document. True means a resource was added; false covers failures as well as a list that
// already holds one.
bool FwdObjectNode::ExportCompiledShaders(std::vector<FXBase::Resource*>& resources, const std::string& folder)
{
    const Fwd::Shader* shader = Fwd::DefaultShaderInstance::GetShared();
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    // The resource lives in the document's list; without one it has no home.
    if (!shader || !manager)
        return false;
    // This check comes before the file is written, so repeated calls from several nodes neither
    // rewrite the file nor add a second resource.
    for (const FXBase::Resource* resource : resources)
        if (resource && std::string(resource->GetClassId()) == kCompiledResourceClassId)
            return false;
    // The file goes to the disk and is read back from it, whatever archive
    // is mounted.
    Core::DiskAccessScope disk;
    std::string path = folder;
    // A separator is added only where one is missing: "out" becomes "out\", while "out/" stays. An
    // empty folder leaves just the file name.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += kCompiledFileName;
    if (!WriteCompiledVariants(*shader, path))
        return false;

    auto importer = Core::MakeRefAdopted(new LoadCompiledUbershaderResource());
    FXBase::ClassInfo info;
    info.classId = LoadCompiledUbershaderResource::kImporterClassId;
    info.name = "Compiled Ubershader";
    info.description = "Compiled Ubershader";
    info.groupName = "Shader";
    importer->SetClassInfo(info);
    FXBase::Property* filename = importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName);
    if (!filename)
        return false;
    // The import reads the file just written, so it needs the full path; the bare name is set only
    // afterwards.
    filename->SetValueString(path);
    Core::Ref<FXBase::Resource> imported;
    if (!importer->Import(imported) || !imported)
        return false;
    // Named relative to the folder, so the exported project finds it.
    filename->SetValueString(kCompiledFileName);
    // The imported resource holds its own copy of the name, so it is changed along with the
    // importer's property. The cast relies on this importer producing that type.
    static_cast<FwdCompiledUbershaderResource*>(imported.Get())->m_filename = kCompiledFileName;
    // The id is taken from the manager before the resource is added, so it enters the document
    // with an unused one.
    imported->SetId(manager->GetFreeId());
    if (!manager->AddResource(imported.Get()))
        return false;
    // Listed only once the manager has accepted it. A later call with the same list then finds it
    // by class id and stops early.
    resources.push_back(imported.Get());
    return true;
}

} // namespace Halvenmark::FwdFX
