#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Geometry/GeometryBuffers.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd::Test {

// A GPU buffer of `count` elements of `size` bytes filled from `data`.
inline Core::Ref<D3D11::StructuredBuffer> MakeFilledBuffer(uint32_t count, uint32_t size, const void* data)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    EXPECT_TRUE(buffer->Create(count, size, false, false, data));
    return buffer;
}

// A shape node in its window whose geometry the test writes: positions (four
// floats a vertex) and indices, for the nodes that gather triangles.
class TestTriangleShape
{
public:
    TestTriangleShape() { m_shape.m_endTime = Scenegraph::Testing::kLongTime; }
    ~TestTriangleShape() { Clear(); }
    TestTriangleShape(const TestTriangleShape&) = delete;
    TestTriangleShape& operator=(const TestTriangleShape&) = delete;

    void Set(const std::vector<float>& positions, const std::vector<uint32_t>& indices)
    {
        m_positions = MakeFilledBuffer(uint32_t(positions.size() / 4), 16, positions.data());
        m_indices = MakeFilledBuffer(uint32_t(indices.size()), 4, indices.data());
        m_shape.m_geometry.m_vertexBuffers[0] = m_positions.Get();
        m_shape.m_geometry.m_indexBuffer = m_indices.Get();
        m_shape.m_geometry.m_vertexCount = uint32_t(positions.size() / 4);
        m_shape.m_geometry.m_primitiveCount = uint32_t(indices.size());
    }
    // Unindexed triangles of three corners (x, y, z) each.
    void SetTriangles(const std::vector<std::array<float, 9>>& triangles)
    {
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        for (const auto& t : triangles)
            for (int c = 0; c < 3; ++c)
            {
                indices.push_back(uint32_t(indices.size()));
                positions.insert(positions.end(), {t[c * 3], t[c * 3 + 1], t[c * 3 + 2], 1.0f});
            }
        Set(positions, indices);
    }
    // Two triangles covering -1..1 in x and y at height z, facing +z.
    void SetQuad(float z = 0.0f)
    {
        Set({-1, -1, z, 1, 1, -1, z, 1, 1, 1, z, 1, -1, 1, z, 1}, {0, 1, 2, 0, 2, 3});
    }
    // No geometry, and the buffers given back.
    void Clear()
    {
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = nullptr;
    }

    Primitive3DNode m_shape;

private:
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_indices;
};

} // namespace Halvenmark::Fwd::Test
