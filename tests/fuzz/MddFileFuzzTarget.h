#pragma once

// Feeds arbitrary bytes to the point-cache readers: as a big-endian cache,
// as a compact half-precision cache and as a chunked cache. A cache taken is
// then optimised, written again and broken into chunks over a strip of
// triangles. Shared by the libFuzzer target and by the test that replays the
// corpus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Math/Matrix.h"
#include "Base/Ref.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::Fuzz {

namespace MddFuzz {

// Layers built for a cache stay small so that an input runs quickly.
constexpr int32_t kMaxLayerPoints = 4096;

inline void Exercise(HalvenmarkResource::MDDFile& file)
{
    Core::MemStream out;
    (void)file.WriteOptimised(out);
    (void)file.Optimise(0.02f);
    if (file.m_numPoints > kMaxLayerPoints)
        return;
    HalvenmarkResource::ObjectLayer layer;
    layer.m_retainedVertices.resize(static_cast<size_t>(file.m_numPoints));
    for (size_t i = 0; i < layer.m_retainedVertices.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            layer.m_retainedVertices[i].position[k] = file.m_points[i * 3 + k];
    std::vector<int32_t> counts, corners;
    for (int32_t i = 0; i + 2 < file.m_numPoints; i += 2)
    {
        counts.push_back(3);
        corners.insert(corners.end(), {i, i + 1, i + 2});
    }
    layer.m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    (void)layer.m_retainedVertexIndices->Assign(counts, corners);
    auto animation = Core::MakeRefAdopted(new HalvenmarkResource::MDDChunkAnimation);
    file.BuildChunkAnimation(*animation, layer);
    Core::MemStream chunks;
    (void)animation->Write(chunks);
}

} // namespace MddFuzz

// Answers how many of the three readers took the bytes.
inline int FeedMddFile(const uint8_t* data, size_t size)
{
    int taken = 0;
    void* bytes = const_cast<uint8_t*>(data);
    {
        Core::MemStream stream;
        stream.Open(bytes, size, 0);
        auto file = Core::MakeRefAdopted(new HalvenmarkResource::MDDFile);
        if (file->Read(stream, "fuzz.mdd"))
        {
            ++taken;
            MddFuzz::Exercise(*file);
        }
    }
    {
        Core::MemStream stream;
        stream.Open(bytes, size, 0);
        auto file = Core::MakeRefAdopted(new HalvenmarkResource::MDDFile);
        if (file->ReadOptimised(stream, "fuzz.mddopt"))
        {
            ++taken;
            MddFuzz::Exercise(*file);
        }
    }
    {
        Core::MemStream stream;
        stream.Open(bytes, size, 0);
        auto animation = Core::MakeRefAdopted(new HalvenmarkResource::MDDChunkAnimation);
        if (animation->Read(stream, "fuzz.mddchk"))
        {
            ++taken;
            const size_t chunks = static_cast<size_t>(animation->m_numChunks);
            for (size_t f = 0; f < static_cast<size_t>(animation->m_numFrames) && f < 4; ++f)
                for (size_t c = 0; c < chunks; ++c)
                {
                    Core::Matrix matrix;
                    HalvenmarkResource::MatrixFromThreePoints(
                        matrix, animation->m_chunkPoints.data() + (f * chunks + c) * 9);
                }
        }
    }
    return taken;
}

} // namespace Halvenmark::Fuzz
