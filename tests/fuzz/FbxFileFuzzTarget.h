#pragma once

// Feeds arbitrary bytes to the FBX reader, with and without triangulation.
// Shared by the libFuzzer target and by the test that replays the stored
// corpus.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/File/MemStream.h"
#include "Resource/FBX/FBXReader.h"

namespace Halvenmark::Fuzz {

// True when the file read. Every record must keep its corners, points and
// per-corner arrays consistent, and every cluster index must name a point.
inline bool FeedFbxFile(const uint8_t* data, size_t size)
{
    using namespace HalvenmarkFBX;
    bool read = false;
    for (bool triangulate : {true, false})
    {
        std::vector<uint8_t> copy(data, data + size);
        Core::MemStream stream;
        stream.Open(copy.data(), copy.size(), 0);
        FBXReader reader;
        read = reader.Load("fuzz.fbx", stream, triangulate);
        for (const auto& mesh : reader.m_meshes)
        {
            size_t corners = 0;
            for (int32_t polygonSize : mesh->m_polygonSizes)
                corners += static_cast<size_t>(polygonSize);
            if (corners != mesh->m_cornerCount || mesh->m_cornerPoints.size() != corners ||
                mesh->m_cornerNormals.size() != corners * 3 || mesh->m_points.size() != mesh->m_pointCount * 3 ||
                mesh->m_polygonMaterials.size() != mesh->m_polygonCount)
                __builtin_trap();
            for (int32_t point : mesh->m_cornerPoints)
                if (point < 0 || static_cast<uint32_t>(point) >= mesh->m_pointCount)
                    __builtin_trap();
            for (const FBXUVSet& set : mesh->m_uvSets)
                if (set.m_values.size() != corners * 2)
                    __builtin_trap();
            for (const auto& colours : mesh->m_colourSets)
                if (colours.size() != corners)
                    __builtin_trap();
            for (const FBXSkinCluster& cluster : mesh->m_clusters)
                for (int32_t point : cluster.m_indices)
                    if (point < 0 || static_cast<uint32_t>(point) >= mesh->m_pointCount)
                        __builtin_trap();
        }
    }
    return read;
}

} // namespace Halvenmark::Fuzz
