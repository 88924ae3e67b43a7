#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Geometry/GeometryExporterNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Geometry Exporter": while an export runs, its engine node writes the
// linked node's triangles into OBJ files named by "Filename", one for the
// first frame or, with "Export Animation Sequence", one numbered file a
// frame. A name is valid only as a full path (a drive, which on this system
// is the root of an absolute path, a folder that exists, a name and an
// extension); an export with an invalid name does not start.
class FwdGeometryExporterNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::GeometryExporterNode>
{
public:
    FwdGeometryExporterNode();
    ~FwdGeometryExporterNode() override;

    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Geometry Exporter"; }

    bool IsValid() const override { return m_filenameValid != 0; }
    bool IsExporter() const override { return true; }
    bool BeginExport(const std::string& path, int32_t flags) override;
    // The render job writes the frames, not this call.
    bool ExportNextFrame() override { return false; }
    void EndExport() override;

    void ValidateFilename();
    // A name with a drive, a folder that exists, a name and an extension.
    static bool IsValidFilename(const std::string& filename);

private:
    std::string m_filename = "export.obj";
    int32_t m_exportSequence = 0;
    float m_fps = 30.0f;
    uint8_t m_filenameValid = 0;
};

} // namespace Halvenmark::FwdFX
