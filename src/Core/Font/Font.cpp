#include "Core/Font/Font.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Math/MathUtils.h"
#include "Core/Font/FontFace.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/Font/Glyph.h"
#include "Core/Font/GlyphContour.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// Characters every font loads at once, as byte values in this order; codes
// above 127 go to FreeType as these numbers (Latin-1 positions). 59 repeats
// and loads once.
constexpr uint8_t kPreloadCharacters[] = {
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't',
    'u', 'v', 'w', 'x', 'y', 'z', 229, 228, 246,
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T',
    'U', 'V', 'W', 'X', 'Y', 'Z', 197, 196, 214,
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    33, 34, 35, 164, 37, 38, 47, 40, 41, 92, 44, 46, 45, 42, 63, 64, 36, 163, 128, 91, 93, 39, 60, 62, 32,
    59, 124, 58, 59, 43, 61, 255,
};
static_assert(sizeof(kPreloadCharacters) == 100);

constexpr uint32_t kCodeMask = 0xFFFF;

// The z of the normal glyph outlines are tessellated along: seen from the
// front, y up.
constexpr float kOutlineNormalZ = 1.0f;

// Where a ray from origin along rayVector meets segment a-b, as the ray
// parameter in [0, 1]; negative when they do not meet (parallel included).
double RaySegmentHit(const Vector2& origin, const Vector2& rayVector, const Vector2& a, const Vector2& b)
{
    const double dx = rayVector.x, dy = rayVector.y;
    const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
    const double denominator = dx * ey - dy * ex;
    if (denominator == 0.0)
        return -1.0;
    const double ox = static_cast<double>(a.x) - origin.x, oy = static_cast<double>(a.y) - origin.y;
    const double t = (ox * ey - oy * ex) / denominator;
    const double u = (ox * dy - oy * dx) / denominator;
    if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0)
        return -1.0;
    return t;
}

// A glyph's boundary edges sorted into horizontal bands, so that a
// horizontal ray only meets the edges that can reach its height. Each edge
// is filed one band beyond its extent on either side: a ray that the band
// lookup misses by rounding still finds it.
class EdgeBands
{
public:
    static constexpr int32_t kBands = 64;

    explicit EdgeBands(const Glyph& glyph) : m_glyph(glyph)
    {
        const auto& edges = glyph.GetBoundaryEdges();
        const auto& vertices = glyph.GetVertices();
        if (edges.empty())
            return;
        m_minY = glyph.GetMinY();
        m_bandHeight = std::max((static_cast<double>(glyph.GetMaxY()) - m_minY) / kBands, 1e-6);
        m_bands.resize(kBands);
        for (uint32_t e = 0; e < edges.size(); ++e)
        {
            const float y0 = vertices[edges[e].first].y;
            const float y1 = vertices[edges[e].second].y;
            const int32_t from = std::max(Band(std::min(y0, y1)) - 1, 0);
            const int32_t to = std::min(Band(std::max(y0, y1)) + 1, kBands - 1);
            for (int32_t band = from; band <= to; ++band)
                m_bands[band].push_back(e);
        }
    }

    // Same answer as Font::RayDistance for a ray along +x or -x.
    float Distance(const Vector2& origin, float directionX) const
    {
        if (m_bands.empty())
            return Font::kNoGap;
        const int32_t band = Band(origin.y);
        if (band < -1 || band > kBands)
            return Font::kNoGap;
        const auto& edges = m_glyph.GetBoundaryEdges();
        const auto& vertices = m_glyph.GetVertices();
        const Vector2 ray(directionX * Font::kRayLength, 0.0f);
        double nearest = 2.0;
        for (uint32_t e : m_bands[std::clamp(band, 0, kBands - 1)])
        {
            const double t = RaySegmentHit(origin, ray, vertices[edges[e].first], vertices[edges[e].second]);
            if (t >= 0.0 && t < nearest)
                nearest = t;
        }
        return nearest > 1.0 ? Font::kNoGap : static_cast<float>(nearest * Font::kRayLength);
    }

private:
    int32_t Band(float y) const
    {
        const double band = std::floor((static_cast<double>(y) - m_minY) / m_bandHeight);
        return static_cast<int32_t>(std::clamp(band, -2.0, static_cast<double>(kBands + 1)));
    }

    const Glyph& m_glyph;
    double m_minY = 0.0;
    double m_bandHeight = 1.0;
    std::vector<std::vector<uint32_t>> m_bands;
};

