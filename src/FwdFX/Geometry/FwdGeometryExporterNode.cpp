/*
 * Holds the settings of an OBJ export and switches the engine node's writing on and off.
 * BeginExport reads the settings, checks the file name and only then sets m_exportEnabled, which
 * EndExport clears. The validity flag is recomputed by Initialise, UpdateEngineNode and
 * BeginExport, and IsValid merely reports the latest result.
 */
#include "FwdFX/Geometry/FwdGeometryExporterNode.h"

#include "Core/File/PosixFile.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

} // namespace

FwdGeometryExporterNode::FwdGeometryExporterNode()
{
    AddUnboundIntProperty(kAttributes, "Export Properties");
    AddStringProperty(kAttributes, "Filename", "export.obj", &m_filename);
    AddIntProperty(kAttributes, "Export Animation Sequence", "0", &m_exportSequence);
    AddFloatProperty(kAttributes, "FPS", "30", &m_fps);
    SetName("Geometry Exporter");
}

FwdGeometryExporterNode::~FwdGeometryExporterNode() = default;

// The default "export.obj" fails: it has no drive and its first character is neither slash, so the
// first test below refuses it until a full path is entered.
bool FwdGeometryExporterNode::IsValidFilename(const std::string& filename)
{
    if (filename.empty())
        return false;
    std::string drive, directory, name, extension;
    Core::SplitPath(filename, drive, directory, name, extension);
    // Paths here have no drive letters: an absolute path's root stands for
    // the drive.
    const bool absolute = filename[0] == '/' || filename[0] == '\\';
    if ((drive.empty() && !absolute) || directory.empty() || name.empty() || extension.empty())
        return false;
    // Only the folder has to exist; the target file is not looked at. The answer depends on the
    // disk at this moment, so it can change while the name stays the same.
    return Core::PosixFile::IsFolder(drive + directory);
}

void FwdGeometryExporterNode::ValidateFilename()
{
    m_filenameValid = IsValidFilename(m_filename) ? 1 : 0;
}

bool FwdGeometryExporterNode::Initialise()
{
    ValidateFilename();
    return FwdBaseModifier::Initialise();
}

void FwdGeometryExporterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::GeometryExporterNode*>(engineNode);
    if (!node)
        node = &m_node;
    node->m_filename = m_filename;
    // Any non-zero value reaches the engine node as 1.
    node->m_exportSequence = m_exportSequence != 0 ? 1 : 0;
    ValidateFilename();
}

bool FwdGeometryExporterNode::BeginExport(const std::string& /*path*/, int32_t /*flags*/)
{
    // Stopping first means that each early return below leaves writing switched off, even if an
    // export was running.
    EndExport();
    ReadExportSettings();
    if (!m_node.m_enabled)
        return false;
    // Checked again because the folder may have gone since the last update.
    ValidateFilename();
    if (!m_filenameValid)
        return false;
    // The count restarts before writing is enabled, so a new export does not continue the
    // numbering of the last one.
    m_node.m_frameCount = 0;
    m_node.m_exportEnabled = 1;
    return true;
}

void FwdGeometryExporterNode::EndExport()
{
    m_node.m_exportEnabled = 0;
}

bool FwdGeometryExporterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // Every property gets the same answer, without asking the base class. The true returned means
    // that the query was answered, not that the property can be exposed.
    if (query.m_kind == FXBase::kQueryExposable)
    {
        query.m_kind15Flag = false;
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget && name == "Export Animation Sequence")
    {
        query.m_widget = kWidgetSwitch;
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget && name == "Export Properties")
    {
        query.m_widget = FXBase::kWidgetNoCopyNotify;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
