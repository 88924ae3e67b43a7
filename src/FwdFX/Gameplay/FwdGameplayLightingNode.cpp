/*
 * Lets the editor control a lighting bake and keep its results as resources. Plain settings flow
 * from the properties to an engine node in UpdateEngineNode. Buttons and baked resources act
 * through OnPropertyChanged instead, and they work on the owned node. Saving writes probes,
 * geometry and lightmap under names made from the node's name and GUID, then points the matching
 * properties at the resources. Clearing empties both the properties and the owned node.
 */
#include "FwdFX/Gameplay/FwdGameplayLightingNode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/Files/TextureFileSaver.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Resource/Object.h"

namespace Halvenmark::FwdFX {

namespace GameplayLightingWrapperDetail {

// These are property names too. OnPropertyChanged compares against the same texts, so renaming a
// button here without changing it there leaves a button that does nothing.
constexpr const char* kButtons[] = {"Restart Bake", "Save Baked Data", "Clear Baked Data"};
constexpr int32_t kWidgetButton = 8;

// Ties a resource property to the class of resource it accepts; QueryProperty searches the table
// by name.
struct ResourceFilter
{
    const char* name;
    const char* classId;
};
constexpr ResourceFilter kResourceFilters[] = {
    {"Shader", WrapperQueries::kShaderResourceClassId},
    {"Octree Shader", WrapperQueries::kShaderResourceClassId},
    {"Baked Probes", FXBase::NodeGeneratedResource::kClassId},
    {"Baked Level Geometry", FXBase::BaseObjectResource::kClassId},
    {"Baked Lightmap", FXBase::Image::kClassId},
};

bool IsButton(const std::string& name)
{
    return std::find(std::begin(kButtons), std::end(kButtons), name) != std::end(kButtons);
}

} // namespace GameplayLightingWrapperDetail

FwdGameplayLightingNode::FwdGameplayLightingNode()
{
    using WrapperQueries::kAttributes;
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Octree Shader", "0", &m_octreeShader);
    // The buttons have no member behind them: a press matters as a change notification, not as a
    // value.
    for (const char* button : GameplayLightingWrapperDetail::kButtons)
        AddUnboundIntProperty(kAttributes, button);
    AddIntProperty(kAttributes, "Visualise Results", "0", &m_visualiseResults);
    AddIntProperty(kAttributes, "Bake Active", "1", &m_bakeActive);
    AddIntProperty(kAttributes, "Lightmap Width", "2048", &m_lightmapWidth);
    AddIntProperty(kAttributes, "Lightmap Height", "2048", &m_lightmapHeight);
    AddResourceProperty(kResources, "Baked Probes", "0", &m_bakedProbes);
    AddResourceProperty(kResources, "Baked Level Geometry", "0", &m_bakedLevelGeometry);
    AddResourceProperty(kResources, "Baked Lightmap", "0", &m_bakedLightmap);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdGameplayLightingNode::~FwdGameplayLightingNode() = default;

Fwd::GameplayLightingNode& FwdGameplayLightingNode::Target(Scenegraph::BaseNode* given)
{
    return ChooseEngineNode<Fwd::GameplayLightingNode>(given, m_node);
}

// The value is cast to unsigned before the clamp, so 0 gives kMinLightmapSide, while -1 wraps to
// 4294967295 and gives kMaxLightmapSide.
uint32_t FwdGameplayLightingNode::LightmapSide(int32_t value)
{
    return std::clamp(uint32_t(value), kMinLightmapSide, kMaxLightmapSide);
}

void FwdGameplayLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Settings go to the chosen node, which may be a copy. The baked data is not passed on here;
    // OnPropertyChanged puts it into the owned node.
    Fwd::GameplayLightingNode& node = Target(engineNode);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.SetOctreeShader(ShaderInstanceOf(m_octreeShader));
    node.m_visualiseResults = m_visualiseResults != 0;
    node.m_bakeActive = m_bakeActive != 0;
    node.m_lightmapWidth = LightmapSide(m_lightmapWidth);
    node.m_lightmapHeight = LightmapSide(m_lightmapHeight);
}

void FwdGameplayLightingNode::OnPropertyChanged(FXBase::Property* property)
{
    // Runs before the null test, so a notification without a property still refreshes the
    // envelopes.
    UpdateEnvelopes(0.0f, 0.0f);
    if (!property)
        return;
    // Brings the bound member up to date first, because the branches below read members such as
    // m_bakedProbes and not the property.
    property->Update(0.0f, true);
    const std::string& name = property->GetName();
    if (name == "Restart Bake")
        m_node.RestartBake();
    else if (name == "Save Baked Data")
        SaveBakedData();
    else if (name == "Clear Baked Data")
        ClearBakedData();
    else if (name == "Baked Probes")
    {
        // An emptied property or a resource of another class fails the cast and leaves the node's
        // probes as they are. The geometry and lightmap branches behave alike, so removing the
        // data is up to ClearBakedData.
        if (auto* probes = dynamic_cast<FXBase::NodeGeneratedResource*>(m_bakedProbes))
            m_node.ReadProbeData(probes->GetData(), probes->GetDataSize());
    }
    else if (name == "Baked Level Geometry")
    {
        if (auto* geometry = dynamic_cast<FXBase::BaseObjectResource*>(m_bakedLevelGeometry))
            m_node.SetBakedObject(geometry->GetObject());
    }
    else if (name == "Baked Lightmap")
    {
        if (auto* image = dynamic_cast<FXBase::Image*>(m_bakedLightmap))
            m_node.m_lightmapTexture = image->GetTexture();
    }
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdGameplayLightingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    namespace Detail = GameplayLightingWrapperDetail;
    const std::string name = WrapperQueries::NameOf(query);
    if (query.m_kind == FXBase::kQueryWidget && Detail::IsButton(name))
    {
        query.m_widget = Detail::kWidgetButton;
        return true;
    }
    if (WrapperQueries::AnswerSwitch(query, {"Visualise Results", "Bake Active"}))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
        for (const Detail::ResourceFilter& filter : Detail::kResourceFilters)
            if (name == filter.name)
            {
                query.m_resourceClassIds.push_back(filter.classId);
                return true;
            }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdGameplayLightingNode::HandleEvent(FXBase::Event* event)
{
    // A null event gets type -1 and is still handed to the base.
    const int32_t type = event ? event->GetType() : -1;
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
        m_node.ResetState();
    FwdBaseModifier::HandleEvent(event);
}

// The name depends on the node's current name, so after a rename SaveProbes may find that the
// assigned resource no longer matches, and then makes a new one.
std::string FwdGameplayLightingNode::ProbeFileName()
{
    return FXBase::NodeGeneratedResource::MakeFileName(GetName(), GetGuid(), kProbeExtension);
}

// Writes the id as decimal text, 12 as "12", with 0 standing for no resource. A name that is not
// found in its group changes nothing.
void FwdGameplayLightingNode::SetResourceValue(const char* name, int32_t id)
{
    const char* group = std::strcmp(name, "Shader") == 0 ? WrapperQueries::kAttributes : kResources;
    if (FXBase::Property* property = FindProperty(group, name))
    {
        property->SetValueString(std::to_string(id));
        // The member follows the new value at once, so that a second save
        // finds the resource this one made.
        property->Update(0.0f, true);
    }
}

// Updates the assigned resource in place if it carries this node's file name; otherwise it creates
// one and assigns it.
void FwdGameplayLightingNode::SaveProbes()
{
    const std::vector<uint8_t> block = m_node.WriteProbeData();
    const std::string fileName = ProbeFileName();
    auto* assigned = dynamic_cast<FXBase::NodeGeneratedResource*>(m_bakedProbes);
    // Another node's probe file is never overwritten: its resource is let go
    // and this node makes its own.
    if (m_bakedProbes && (!assigned || assigned->GetFilename() != fileName))
    {
        // Besides emptying the property, the local pointer is dropped, which sends the code below
        // to the creation path.
        SetResourceValue("Baked Probes", 0);
        assigned = nullptr;
    }
    // SetData and Create take ownership of a plain array, which a vector cannot give up, so the
    // bytes are copied.
    auto data = std::make_unique<uint8_t[]>(block.size());
    std::memcpy(data.get(), block.data(), block.size());
    if (assigned)
    {
        // A file that cannot be written is reported by the resource; its
        // bytes are new either way.
        (void)assigned->SetData(std::move(data), uint32_t(block.size()), std::string());
        return;
    }
    const int32_t id = FXBase::NodeGeneratedResource::Create(GetName(), GetGuid(), kProbeExtension, std::move(data),
                                                             uint32_t(block.size()), std::string());
    // An id of 0 means that no resource was made; the property then stays empty.
    if (id != 0)
        SetResourceValue("Baked Probes", id);
}

std::string FwdGameplayLightingNode::OutputPath(const char* extension)
{
    // The name is reduced to safe characters, so the file stays in the
    // project folder.
    return FXBase::NodeGeneratedResource::MakeOutputPath(
        FXBase::NodeGeneratedResource::MakeFileName(GetName(), GetGuid(), extension));
}

// Tells whether the assigned resource already stands for this path. If it does not, the call also
// empties the property, so it is more than a test. A resource without an importer or without a
// filename property counts as a mismatch.
bool FwdGameplayLightingNode::KeepsFile(FXBase::Resource* assigned, const char* property, const std::string& path)
{
    if (!assigned)
        return false;
    FXBase::Property* filename =
        assigned->GetImporter()
            ? assigned->GetImporter()->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)
            : nullptr;
    if (filename && filename->GetValueString() == path)
        return true;
    SetResourceValue(property, 0);
    return false;
}

void FwdGameplayLightingNode::SaveGeometry()
{
    HalvenmarkResource::Object* object = m_node.m_bakedObject.Get();
    if (!object)
        return;
    const std::string path = OutputPath(kGeometryExtension);
    // The order matters: KeepsFile runs after a successful write, so a failed save leaves the
    // assigned resource in place. If the resource already names this path, the file has been
    // rewritten and no new resource is needed.
    if (!object->SaveToFile(path) || KeepsFile(m_bakedLevelGeometry, "Baked Level Geometry", path))
        return;
    Core::Ref<FXBase::BaseObjectResource> resource = FXBase::BaseObjectResource::CreateObjectResource(path, object);
    if (resource)
        SetResourceValue("Baked Level Geometry", resource->GetId());
}

void FwdGameplayLightingNode::SaveLightmap()
{
    D3D11::Texture* lightmap = m_node.GetLightmapTexture();
    auto* assigned = dynamic_cast<FXBase::Image*>(m_bakedLightmap);
    // If the assigned image already holds the node's texture, there is nothing new to write.
    if (!lightmap || (assigned && assigned->GetTexture() == lightmap))
        return;
    const std::string path = OutputPath(kLightmapExtension);
    // KeepsFile comes last because it can empty the property; a failed write or a missing property
    // returns before that.
    if (!D3D11::SaveTextureToFile(lightmap, D3D11::ImageFileFormat::Dds, path) ||
        !FindProperty(kResources, "Baked Lightmap") || KeepsFile(m_bakedLightmap, "Baked Lightmap", path))
        return;
    Core::Ref<FXBase::Image> image = FXBase::Image::CreateFromTexture(path, lightmap);
    if (image)
        SetResourceValue("Baked Lightmap", image->GetId());
}

// Probes come first, and a missing property ends the save at that point: without "Baked Level
// Geometry" the probes are written but neither the geometry nor the lightmap is.
void FwdGameplayLightingNode::SaveBakedData()
{
    if (!FindProperty(kResources, "Baked Probes"))
        return;
    SaveProbes();
    if (!FindProperty(kResources, "Baked Level Geometry"))
        return;
    SaveGeometry();
    SaveLightmap();
}

void FwdGameplayLightingNode::ClearBakedData()
{
    // Emptying the properties does not remove the data from the node, as the change handler
    // ignores an empty resource; the three calls after the loop do that.
    for (const char* name : {"Baked Probes", "Baked Level Geometry", "Baked Lightmap"})
        SetResourceValue(name, 0);
    m_node.ClearProbes();
    m_node.SetBakedObject(nullptr);
    m_node.m_lightmapTexture = nullptr;
}

} // namespace Halvenmark::FwdFX
