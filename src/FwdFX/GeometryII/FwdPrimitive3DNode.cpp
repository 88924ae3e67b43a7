/*
 * Exposes a procedural 3D shape's settings as document properties and carries them to the engine
 * node that draws it. The constructor ties named properties to members; UpdateEngineNode later
 * copies some of those members into the engine node and binds others by group and property name,
 * so the names must match in both places. QueryProperty tells the editor how to present a
 * property, partly from the current shape type. A separate path exports the compiled variants of
 * the shader last drawn with and registers one resource for them in the current document, using a
 * shared resource list to avoid duplicates.
 */
#include "FwdFX/GeometryII/FwdPrimitive3DNode.h"

#include <filesystem>

#include "Core/File/BaseFileStream.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Resources/CompiledUbershaderResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

constexpr uint32_t kPrimitive3DColour = 0xCCAA99;

// Menu order; the stored values are the shape types.
constexpr WrapperQueries::Option kShapeTypes[] = {
    {0, "Sphere"},    {1, "Box"},        {9, "Rounded Box"}, {2, "Plane"},   {3, "Cylinder"},
    {12, "Rounded Cylinder"}, {10, "Capsule"}, {4, "Line"}, {5, "Line Array"}, {6, "Curved Plane"},
    {7, "Circle"},    {8, "Ring"},       {11, "Torus"},
};
constexpr WrapperQueries::Option kPrimitiveAxes[] = {{0, "X"}, {1, "Y"}, {2, "Z"}};
// Consulted by QueryProperty only for the attributes group, so a "Shape Type" or "Axis" in another
// group does not get these menus.
constexpr WrapperQueries::ChoiceProperty kShapeChoices[] = {{"Shape Type", kShapeTypes}, {"Axis", kPrimitiveAxes}};

// The shape types each shape-specific property applies to.
struct Applicability
{
    const char* m_property;
    // The list does not own its numbers. They live as long as the static table below because its
    // entries are brace-initialised in place; an entry copied out of a shorter-lived table would
    // dangle.
    std::initializer_list<int32_t> m_shapeTypes;
};
// The numbers are stored shape types, not menu positions: 9 is "Rounded Box" although it stands
// third in the menu. A new shape type has to be added to each row whose property it uses, or those
// properties are reported as not applying to it.
const Applicability kApplicability[] = {
    {"Radius", {0, 3, 7, 8, 10, 11, 12}},
    {"Size X", {1, 2, 9}},
    {"Size Y", {1, 2, 3, 9, 10, 12}},
    {"Size Z", {1, 9}},
    {"Inner Radius", {8, 11}},
    {"Bevel Radius", {9, 12}},
    {"Line Thickness", {4, 5}},
    {"Line Array Radial", {5}},
    {"Start Angle", {8}},
    {"End Angle", {8}},
};

// The return value says whether the query was answered, and m_kind14Flag holds the answer. For a
// ring (8), "Inner Radius" lists {8, 11} and sets the flag to true, while "Size X" lists {1, 2, 9}
// and sets it to false; both return true.
bool AnswerApplicability(FXBase::PropertyQuery& query, int32_t shapeType)
{
    // The null test must stay ahead of InGroup, which is given the dereferenced property.
    if (query.m_kind != FXBase::kQueryFlag14 || !query.m_property ||
        !WrapperQueries::InGroup(*query.m_property, kAttributes))
        return false;
    const std::string name = WrapperQueries::NameOf(query);
    for (const Applicability& entry : kApplicability)
    {
        if (name != entry.m_property)
            continue;
        // Cleared first, so a shape type that is not in the row gives a definite false instead of
        // whatever the query held before.
        query.m_kind14Flag = false;
        for (int32_t type : entry.m_shapeTypes)
            if (type == shapeType)
                query.m_kind14Flag = true;
        return true;
    }
    // Attributes without a row, such as "Axis" or "Subdivisions X", stay unanswered here and go on
    // to the base class.
    return false;
}

} // namespace