// The heights at which the gap after a glyph is measured: from its bottom,
// in steps of a 64th of its height (at least one unit), while below its
// top. None when the glyph has no height.
std::vector<float> GapRows(const Glyph& left)
{
    std::vector<float> rows;
    const float minY = left.GetMinY();
    const float maxY = left.GetMaxY();
    if (!(maxY > minY))
        return rows;
    const float step = std::max((maxY - minY) / Font::kGapRows, 1.0f);
    // Rows are counted rather than accumulated: far from the origin a small
    // step would stop moving y.
    for (int32_t row = 0; row <= Font::kGapRows; ++row)
    {
        const float y = minY + static_cast<float>(row) * step;
        if (!(y < maxY))
            break;
        rows.push_back(y);
    }
    return rows;
}

// Distance into the glyph from one unit beyond its right side, per row.
std::vector<float> DistancesFromRight(const Glyph& glyph, const EdgeBands& bands, const std::vector<float>& rows)
{
    std::vector<float> distances;
    distances.reserve(rows.size());
    for (float y : rows)
        distances.push_back(bands.Distance(Vector2(glyph.GetMaxX() + 1.0f, y), -1.0f));
    return distances;
}

// Distance into the glyph from one unit beyond its left side, per row.
std::vector<float> DistancesFromLeft(const Glyph& glyph, const EdgeBands& bands, const std::vector<float>& rows)
{
    std::vector<float> distances;
    distances.reserve(rows.size());
    for (float y : rows)
        distances.push_back(bands.Distance(Vector2(glyph.GetMinX() - 1.0f, y), 1.0f));
    return distances;
}

// The narrowest sum of the two distances over the rows; the largest float
// without rows.
float NarrowestGap(const std::vector<float>& left, const std::vector<float>& right)
{
    float gap = kFloatMax;
    for (size_t row = 0; row < left.size() && row < right.size(); ++row)
        gap = std::min(gap, left[row] + right[row]);
    return gap;
}

} // namespace

Font::Font() : m_glyphMap(kGlyphMapSize, -1)
{
    ResetBounds();
}

Font::~Font()
{
    // Glyphs first: nothing in them refers to the face, but the face closes
    // the FreeType stream that reads the caller's data.
    m_glyphs.clear();
    m_face.reset();
}

void Font::ResetBounds()
{
    m_minimum = Vector2(kFloatMax, kFloatMax);
    m_maximum = Vector2(-kFloatMax, -kFloatMax);
}

bool Font::Load(Stream* stream, int32_t size, int32_t key, float scale)
{
    if (!stream)
    {
        HM_ERROR() << "invalid memstream";
        return false;
    }
    // A font is loaded once; a second load starts from nothing.
    m_glyphs.clear();
    std::fill(m_glyphMap.begin(), m_glyphMap.end(), -1);
    m_kerningMap.clear();
    m_opticalKerningMap.clear();
    m_face.reset();

    // The cache finds a font by all three values, even one whose load failed.
    m_size = size;
    m_key = key;
    m_scale = scale;
    auto face = std::make_unique<FontFace>();
    if (!face->Open(stream, false))
    {
        HM_ERROR() << "unbable to load font";
        return false;
    }
    const bool sized = face->IsScalable() ? face->SetScalableSize(size, scale) : face->SetStrikeSize(size);
    if (!sized)
    {
        HM_ERROR() << "unbable to set font size";
        return false;
    }
    face->SetKey(key);
    m_face = std::move(face);

    ResetBounds();
    // A preset character the font cannot load is left out: GetGlyph answers
    // null for it, as for any character the font lacks.
    for (uint8_t code : kPreloadCharacters)
        static_cast<void>(LoadGlyph(code));
    for (const auto& glyph : m_glyphs)
        ShiftGlyph(*glyph);
    if (m_face->HasKerning())
        BuildKerning();
    m_height = m_face->GetHeight();
    BuildOpticalKerning();
    return true;
}

void Font::ShiftGlyph(Glyph& glyph) const
{
    // Until some glyph has an outline there is no frame to move into.
    if (m_minimum.x > m_maximum.x || m_minimum.y > m_maximum.y)
        return;
    glyph.Shift(-m_minimum.x, -m_minimum.y);
}

