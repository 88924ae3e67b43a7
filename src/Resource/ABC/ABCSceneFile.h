#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Resource/ABCFile.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/ImportedNodeTree.h"

namespace Halvenmark::Core {
class MemStream;
}

namespace Halvenmark::HalvenmarkABC {

class ABCBase;
class ABCMesh;
class ABCReader;
class AbcArchive;

// One Alembic archive read by ABCReader as the rest of the system sees it:
// one object layer per mesh (with its point animation when the mesh has
// point samples) and engine nodes under the root, a transform channel on
// each transform with samples.
class ABCSceneFile : public ABCFile, public HalvenmarkResource::ImportedSceneNodes
{
public:
    ABCSceneFile();
    ~ABCSceneFile() override;

    // The archive held in memory (a file of the mounted project archive).
    bool LoadFromStream(const Core::MemStream& stream, const std::string& fileName);
    // The archive on disk by its name.
    bool Load(const std::string& fileName);
    // An archive already open.
    bool LoadArchive(const AbcArchive& archive, const std::string& fileName);

    void BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points, const ABCMeshEntry& mesh,
                           float sceneScale, bool flipZ) override;
    void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                       const ABCMeshEntry& mesh, int32_t meshIndex, HalvenmarkResource::ObjectLoadVertex* points,
                       bool unweld, bool flipUVs, bool flipZ) override;
    void BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const ABCMeshEntry& mesh,
                             HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ) override;

    // After a successful load: the object through the handler, its entry in
    // the handler's cache, then the engine nodes.
    bool Import(HalvenmarkResource::BaseObjectLoaderHandler& handler);

    ABCReader* GetReader() const { return m_reader.get(); }
    // The key rate of every transform channel: Alembic samples carry their
    // own times, and the channels play them at this fixed rate.
    double GetFrameRate() const { return m_frameRate; }
    double GetEndTime() const { return m_endTime; }

private:
    bool TakeReaderResults(const std::string& fileName, bool loaded);
    void ImportNode(const ABCBase& source, Scenegraph::BaseNode& parent,
                    HalvenmarkResource::BaseObjectLoaderHandler& handler);
    std::unique_ptr<Scenegraph::BaseNode> CreateEngineNode(const ABCBase& source,
                                                           HalvenmarkResource::BaseObjectLoaderHandler& handler,
                                                           float sceneScale);

    std::unique_ptr<ABCReader> m_reader;
    double m_frameRate = 25.0;
    double m_endTime = 0.0;
};

} // namespace Halvenmark::HalvenmarkABC
