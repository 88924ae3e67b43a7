#include "Resource/WavefrontObjLoader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <strings.h>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// The number at the start of [begin, end), as the C library's text-to-float
// reads it but without regard to the locale: text that is no number gives 0.
// False for a number too large for a float, or not finite.
bool ParseNumber(const char* begin, const char* end, float& out)
{
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0.0f;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range || !std::isfinite(value))
        return false;
    out = result.ec == std::errc() ? value : 0.0f;
    return true;
}

// The integer at the start of the token, as text-to-integer reads it; false
// when the token does not start with one or it does not fit 32 bits.
bool ParseIndex(const char* begin, const char* end, int32_t& out)
{
    if (begin < end && *begin == '+')
        ++begin;
    const std::from_chars_result result = std::from_chars(begin, end, out);
    return result.ec == std::errc();
}

// A relative (negative) index counts back from the entries read so far.
int32_t ResolveTableIndex(int32_t value, int32_t tableSize)
{
    return value < 0 ? tableSize + value : value;
}

} // namespace

bool WavefrontObjLoader::ParseFloatTriple(const char* text, const char* end, float out[3])
{
    const char* p = text;
    for (int32_t component = 0; component < 3; ++component)
    {
        while (p < end && IsSeparator(*p))
            ++p;
        const char* token = p;
        while (p < end && !IsSeparator(*p))
            ++p;
        if (token == p)
            break;
        if (static_cast<size_t>(p - token) > kMaxNumberToken)
        {
            HM_ERROR() << "Error: OBJ number token of " << (p - token) << " characters (at most " << kMaxNumberToken
                       << "); the file is malformed";
            return false;
        }
        if (!ParseNumber(token, p, out[component]))
        {
            HM_ERROR() << "Error: OBJ number " << std::string(token, p) << " is not a finite float; the file is malformed";
            return false;
        }
    }
    return true;
}

bool WavefrontObjLoader::Load(const std::string& path)
{
    m_fileName = path;
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    const uint64_t size = file.GetSize();
    if (size > kMaxFileBytes)
    {
        HM_ERROR() << "Error: OBJ file " << path << " holds " << size << " bytes, more than the " << kMaxFileBytes
                   << " an OBJ file may hold";
        file.Close();
        return false;
    }
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (file.Read(text.get(), size) != size)
    {
        HM_ERROR() << "Error: OBJ file " << path << " could not be read whole";
        file.Close();
        return false;
    }
    const bool parsed = Parse(text.get(), static_cast<size_t>(size));
    text.reset();
    file.Close();
    return parsed;
}

void WavefrontObjLoader::Reserve(size_t textSize)
{
    // No line shorter than three characters and its end counts, so the file
    // cannot fill more entries than this.
    const int32_t reserve = static_cast<int32_t>(std::min<size_t>(kReservedEntries, textSize / 4 + 1));
    m_positions.SetCapacity(reserve);
    m_positionMap.SetCapacity(reserve + 1);
    m_normals.SetCapacity(reserve + 1);
    m_uvs.SetCapacity(reserve + 1);
}

bool WavefrontObjLoader::Parse(const char* text, size_t size)
{
    // A second file read into one loader starts from empty tables: indices
    // count from the file's own first entries.
    m_groups.Clear();
    m_materialNames.Clear();
    m_positions.Clear();
    m_positionMap.Clear();
    m_normals.Clear();
    m_uvs.Clear();
    m_corners.Clear();
    m_mergedVertices.Clear();
    m_longChainVertices.clear();
    m_longChainPositions.clear();
    Reserve(size);
    m_positionMap.Add(-1);
    m_normals.Add(Core::Vector3());
    m_uvs.Add(Core::Vector2());

    const char* const end = text + size;
    const char* line = text;
    while (line < end)
    {
        const char* lineEnd = line;
        while (lineEnd < end && !IsLineEnd(*lineEnd))
            ++lineEnd;
        // Short lines (the empty one between CR and LF among them) say nothing.
        if (lineEnd - line > 2 && !ParseLine(line, lineEnd))
            return false;
        line = lineEnd + 1;
    }
    CollectMaterialNames();
    return true;
}

