/*
 * Exposes a depth-source mesh as named properties and passes their values to an engine node. The
 * constructor ties property names to member fields; UpdateEngineNode copies some of those fields
 * and binds envelopes for others under the same names, while QueryProperty tells the caller how a
 * property is edited or which resources it takes. Export runs on a separate path: RunAction leads
 * to ExportMeshToObj, which reads the mesh back from the embedded m_node, not from another engine
 * node that UpdateEngineNode was given.
 */
#include "FwdFX/GeometryII/FwdKinectMeshNode.h"

#include <memory>

#include "Core/File/FileStream.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kKinectMeshColour = 0xFFAAFF;
constexpr const char* kKinectMeshObjectName = "Kinect Mesh";
constexpr const char* kKinectShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

} // namespace

// The default texts repeat the member initialisers in the header, for example "5" and 5.0f for Max
// Edge Length, so the two must be changed together. The names are also keys: UpdateEngineNode and
// QueryProperty use the same strings, and a property renamed here has to be renamed there too.
FwdKinectMeshNode::FwdKinectMeshNode()
{
    SetColour(kKinectMeshColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributes, "Point Texture", "0", &m_pointTexture);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributes, "Max Cameras Active", "4", &m_maxCamerasActive);
    AddFloatProperty(kAttributes, "Mesh Resolution Scale", "1", &m_meshResolutionScale);
    AddFloatProperty(kAttributes, "Pivot Distance", "0", &m_pivotDistance);
    AddFloatProperty(kAttributes, "Max Edge Length", "5", &m_maxEdgeLength);
    AddFloatProperty(kAttributes, "Vertex Randomisation", "0", &m_vertexRandomisation);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Line Alpha", "1", &m_lineAlpha);
    AddIntProperty(kAttributes, "Use Depth From Luminance (Fake Depth)", "0", &m_fakeDepth);
    AddIntProperty(kAttributes, "Filter Depths", "0", &m_filterDepths);
    AddIntProperty(kAttributes, "Flatten Depth", "0", &m_flattenDepth);
    AddFloatProperty(kAttributes, "Smoothing Iterations", "0", &m_smoothingIterations);
    AddFloatProperty(kAttributes, "Invert Mask Enabled", "0", &m_invertMask);
    AddIntProperty(kAttributes, "Flat Shading", "0", &m_flatShading);
    AddIntProperty(kAttributes, "Render To Shadows Only", "0", &m_renderToShadowsOnly);
    AddFloatProperty(kAttributes, "Constant Colour", "1,1,1,1", m_constantColour);
    AddFloatProperty(kAttributes, "Constant Colour Amount", "0", &m_constantColourAmount);
    AddFloatProperty(kAttributes, "Sort Key", "0", &m_sortKey);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    // Listed in the material's group but stored in this class, so UpdateEngineNode copies it
    // itself and QueryProperty names it in its own colour list.
    AddFloatProperty(kMaterialGroup, "Line Colour", "0.5,0.5,0.5,1", m_lineColour);
    SetName("Kinect Mesh");
}

FwdKinectMeshNode::~FwdKinectMeshNode() = default;

void FwdKinectMeshNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::KinectMeshNode* given = nullptr;
    // Null, or a node of another type, leaves `given` null, and the settings then go to the
    // embedded m_node.
    if (engineNode && engineNode->IsAKindOf(Fwd::KinectMeshNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::KinectMeshNode*>(engineNode);
    Fwd::KinectMeshNode& node = given ? *given : m_node;
    // The cast gives null both for an unset resource and for one of another class, so either case
    // clears the engine's pointer instead of leaving the previous shader in place. The point
    // texture below works the same way.
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(m_shader);
    node.m_shader = uber ? uber->GetShader() : nullptr;
    node.m_generatorShader = ShaderInstanceOf(m_generatorShader);
    auto* image = dynamic_cast<FXBase::Image*>(m_pointTexture);
    node.m_pointTexture = image ? image->GetTexture() : nullptr;
    node.m_constantColour = Core::Vector4(m_constantColour[0], m_constantColour[1], m_constantColour[2],
                                          m_constantColour[3]);
    node.m_lineColour = Core::Vector4(m_lineColour[0], m_lineColour[1], m_lineColour[2], m_lineColour[3]);
    node.m_fakeDepth = m_fakeDepth;
    node.m_filterDepths = m_filterDepths;
    node.m_flattenDepth = m_flattenDepth;
    node.m_flatShading = m_flatShading;
    node.m_renderToShadowsOnly = m_renderToShadowsOnly;
    // From here on the address of the engine field is handed over with the property's name,
    // whereas the colours and switches above are copied by value once per call.
    BindPropertyEnvelope(kAttributes, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kAttributes, "Vertex Randomisation", 0, &node.m_vertexRandomisation);
    BindPropertyEnvelope(kAttributes, "Mesh Resolution Scale", 0, &node.m_meshResolutionScale);
    BindPropertyEnvelope(kAttributes, "Pivot Distance", 0, &node.m_pivotDistance);
    BindPropertyEnvelope(kAttributes, "Max Edge Length", 0, &node.m_maxEdgeLength);
    BindPropertyEnvelope(kAttributes, "Constant Colour Amount", 0, &node.m_constantColourAmount);
    BindPropertyEnvelope(kAttributes, "Max Cameras Active", 0, &node.m_maxCamerasActive);
    BindPropertyEnvelope(kAttributes, "Sort Key", 0, &node.m_sortKey);
    BindPropertyEnvelope(kAttributes, "Smoothing Iterations", 0, &node.m_smoothingIterations);
    m_material.UpdateEnvelopes(this, &node.m_material);
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &node.m_alpha);
    BindPropertyEnvelope(kAttributes, "Line Alpha", 0, &node.m_lineAlpha);
    BindPropertyEnvelope(kAttributes, "Invert Mask Enabled", 0, &node.m_invertEnabled);
}

void FwdKinectMeshNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdKinectMeshNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The material is asked first and ends the query if it answers, so the cases below see just
    // what it left over, Line Colour included.
    if (m_material.QueryProperty(query))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Constant Colour", "Line Colour"}))
            return true;
        if (WrapperQueries::AnswerSwitch(query, {"Flatten Depth", "Flat Shading", "Render To Shadows Only",
                                                 "Use Depth From Luminance (Fake Depth)", "Filter Depths"}))
            return true;
        break;
    case FXBase::kQueryResourceClasses:
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
            return true;
        }
        if (name == "Generator Shader")
        {
            // Takes a different resource class from "Shader" above, and UpdateEngineNode
            // accordingly resolves it through ShaderInstanceOf and not through the uber-shader
            // cast.
            query.m_resourceClassIds.push_back(kKinectShaderClassId);
            return true;
        }
        if (name == "Point Texture")
        {
            query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
            return true;
        }
        break;
    default:
        break;
    }
    // Reached by other kinds of query and by names that no case matched, so the base class still
    // gets to answer them.
    return FwdBaseNode::QueryProperty(query);
}

// Appends to the caller's list without clearing it. RunAction compares against the same constant,
// which keeps the offered and the accepted name identical.
void FwdKinectMeshNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kSaveObjAction);
}

// An unknown action is ignored. The argument is cast without a check, so for the OBJ action it
// must really point to a FileDialog or be null. The export's result is dropped; a caller that
// needs it has to call ExportMeshToObj directly.
void FwdKinectMeshNode::RunAction(const std::string& action, void* argument)
{
    if (action == kSaveObjAction)
        (void)ExportMeshToObj(static_cast<FXBase::FileDialog*>(argument));
}

bool FwdKinectMeshNode::ExportMeshToObj(FXBase::FileDialog* dialog)
{
    Fwd::KinectMeshReadBack mesh;
    // Reading back comes first, so the user is not asked for a path when there is no mesh to save.
    // A null dialog is tested only after that.
    if (!m_node.ReadBackMesh(mesh) || !dialog)
        return false;
    FXBase::FileDialogRequest request;
    request.title = "Save Mesh Frame to OBJ";
    request.filters = {{"OBJ Files (*.obj)", "*.obj"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = ".obj";
    request.mustExist = false;
    request.overwritePrompt = true;
    std::string path;
    // A path of exactly kMaxPathLength characters is still accepted; one character more ends the
    // export before a file is opened.
    if (!dialog->ChooseFileToSave(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return false;
    // A disk file: the mounted project archive is no place to write to.
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(path, true))
        return false;
    Fwd::WriteKinectMeshObj(*file, mesh, kKinectMeshObjectName);
    file->Close();
    return true;
}

} // namespace Halvenmark::FwdFX