// The default strings repeat the member initialisers in the class, so a changed default has to be
// changed in both places.
FwdPrimitive3DNode::FwdPrimitive3DNode()
{
    SetColour(kPrimitive3DColour);
    AddIntProperty(kAttributes, "Shape Type", "0", &m_shapeType);
    AddFloatProperty(kAttributes, "Radius", "1", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0.5", &m_innerRadius);
    AddFloatProperty(kAttributes, "Bevel Radius", "0.1", &m_bevelRadius);
    AddFloatProperty(kAttributes, "Start Angle", "0", &m_startAngle);
    AddFloatProperty(kAttributes, "End Angle", "360", &m_endAngle);
    AddFloatProperty(kAttributes, "Size X", "1", &m_sizeX);
    AddFloatProperty(kAttributes, "Size Y", "1", &m_sizeY);
    AddFloatProperty(kAttributes, "Size Z", "1", &m_sizeZ);
    AddIntProperty(kAttributes, "Subdivisions X", "20", &m_subdivisionsX);
    AddIntProperty(kAttributes, "Subdivisions Y", "20", &m_subdivisionsY);
    AddIntProperty(kAttributes, "Axis", "1", &m_axis);
    AddFloatProperty(kAttributes, "Line Thickness", "0.1", &m_lineThickness);
    AddIntProperty(kAttributes, "Line Array Radial", "0", &m_lineArrayRadial);
    AddFloatProperty(kAttributes, "Normal Smoothing Angle", "89", &m_normalSmoothingAngle);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddIntProperty(kRendering, "Solid", "0", &m_solid);
    AddIntProperty(kRendering, "Tessellation Enabled", "0", &m_tessellationEnabled);
    AddFloatProperty(kRendering, "Max Tessellation Factor", "1", &m_maxTessellationFactor);
    AddFloatProperty(kRendering, "Subdivision Near Distance", "0", &m_subdivisionNearDistance);
    AddFloatProperty(kRendering, "Subdivision Distance", "15", &m_subdivisionDistance);
    AddFloatProperty(kRendering, "Reveal", "1", &m_reveal);
    AddFloatProperty(kRendering, "Reveal Back", "0", &m_revealBack);
    AddFloatProperty(kUvOutputGroup, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kUvOutputGroup, "UV Scale Y", "1", &m_uvScaleY);
    AddFloatProperty(kUvOutputGroup, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kUvOutputGroup, "UV Offset Y", "0", &m_uvOffsetY);
    // Looked up after the UV properties have been added to the group; a group that is not found is
    // simply left alone.
    if (FXBase::PropertyGroup* group = FindGroup(kUvOutputGroup))
        group->SetExpanded(false);
    SetName("Shape 3D");
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
}

FwdPrimitive3DNode::~FwdPrimitive3DNode() = default;

// Fills the node handed in if it is a Primitive3DNode, otherwise the wrapper's own m_node. Plain
// assignments take a snapshot, so a later edit to such a member reaches the node through here only
// when this runs again; bound properties hand over the address of the engine field instead.
void FwdPrimitive3DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::Primitive3DNode* given = nullptr;
    // A null pointer, another node type or a failed cast all leave `given` null, which selects
    // m_node below.
    if (engineNode && engineNode->IsAKindOf(Fwd::Primitive3DNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::Primitive3DNode*>(engineNode);
    Fwd::Primitive3DNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    node.m_shapeType = m_shapeType;
    node.m_subdivisionsX = m_subdivisionsX;
    node.m_subdivisionsY = m_subdivisionsY;
    node.m_axis = m_axis;
    node.m_lineThickness = m_lineThickness;
    node.m_radius = m_radius;
    node.m_innerRadius = m_innerRadius;
    node.m_bevelRadius = m_bevelRadius;
    node.m_sizeX = m_sizeX;
    node.m_sizeY = m_sizeY;
    node.m_sizeZ = m_sizeZ;
    node.m_lineArrayRadial = m_lineArrayRadial;
    node.m_startAngle = m_startAngle;
    node.m_endAngle = m_endAngle;
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
    BindPropertyEnvelope(kRendering, "Subdivision Distance", 0, &node.m_subdivisionDistance);
    BindPropertyEnvelope(kRendering, "Subdivision Near Distance", 0, &node.m_subdivisionNearDistance);
    BindPropertyEnvelope(kRendering, "Max Tessellation Factor", 0, &node.m_maxTessellationFactor);
    BindPropertyEnvelope(kRendering, "Reveal", 0, &node.m_reveal);
    BindPropertyEnvelope(kRendering, "Reveal Back", 0, &node.m_revealBack);
    BindPropertyEnvelope(kAttributes, "Normal Smoothing Angle", 0, &node.m_normalSmoothingAngle);
    BindPropertyEnvelope(kUvOutputGroup, "UV Scale X", 0, &node.m_uvOutputScaleX);
    BindPropertyEnvelope(kUvOutputGroup, "UV Scale Y", 0, &node.m_uvOutputScaleY);
    BindPropertyEnvelope(kUvOutputGroup, "UV Offset X", 0, &node.m_uvOutputOffsetX);
    BindPropertyEnvelope(kUvOutputGroup, "UV Offset Y", 0, &node.m_uvOutputOffsetY);
    node.m_tessellationEnabled = m_tessellationEnabled;
    m_material.UpdateEnvelopes(this, &node.m_material);
}

// The envelopes are updated on any property change, before the material group and then the base
// class are told of it.
void FwdPrimitive3DNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

// Asks the material and line groups first, then the shape menus, then the cases by query kind, and
// the base class last. The first to return true ends the search, so an answer given here hides the
// base class's answer.
bool FwdPrimitive3DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    // False when the query has no property. The group test keeps a property of the same name in
    // another group from getting the shape's answers.
    const bool attribute = query.m_property && WrapperQueries::InGroup(*query.m_property, kAttributes);
    if (attribute && WrapperQueries::AnswerChoice(query, kShapeChoices))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryAnimatable:
        // UpdateEngineNode copies these as plain numbers and binds no envelope to them, so
        // keyframes on them would not be followed.
        if (attribute && WrapperQueries::IsOneOf(name, {"Subdivisions X", "Subdivisions Y", "Axis", "Line Thickness",
                                                        "Radius", "Inner Radius", "Bevel Radius", "Size X",
                                                        "Size Y", "Size Z"}))
        {
            query.m_animatable = false;
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        // Not limited to the attributes group, since "Solid" and "Tessellation Enabled" are in the
        // rendering group.
        if (WrapperQueries::AnswerSwitch(query, {"Solid", "Tessellation Enabled", "Line Array Radial"}))
            return true;
        break;
    case FXBase::kQueryRange:
        if (attribute && (WrapperQueries::AnswerRange(query, "Start Angle", 0.0f, 360.0f) ||
                          WrapperQueries::AnswerRange(query, "End Angle", 0.0f, 360.0f)))
            return true;
        break;
    case FXBase::kQueryFlag14:
        // Depends on the shape type at the time of the query, so the same property can get a
        // different answer once the shape changes.
        if (AnswerApplicability(query, m_shapeType))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdPrimitive3DNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    // The document's resources stand for the export's list, so that every
    // node after the first finds the resource the first one added.
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    std::vector<FXBase::Resource*> resources;
    // Without a document or manager the loop does not run, and the call below returns false at its
    // own manager check.
    for (int32_t i = 0; manager && i < manager->GetNumResources(); ++i)
        resources.push_back(manager->GetResource(i));
    (void)ExportCompiledShaders(resources, folder);
}

// Uses the shader of the wrapper's own m_node, even if UpdateEngineNode was last given another
// node.
bool FwdPrimitive3DNode::ExportCompiledShaders(std::vector<FXBase::Resource*>& resources, const std::string& folder)
{
    return ExportShaderVariants(m_node.GetLastShader(), resources, folder);
}

// Works in a fixed order: check, write the file, import it, rename it relative to the folder,
// register it, append it. A false result does not mean that nothing was written, because the file
// is already out when the importer has no filename property or the manager refuses the resource.
bool FwdPrimitive3DNode::ExportShaderVariants(const Fwd::Shader* shader, std::vector<FXBase::Resource*>& resources,
                                              const std::string& folder)
{
    if (!shader)
        shader = Fwd::DefaultShaderInstance::GetShared();
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    // Tested before the write, so a missing shader or manager leaves no file behind.
    if (!shader || !manager)
        return false;
    // The file name is fixed, so a second export to the same folder would target the same path.
    // Null entries in the list are tolerated.
    for (const FXBase::Resource* resource : resources)
        if (resource && std::string(resource->GetClassId()) == FwdObjectNode::kCompiledResourceClassId)
            return false;
    // The file goes to the disk, whatever archive is mounted; one that
    // cannot be written is skipped and the resource still registered.
    Core::DiskAccessScope disk;
    const std::string path = (std::filesystem::path(folder) / FwdObjectNode::kCompiledFileName).string();
    (void)FwdObjectNode::WriteCompiledVariants(*shader, path);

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
    // The import needs the full path. Setting the relative name before it would make the importer
    // look for the file without the folder.
    filename->SetValueString(path);
    // A file that could not be written imports nothing; the resource is
    // registered all the same, so the exported project names it.
    Core::Ref<FXBase::Resource> imported;
    // Covers both a failed import and one that succeeds without giving a resource. AdoptRef hands
    // the new object's first reference to `imported`, so no extra release is due.
    if (!importer->Import(imported) || !imported)
        imported.Reset(new FwdCompiledUbershaderResource(importer.Get()), Core::AdoptRef);
    // Named relative to the folder, so the exported project finds it.
    filename->SetValueString(FwdObjectNode::kCompiledFileName);
    // The cast is unchecked: both the importer and the fallback above must yield a
    // FwdCompiledUbershaderResource.
    static_cast<FwdCompiledUbershaderResource*>(imported.Get())->m_filename = FwdObjectNode::kCompiledFileName;
    imported->SetId(manager->GetFreeId());
    if (!manager->AddResource(imported.Get()))
        return false;
    // Appended only after registration, so the next node sharing this list stops at the scan
    // above. The entry is a plain pointer and holds no reference, while the local one ends on
    // return.
    resources.push_back(imported.Get());
    return true;
}

} // namespace Halvenmark::FwdFX
