/*
 * Sets up a complete import in memory for the fillers and the mesh builder to work on, and takes
 * it down again. The constructor resets the pools, then makes the object, its materials and its
 * layer, and hands the import properties to the handler. A test either lets a filler write m_list
 * or calls MakeList, adjusts points, instances and weights, and may then call BuildMeshes. Load
 * vertices and list polygons hold raw pointers into the pools, so resetting the pools means
 * renewing the points and the list as well.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeshTestHandler.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::HalvenmarkResource::Test {

// One import in memory: an object with materials (one sub-material each), a
// layer, load vertices, the shared pools and a handler that records what is
// made. Everything is given back at the end of the test.
class ImportFixture
{
public:
    explicit ImportFixture(uint32_t pointCount = 0, int32_t materialCount = 1)
        : m_handlerReference(new MeshTestHandler), m_handler(*m_handlerReference)
    {
        m_buffers = AcquireTemporaryBuffers();
        m_buffers->Reset();
        m_object = new Object;
        for (int32_t m = 0; m < materialCount; ++m)
        {
            auto* subMaterial = new SubMaterial;
            subMaterial->m_name = "Surface" + std::to_string(m);
            auto* material = new Material;
            material->AddSubMaterial(subMaterial);
            m_object->AddMaterial(material);
            // The object keeps the material and the material keeps the sub-material, so the
            // creator's own references are given up here.
            subMaterial->Release();
            material->Release();
        }
        m_layer = m_object->AddLayer(std::make_unique<ObjectLayer>(m_object));
        // Needed for the layer to receive the retained vertex indices that the mesh tests read.
        m_properties.m_retainVertexData = 1;
        m_handler.SetImportProperties(&m_properties);
        SetPointCount(pointCount);
    }
    // The layer is not released here: its ownership went to the object through AddLayer.
    ~ImportFixture()
    {
        m_list.Free();
        m_object->Release();
        m_buffers->Release();
        m_handlerReference->Release();
    }
    // A copy would release the same object, pools and handler a second time.
    ImportFixture(const ImportFixture&) = delete;
    ImportFixture& operator=(const ImportFixture&) = delete;

    // Replaces every load vertex, so positions, weights and instances set earlier are lost and
    // pointers into m_points go stale. The layer's count is kept in step with the array.
    void SetPointCount(uint32_t count)
    {
        m_points.assign(count, ObjectLoadVertex());
        m_layer->m_vertexCount = static_cast<int32_t>(count);
    }

    Material* GetMaterial(int32_t index) const { return m_object->GetMaterial(index); }

    struct Polygon
    {
        std::vector<uint32_t> points;
        int32_t material = 0;
    };

    // A polygon list of the polygons, one instance per point shared by every
    // polygon that uses the point.
    void MakeList(const std::vector<Polygon>& polygons)
    {
        uint32_t corners = 0;
        for (const Polygon& polygon : polygons)
            corners += static_cast<uint32_t>(polygon.points.size());
        m_list.Allocate(static_cast<uint32_t>(polygons.size()), corners);
        // Each polygon's arrays are slices of the list's shared storage. Polygons of 4 and 3
        // corners start at offsets 0 and 4, and the storage must not be resized while they are in
        // use.
        uint32_t offset = 0;
        for (size_t i = 0; i < polygons.size(); ++i)
        {
            ImportPolygon& out = m_list.m_polygons[i];
            out.m_vertexIndices = m_list.m_vertexIndexStorage.data() + offset;
            out.m_instanceNumbers = m_list.m_instanceNumberStorage.data() + offset;
            out.m_instances = m_list.m_instanceStorage.data() + offset;
            out.m_numVertices = static_cast<uint32_t>(polygons[i].points.size());
            out.m_material = GetMaterial(polygons[i].material);
            out.m_subMaterialIndex = 0;
            for (uint32_t k = 0; k < out.m_numVertices; ++k)
            {
                const uint32_t point = polygons[i].points[k];
                VertexInstance* instance = InstanceOf(point);
                out.m_vertexIndices[k] = point;
                out.m_instanceNumbers[k] = instance->m_number;
                out.m_instances[k] = instance;
            }
            offset += out.m_numVertices;
        }
    }

    // The first call for a point takes an instance from the pool and hangs it on the vertex; later
    // calls return the same one. Tests can therefore change it before or after MakeList, and a
    // second list shares it with the first.
    VertexInstance* InstanceOf(uint32_t point)
    {
        ObjectLoadVertex& vertex = m_points[point];
        if (!vertex.m_instances)
        {
            VertexInstance* instance = m_buffers->NewVertexInstance();
            instance->m_owner = &vertex;
            vertex.m_instances = instance;
        }
        return vertex.m_instances;
    }

    // A bone of that name, owned by the fixture.
    const ImportBone* Bone(const std::string& name)
    {
        // An unknown name inserts an empty slot that is filled just below. The same name later
        // gives the same address, which bone weights depend on.
        auto& bone = m_bones[name];
        if (!bone)
        {
            bone = std::make_unique<ImportBone>();
            bone->m_name = name;
            bone->m_values[0] = 1.0f;
        }
        return bone.get();
    }

    void AddWeight(uint32_t point, const ImportBone* bone, float weight)
    {
        // A reference to the pointer, so that a newly allocated bucket is stored in the vertex
        // itself.
        BoneWeightBucket*& bucket = m_points[point].m_boneWeights;
        if (!bucket)
            bucket = m_buffers->m_boneWeightBuffer.Allocate();
        bucket->Add(bone, weight, weight);
    }

    // The two options are passed on in the opposite order. The triangle counter carries over
    // between calls, so a second list's triangles are numbered after those of the first.
    void BuildMeshes(int32_t edgeQuads = 0, int32_t patchFlag = 0)
    {
        HalvenmarkResource::BuildMeshes(m_points.data(), m_list, m_object->GetNumMaterials(), *m_layer, m_handler,
                                        0, patchFlag, edgeQuads, m_triangleCounter);
    }

    ObjectLoadTemporaryBuffers* m_buffers = nullptr;
    Object* m_object = nullptr;
    ObjectLayer* m_layer = nullptr;
    ObjectImportProperties m_properties;
    // Has to stay declared before m_handler, which is bound by dereferencing it: members are
    // initialised in order of declaration.
    MeshTestHandler* m_handlerReference;
    MeshTestHandler& m_handler;
    std::vector<ObjectLoadVertex> m_points;
    ImportPolygonList m_list;
    uint32_t m_triangleCounter = 0;
    std::map<std::string, std::unique_ptr<ImportBone>> m_bones;
};

} // namespace Halvenmark::HalvenmarkResource::Test
