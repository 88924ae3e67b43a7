#pragma once

// The triangle octree's words read back from the engine's build once and
// uploaded into a plain GL context, for the plain halves that trace rays
// through the same octree the engine's passes walk; and constant blocks
// with one unsigned variable changed, for the per-frame seeds.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "EngineResourceWords.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// The blocks with one unsigned variable (by semantic) set to `value`.
inline ConstantBlocks WithUint(ConstantBlocks blocks, const Platform::Effects::CompiledEffect& effect,
                               const char* semantic, uint32_t value)
{
    const int v = effect.FindVariableBySemantic(semantic);
    if (v < 0)
        return blocks;
    const auto& variable = effect.description.variables[size_t(v)];
    if (variable.constantBuffer >= 0 && size_t(variable.constantBuffer) < blocks.size() &&
        variable.offset + 4 <= blocks[size_t(variable.constantBuffer)].size())
        std::memcpy(blocks[size_t(variable.constantBuffer)].data() + variable.offset, &value, 4);
    return blocks;
}

// The octree's words as the engine built them (read while the engine's
// context is current).
struct OctreeWords
{
    std::vector<uint32_t> bricks, offsets, counts, lists, triangles;
    uint32_t resolution = 0;
};

inline OctreeWords ReadOctree(const Fwd::TriangleOctree& octree)
{
    OctreeWords words;
    words.bricks = ReadResourceWords(octree.m_brickIndexTexture->m_texture.Get());
    words.offsets = ReadResourceWords(octree.m_cellTriangleOffsetTexture->m_texture.Get());
    words.counts = ReadResourceWords(octree.m_cellTriangleCountTexture->m_texture.Get());
    words.lists = ReadResourceWords(octree.m_cellTriangleIndexBuffer->m_buffer.Get());
    words.triangles = ReadResourceWords(octree.m_triangleBuffer->m_buffer.Get());
    words.resolution = octree.m_voxelResolution[0];
    return words;
}

inline GLuint CellTexture(const uint32_t* words)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_R32UI, Fwd::TriangleOctree::kCellTextureWidth,
                       Fwd::TriangleOctree::kCellTextureHeight);
    glTextureSubImage2D(texture, 0, 0, 0, Fwd::TriangleOctree::kCellTextureWidth,
                        Fwd::TriangleOctree::kCellTextureHeight, GL_RED_INTEGER, GL_UNSIGNED_INT, words);
    return texture;
}

// The octree's buffers and textures in plain GL, named by the semantics
// the passes read them through; false when the engine's were empty.
inline bool UploadOctree(const OctreeWords& words, std::map<std::string, GLuint>& buffers,
                         std::map<std::string, GLuint>& textures)
{
    if (words.bricks.empty() || words.offsets.empty() || words.counts.empty() || words.lists.empty() ||
        words.triangles.empty())
        return false;
    buffers["TRIANGLEBUFFER"] = StorageBuffer(GLsizeiptr(words.triangles.size() * 4), words.triangles.data());
    buffers["CELLTRIANGLEINDEXBUFFER"] = StorageBuffer(GLsizeiptr(words.lists.size() * 4), words.lists.data());
    const GLsizei res = GLsizei(words.resolution);
    GLuint brick = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &brick);
    glTextureStorage3D(brick, 1, GL_R32UI, res, res, res);
    glTextureSubImage3D(brick, 0, 0, 0, 0, res, res, res, GL_RED_INTEGER, GL_UNSIGNED_INT, words.bricks.data());
    textures["BRICKINDEXTEXTURE"] = brick;
    textures["CELLTRIANGLEOFFSETTEXTURE"] = CellTexture(words.offsets.data());
    textures["CELLTRIANGLECOUNTTEXTURE"] = CellTexture(words.counts.data());
    // Integer textures are complete only with nearest filtering.
    for (const char* name : {"BRICKINDEXTEXTURE", "CELLTRIANGLEOFFSETTEXTURE", "CELLTRIANGLECOUNTTEXTURE"})
    {
        glTextureParameteri(textures[name], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(textures[name], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return true;
}

} // namespace Halvenmark::Bench