bool WavefrontObjLoader::ParseLine(const char* line, const char* end)
{
    switch (line[0])
    {
    case 'g':
        return AddGroup();
    case 'u':
    case 'U':
        if (m_groups.GetCount() > 0 && end - line >= 6 && strncasecmp(line, "usemtl", 6) == 0)
            return SetMaterialName(line, end);
        return true;
    case 'v':
        if (IsSeparator(line[1]))
        {
            if (m_positions.GetCount() >= kMaxTableEntries)
            {
                HM_ERROR() << "Error: OBJ file with more than " << kMaxTableEntries << " positions";
                return false;
            }
            float xyz[3] = {0.0f, 0.0f, 0.0f};
            if (!ParseFloatTriple(line + 2, end, xyz))
                return false;
            m_positions.Add(Core::Vector3(xyz[0], xyz[1], xyz[2]));
            m_positionMap.Add(-1);
            return true;
        }
        if ((line[1] == 't' || line[1] == 'n') && IsSeparator(line[2]))
        {
            const bool normal = line[1] == 'n';
            if ((normal ? m_normals.GetCount() : m_uvs.GetCount()) > kMaxTableEntries)
            {
                HM_ERROR() << "Error: OBJ file with more than " << kMaxTableEntries
                           << (normal ? " normals" : " texture coordinates");
                return false;
            }
            float values[3] = {0.0f, 0.0f, 0.0f};
            if (!ParseFloatTriple(line + 3, end, values))
                return false;
            if (normal)
                m_normals.Add(Core::Vector3(values[0], values[1], values[2]));
            else
                m_uvs.Add(Core::Vector2(values[0], values[1]));
        }
        return true;
    case 'f':
        if (m_groups.GetCount() == 0 && !AddGroup())
            return false;
        return ParseFace(line + 2, end);
    default:
        // "s", comments, "o", "mtllib" and everything else.
        return true;
    }
}

bool WavefrontObjLoader::AddGroup()
{
    if (m_groups.GetCount() >= kMaxGroups)
    {
        HM_ERROR() << "Error: OBJ file with more than " << kMaxGroups << " groups";
        return false;
    }
    Group group;
    group.m_materialName = kDefaultMaterialName;
    m_groups.Add(group);
    return true;
}

bool WavefrontObjLoader::SetMaterialName(const char* line, const char* end)
{
    // After "usemtl" and one separator.
    const char* name = std::min(line + 7, end);
    if (static_cast<size_t>(end - name) > kMaxMaterialName)
    {
        HM_ERROR() << "Error: OBJ material name of " << (end - name) << " characters (at most " << kMaxMaterialName
                   << "); the file is malformed";
        return false;
    }
    m_groups[m_groups.GetCount() - 1].m_materialName.assign(name, end);
    return true;
}

// Corner fields, in order: 0 the position, 1 the texture coordinate, 2 the
// normal. A "/" ends a field (an empty one stays 0, absent); a separator or
// the line's end after a token ends the field and closes the corner.
bool WavefrontObjLoader::ParseFace(const char* text, const char* end)
{
    const int32_t firstCorner = m_corners.GetCount();
    int32_t fields[3] = {0, 0, 0};
    int32_t field = 0;
    const char* token = text;
    for (const char* p = text; p <= end; ++p)
    {
        const char c = p < end ? *p : '\n';
        const bool slash = c == '/';
        const bool closing = IsSeparator(c) || IsLineEnd(c);
        if (!slash && !closing)
            continue;
        const size_t length = static_cast<size_t>(p - token);
        if (length > kMaxFaceToken)
        {
            HM_ERROR() << "Error: OBJ face token of " << length << " characters (at most " << kMaxFaceToken
                       << "); the file is malformed";
            return false;
        }
        if (length > 0)
        {
            int32_t value = 0;
            if (!ParseIndex(token, p, value) || value == 0)
            {
                HM_ERROR() << "Error: OBJ face index " << std::string(token, p) << " is not an index; the file is malformed";
                return false;
            }
            if (field < 3)
                fields[field] = value;
        }
        if (slash)
        {
            ++field;
        }
        else if (length > 0)
        {
            if (!CloseCorner(fields))
                return false;
            fields[0] = fields[1] = fields[2] = 0;
            field = 0;
        }
        token = p + 1;
    }
    Face face;
    face.m_cornerCount = m_corners.GetCount() - firstCorner;
    face.m_firstCorner = firstCorner;
    m_groups[m_groups.GetCount() - 1].m_faces.Add(face);
    return true;
}