bool Font::LoadGlyph(uint32_t code)
{
    const uint32_t key = code & kCodeMask;
    if (m_glyphMap[key] != -1)
        return true;
    if (!m_face)
        return false;
    FT_Face face = m_face->GetHandle();
    const FT_UInt index = FreeTypeHandler::GetCharIndex(face, key);
    if (FreeTypeHandler::LoadGlyph(face, index, FT_LOAD_NO_BITMAP) != 0)
        return false;

    FT_GlyphSlot slot = face->glyph;
    const FT_Outline& outline = slot->outline;
    std::vector<std::unique_ptr<GlyphContour>> contours;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && outline.points && outline.tags && outline.contours)
    {
        int32_t start = 0;
        for (int32_t c = 0; c < outline.n_contours; ++c)
        {
            const int32_t end = outline.contours[c];
            // Contour ends rise and stay within the points; anything else is
            // a broken outline and its remaining contours are ignored.
            if (end < start || end >= outline.n_points)
                break;
            auto contour = std::make_unique<GlyphContour>();
            contour->FromOutline(outline.points + start, outline.tags + start, end - start + 1);
            contours.push_back(std::move(contour));
            start = end + 1;
        }
    }
    std::vector<const GlyphContour*> pointers;
    for (const auto& contour : contours)
        pointers.push_back(contour.get());

    auto glyph = std::make_unique<Glyph>();
    if (!glyph->Tessellate(kOutlineNormalZ, pointers.data(), static_cast<int32_t>(pointers.size()), outline.flags))
        return true;
    glyph->SetGlyphIndex(index);
    glyph->SetCharacter(static_cast<uint8_t>(code & 0xFF));
    glyph->SetMetrics(static_cast<int32_t>(slot->advance.x), static_cast<int32_t>(slot->advance.y),
                      static_cast<int32_t>(slot->lsb_delta), static_cast<int32_t>(slot->rsb_delta));
    // A glyph whose bitmap cannot be rendered keeps its outline; only its
    // bitmap stays empty.
    static_cast<void>(glyph->CopyBitmap(slot));
    m_minimum.x = std::min(m_minimum.x, glyph->GetMinX());
    m_minimum.y = std::min(m_minimum.y, glyph->GetMinY());
    m_maximum.x = std::max(m_maximum.x, glyph->GetMaxX());
    m_maximum.y = std::max(m_maximum.y, glyph->GetMaxY());
    m_glyphMap[key] = static_cast<int32_t>(m_glyphs.size());
    m_glyphs.push_back(std::move(glyph));
    return true;
}

bool Font::EnsureGlyph(uint32_t code)
{
    const uint32_t key = code & kCodeMask;
    if (m_glyphMap[key] != -1)
        return true;
    // A glyph that loads but cannot be tessellated is dropped, so the map
    // decides as well.
    if (!LoadGlyph(code) || m_glyphMap[key] == -1)
        return false;
    const int32_t position = m_glyphMap[key];
    ShiftGlyph(*m_glyphs[position]);
    return true;
}

Glyph* Font::GetGlyph(uint32_t code, bool load)
{
    const uint32_t key = code & kCodeMask;
    if (m_glyphMap[key] == -1 && (!load || !EnsureGlyph(code)))
        return nullptr;
    return m_glyphs[m_glyphMap[key]].get();
}

Glyph* Font::GetGlyphByIndex(int32_t index) const
{
    if (index < 0 || index >= GetGlyphCount())
        return nullptr;
    return m_glyphs[index].get();
}

int32_t Font::GetGlyphIndex(uint32_t code) const
{
    return m_glyphMap[code & kCodeMask];
}

Vector2 Font::Lookup(const KerningMap& map, uint32_t left, uint32_t right)
{
    const auto row = map.find(left);
    if (row == map.end())
        return Vector2();
    const auto entry = row->second.find(right);
    return entry == row->second.end() ? Vector2() : entry->second;
}

Vector2 Font::PairKerning(const KerningMap& map, uint32_t left, uint32_t right)
{
    // Both are loaded, even when the first is missing.
    const bool haveLeft = EnsureGlyph(left);
    const bool haveRight = EnsureGlyph(right);
    if (!haveLeft || !haveRight)
        return Vector2();
    const Glyph* leftGlyph = GetGlyph(left, false);
    const Glyph* rightGlyph = GetGlyph(right, false);
    return Lookup(map, leftGlyph->GetGlyphIndex(), rightGlyph->GetGlyphIndex());
}

Vector2 Font::GetKerning(uint32_t left, uint32_t right)
{
    return PairKerning(m_kerningMap, left, right);
}

Vector2 Font::GetOpticalKerning(uint32_t left, uint32_t right)
{
    return PairKerning(m_opticalKerningMap, left, right);
}

