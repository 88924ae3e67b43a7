#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::HalvenmarkResource {

// Reads a Wavefront OBJ text file into indexed tables: positions, normals,
// texture coordinates, faces in groups named by their material, and one
// merged vertex per distinct (position, normal, texture coordinate, group).
// The commands "v", "vt", "vn", "f", "g", "usemtl" and "s" are understood;
// every other line is ignored. The object import turns the tables into one
// layer; corner indices are left for it to check against the tables.
//
// The file is outside input: every token and name is bounded before it is
// copied, every table has a ceiling, and a file that breaks one is
// malformed (a report, false), never a write past a buffer.
class WavefrontObjLoader
{
public:
    struct Face
    {
        int32_t m_cornerCount = 0;
        // Position of the face's first corner in the corner table.
        int32_t m_firstCorner = 0;
    };

    struct Group
    {
        Core::Array<Face> m_faces;
        // "DefaultMaterial" until a "usemtl" line renames the group.
        std::string m_materialName;
    };

    struct Corner
    {
        int32_t m_mergedVertex = 0;
        // 0-based; may name a position the file never gives.
        int32_t m_position = 0;
        // As the file writes them (1-based into tables whose entry 0 is the
        // zero entry); 0 when absent.
        int32_t m_normal = 0;
        int32_t m_uv = 0;
    };

    struct MergedVertex
    {
        int32_t m_normal = 0;
        int32_t m_uv = 0;
        // The number of groups when the vertex was made: 1 for the first.
        int32_t m_group = 0;
        // The next merged vertex of the same position; -1 ends the chain.
        int32_t m_next = -1;
    };

    static constexpr const char* kDefaultMaterialName = "DefaultMaterial";
    // Longest number token of a "v", "vt" or "vn" line, longest face token,
    // longest material name.
    static constexpr size_t kMaxNumberToken = 127;
    static constexpr size_t kMaxFaceToken = 255;
    static constexpr size_t kMaxMaterialName = 255;
    // The main tables are reserved this large up front (never beyond what
    // the file's size could fill), so typical files parse without regrowth.
    static constexpr int32_t kReservedEntries = 262144;
    // Ceilings of a hostile file: the file's size, the entries of every
    // table and the number of groups.
    static constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
    static constexpr int32_t kMaxTableEntries = int32_t(1) << 27;
    static constexpr int32_t kMaxGroups = int32_t(1) << 20;

    WavefrontObjLoader() = default;
    WavefrontObjLoader(const WavefrontObjLoader&) = delete;
    WavefrontObjLoader& operator=(const WavefrontObjLoader&) = delete;

    // Stores the path, reads the whole file with one read and parses it.
    // False when it does not open (without a report), is too large or is
    // malformed (with a report; what was read before the fault stays).
    bool Load(const std::string& path);
    // Parses the text of a whole file, as Load does after reading it.
    bool Parse(const char* text, size_t size);

    // Up to three numbers separated by spaces from [text, end) into out
    // (missing ones stay as they are, numbers after the third are ignored).
    // False, with a report, for a token longer than kMaxNumberToken or a
    // number that is not finite.
    static bool ParseFloatTriple(const char* text, const char* end, float out[3]);

    std::string m_fileName;
    // In order of creation; the current group is the last.
    Core::Array<Group> m_groups;
    // The distinct material names of the groups, in order of first
    // appearance; made after the last line.
    Core::Array<std::string> m_materialNames;
    Core::Array<Core::Vector3> m_positions;
    // Per position, the head of its chain of merged vertices (-1: none),
    // after one leading entry -1: position p has entry p + 1.
    Core::Array<int32_t> m_positionMap;
    // Entry 0 is the zero entry, so that the file's 1-based indices address
    // the tables directly.
    Core::Array<Core::Vector3> m_normals;
    Core::Array<Core::Vector2> m_uvs;
    Core::Array<Corner> m_corners;
    Core::Array<MergedVertex> m_mergedVertices;

private:
    // A position's chain is walked up to this many merged vertices; a
    // longer one is indexed, so that a file naming one position with
    // thousands of normals does not take time in the square of its size.
    static constexpr int32_t kLongChain = 32;

    struct VertexKey
    {
        int32_t position;
        int32_t normal;
        int32_t uv;
        int32_t group;
        bool operator==(const VertexKey&) const = default;
    };
    struct VertexKeyHash
    {
        size_t operator()(const VertexKey& key) const
        {
            uint64_t h = uint32_t(key.position);
            h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(key.normal);
            h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(key.uv);
            h = h * 0x9E3779B97F4A7C15ull ^ uint32_t(key.group);
            return size_t(h ^ (h >> 29));
        }
    };

    void Reserve(size_t textSize);
    int32_t FindMergedVertex(const Corner& corner, int32_t group);
    bool ParseLine(const char* line, const char* end);
    bool ParseFace(const char* text, const char* end);
    bool SetMaterialName(const char* line, const char* end);
    bool CloseCorner(const int32_t fields[3]);
    bool AddGroup();
    void CollectMaterialNames();

    // The merged vertices of the positions whose chains grew long.
    std::unordered_map<VertexKey, int32_t, VertexKeyHash> m_longChainVertices;
    std::unordered_set<int32_t> m_longChainPositions;
};

} // namespace Halvenmark::HalvenmarkResource