bool WavefrontObjLoader::CloseCorner(const int32_t fields[3])
{
    if (fields[0] == 0)
    {
        HM_ERROR() << "Error: OBJ face corner without a position; the file is malformed";
        return false;
    }
    if (m_corners.GetCount() >= kMaxTableEntries)
    {
        HM_ERROR() << "Error: OBJ file with more than " << kMaxTableEntries << " face corners";
        return false;
    }
    const int32_t positionCount = m_positions.GetCount();
    Corner corner;
    corner.m_position = fields[0] > 0 ? fields[0] - 1 : fields[0] + positionCount;
    corner.m_uv = ResolveTableIndex(fields[1], m_uvs.GetCount());
    corner.m_normal = ResolveTableIndex(fields[2], m_normals.GetCount());
    const int32_t group = m_groups.GetCount();

    // A position not read (yet) has no chain to share: its corner gets a
    // vertex of its own, and the import drops the face if the position never
    // comes.
    const bool known = corner.m_position >= 0 && corner.m_position < positionCount;
    const int32_t mapEntry = corner.m_position + 1;
    int32_t found = known ? FindMergedVertex(corner, group) : -1;
    if (found < 0)
    {
        MergedVertex merged;
        merged.m_normal = corner.m_normal;
        merged.m_uv = corner.m_uv;
        merged.m_group = group;
        merged.m_next = known ? m_positionMap[mapEntry] : -1;
        found = m_mergedVertices.GetCount();
        m_mergedVertices.Add(merged);
        if (known)
        {
            m_positionMap[mapEntry] = found;
            if (m_longChainPositions.count(corner.m_position) != 0)
                m_longChainVertices.emplace(VertexKey{corner.m_position, corner.m_normal, corner.m_uv, group}, found);
        }
    }
    corner.m_mergedVertex = found;
    m_corners.Add(corner);
    return true;
}

// The merged vertex of the corner's position with the corner's normal,
// texture coordinate and group, or -1. Each combination is in a chain once,
// so the index finds what the walk would.
int32_t WavefrontObjLoader::FindMergedVertex(const Corner& corner, int32_t group)
{
    const VertexKey key{corner.m_position, corner.m_normal, corner.m_uv, group};
    if (m_longChainPositions.count(corner.m_position) != 0)
    {
        const auto found = m_longChainVertices.find(key);
        return found != m_longChainVertices.end() ? found->second : -1;
    }
    const int32_t head = m_positionMap[corner.m_position + 1];
    int32_t length = 0;
    for (int32_t v = head; v >= 0; v = m_mergedVertices[v].m_next, ++length)
    {
        const MergedVertex& merged = m_mergedVertices[v];
        if (merged.m_normal == corner.m_normal && merged.m_uv == corner.m_uv && merged.m_group == group)
            return v;
    }
    if (length >= kLongChain)
    {
        m_longChainPositions.insert(corner.m_position);
        for (int32_t v = head; v >= 0; v = m_mergedVertices[v].m_next)
        {
            const MergedVertex& merged = m_mergedVertices[v];
            m_longChainVertices.emplace(VertexKey{corner.m_position, merged.m_normal, merged.m_uv, merged.m_group}, v);
        }
    }
    return -1;
}

void WavefrontObjLoader::CollectMaterialNames()
{
    for (const Group& group : m_groups)
    {
        const bool listed = std::any_of(m_materialNames.begin(), m_materialNames.end(),
                                        [&](const std::string& name) { return name == group.m_materialName; });
        if (!listed)
            m_materialNames.Add(group.m_materialName);
    }
}

} // namespace Halvenmark::HalvenmarkResource