void Font::BuildKerning()
{
    FT_Face face = m_face->GetHandle();
    for (const auto& left : m_glyphs)
    {
        for (const auto& right : m_glyphs)
        {
            FT_Vector kerning{};
            if (FreeTypeHandler::GetKerning(face, left->GetGlyphIndex(), right->GetGlyphIndex(),
                                            FT_KERNING_UNSCALED, &kerning) != 0)
                continue;
            if (kerning.x == 0 && kerning.y == 0)
                continue;
            m_kerningMap[left->GetGlyphIndex()][right->GetGlyphIndex()] =
                Vector2(static_cast<float>(kerning.x), static_cast<float>(kerning.y));
            auto itK = m_kerningMap.find(left->GetGlyphIndex());
            HM_ASSERT(itK != m_kerningMap.end());
        }
    }
}

void Font::BuildOpticalKerning()
{
    m_opticalKerningMap.clear();
    const size_t count = m_glyphs.size();
    std::vector<EdgeBands> bands;
    bands.reserve(count);
    for (const auto& glyph : m_glyphs)
        bands.emplace_back(*glyph);

    // The rows depend on the left glyph's bottom and height only; glyphs
    // that share them (most letters of a font do) share the right-hand
    // distances of every other glyph as well.
    std::vector<std::vector<float>> gridRows;
    std::vector<size_t> gridOf(count);
    std::map<std::pair<float, float>, size_t> gridIndex;
    for (size_t g = 0; g < count; ++g)
    {
        const auto key = std::make_pair(m_glyphs[g]->GetMinY(), m_glyphs[g]->GetMaxY());
        const auto found = gridIndex.find(key);
        if (found != gridIndex.end())
        {
            gridOf[g] = found->second;
            continue;
        }
        gridOf[g] = gridRows.size();
        gridIndex.emplace(key, gridRows.size());
        gridRows.push_back(GapRows(*m_glyphs[g]));
    }
    std::vector<std::vector<std::vector<float>>> fromLeft(gridRows.size(), std::vector<std::vector<float>>(count));
    for (size_t grid = 0; grid < gridRows.size(); ++grid)
        for (size_t r = 0; r < count; ++r)
            fromLeft[grid][r] = DistancesFromLeft(*m_glyphs[r], bands[r], gridRows[grid]);

    for (size_t l = 0; l < count; ++l)
    {
        const Glyph& left = *m_glyphs[l];
        const std::vector<float> fromRight = DistancesFromRight(left, bands[l], gridRows[gridOf[l]]);
        for (size_t r = 0; r < count; ++r)
        {
            const Glyph& right = *m_glyphs[r];
            const float gap = NarrowestGap(fromRight, fromLeft[gridOf[l]][r]);
            if (!(gap < kNoGap))
                continue;
            auto& row = m_opticalKerningMap[left.GetGlyphIndex()];
            if (row.find(right.GetGlyphIndex()) != row.end())
                continue;
            // The rays start one unit outside each box, so touching outlines
            // measure 2.
            row[right.GetGlyphIndex()] = Vector2(-(gap - 2.0f) * 0.5f, 0.0f);
            auto itK = m_opticalKerningMap.find(left.GetGlyphIndex());
            HM_ASSERT(itK != m_opticalKerningMap.end());
        }
    }
}

float Font::MeasureGap(const Glyph& left, const Glyph& right)
{
    const std::vector<float> rows = GapRows(left);
    return NarrowestGap(DistancesFromRight(left, EdgeBands(left), rows),
                        DistancesFromLeft(right, EdgeBands(right), rows));
}

float Font::RayDistance(const Glyph& glyph, const Vector2& origin, const Vector2& direction)
{
    const auto& edges = glyph.GetBoundaryEdges();
    const auto& vertices = glyph.GetVertices();
    const Vector2 ray = direction * kRayLength;
    double nearest = 2.0;
    for (const Glyph::Edge& edge : edges)
    {
        const double t = RaySegmentHit(origin, ray, vertices[edge.first], vertices[edge.second]);
        if (t >= 0.0 && t < nearest)
            nearest = t;
    }
    return nearest > 1.0 ? kNoGap : static_cast<float>(nearest * kRayLength);
}

unsigned long Font::ReadStream(FT_StreamRec_* record, unsigned long offset, unsigned char* buffer,
                               unsigned long count)
{
    if (count == 0 || !buffer)
        return 0;
    Stream* src = record ? static_cast<Stream*>(record->descriptor.pointer) : nullptr;
    HM_ASSERT(src != 0) << "invalid file stream";
    if (!src)
        return 0;
    if (src->Seek(static_cast<int64_t>(offset), Stream::kSeekStart) != offset)
        return 0;
    return static_cast<unsigned long>(src->Read(buffer, count));
}

} // namespace Halvenmark::Core
