#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/FBXFile.h"
#include "Resource/ImportedNodeTree.h"
#include "Resource/ObjectLoaderElements.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {
class Object;
}

namespace Halvenmark::HalvenmarkFBX {

class FBXBaseNode;
class FBXMeshRecord;
class FBXReader;
class FbxSourceScene;

// One FBX file read by our reader as the rest of the system sees it: the
// reader's mesh and material records become an object (one layer per mesh
// record), and its node objects become engine nodes under the root, with one
// transform channel per take.
class FBXSceneFile : public FBXFile, public HalvenmarkResource::ImportedSceneNodes
{
public:
    FBXSceneFile();
    ~FBXSceneFile() override;

    // Runs the reader; on success takes its end time, frame rate and take
    // names. The name is kept either way, and so is the reader.
    bool Load(const std::string& fileName, Core::Stream& stream, bool triangulate) override;
    // The same over a scene another reader answers.
    bool LoadScene(const std::string& fileName, FbxSourceScene& scene);

    void BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points, const FBXMesh& mesh,
                           float sceneScale, bool flipZ) override;
    void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                       const FBXMesh& mesh, int32_t meshIndex, HalvenmarkResource::ObjectLoadVertex* points,
                       bool unweld, bool flipUVs, bool flipZ) override;
    void ConvertMaterial(HalvenmarkResource::SubMaterial& subMaterial, const FBXMaterial& material,
                         HalvenmarkResource::BaseObjectLoaderHandler& handler) override;

    // After a successful Load: builds the object through the handler, enters
    // it in the handler's cache and builds the engine nodes under the root.
    // False when nothing could be built.
    bool Import(HalvenmarkResource::BaseObjectLoaderHandler& handler);

    FBXReader* GetReader() const { return m_reader.get(); }
    const std::vector<HalvenmarkResource::ImportBone>& GetBones() const { return m_bones; }
    const std::vector<std::string>& GetTakeNames() const { return m_takeNames; }
    double GetFrameRate() const { return m_frameRate; }
    double GetEndTime() const { return m_endTime; }

private:
    // The layer's texture UV sets a mesh's first polygon material chose.
    struct LayerUvSets
    {
        int32_t colour = 0;
        int32_t second = 0;
    };

    void ImportNode(const FBXBaseNode& source, Scenegraph::BaseNode& parent,
                    HalvenmarkResource::BaseObjectLoaderHandler& handler);
    std::unique_ptr<Scenegraph::BaseNode> CreateEngineNode(const FBXBaseNode& source,
                                                           HalvenmarkResource::BaseObjectLoaderHandler& handler);
    void AddSkinWeights(const FBXMeshRecord& record, std::vector<HalvenmarkResource::ObjectLoadVertex>& points,
                        float sceneScale);
    // Takes the reader's results after a load.
    bool TakeReaderResults(const std::string& fileName, bool loaded);

    std::unique_ptr<FBXReader> m_reader;
    double m_frameRate = 25.0;
    double m_endTime = 0.0;
    // The bones of the mesh last given to BuildLoadVertices; the points'
    // skin records point into it until the next mesh.
    std::vector<HalvenmarkResource::ImportBone> m_bones;
    std::vector<std::string> m_takeNames;
    std::vector<LayerUvSets> m_layerUvSets;
};

} // namespace Halvenmark::HalvenmarkFBX
