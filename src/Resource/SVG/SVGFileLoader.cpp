/*
 * Turns SVG text into lists of points, triangles and shape records. Load reads the file into a
 * zero-terminated buffer, LoadFromText has it parsed, and BuildImage takes the shapes one by one.
 * Fills go to the tessellator, which answers through the On... callbacks on this same object,
 * while strokes are built here directly as quads. Both paths store their triangles through
 * AddTriangle and finish with AddShapeRecord. Points and triangles are appended shape after shape,
 * so a shape's range is the growth of the lists while it was built.
 */
#include "Resource/SVG/SVGFileLoader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/Math/Colour.h"
#include "Platform/Tessellator/PolygonTessellator.h"
#include "Resource/SVG/SVGFlattener.h"
#include "Resource/SVG/SVGImage.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Strokes thinner than this draw nothing.
constexpr float kSvgMinStrokeWidth = 0.01f;
constexpr double kSvgTessellationTolerance = 1e-4;

} // namespace

SVGFileLoader::SVGFileLoader()
    : m_tessellator(std::make_unique<Platform::PolygonTessellator>()),
      m_flattener(std::make_unique<SVG::SvgPathFlattener>())
{
    // Set once for every later fill. The normal can be fixed because the points of one fill share
    // a single z and so lie in a plane facing the z axis.
    m_tessellator->SetWindingRule(Platform::WindingRule::NonZero);
    m_tessellator->SetTolerance(kSvgTessellationTolerance);
    m_tessellator->SetNormal(0.0, 0.0, 1.0);
}

SVGFileLoader::~SVGFileLoader() = default;

std::unique_ptr<SVGLoader> SVGFileLoader::Make()
{
    return std::make_unique<SVGFileLoader>();
}

// Both Load and LoadFromText begin here, so a file that fails to open or is refused leaves empty
// lists, not those of the load before.
void SVGFileLoader::ClearLists()
{
    // The shape records go too: kept from an earlier load, their ranges
    // would point past the new lists.
    m_triangles.Clear();
    m_points.Clear();
    m_shapes.Clear();
    m_tessellatedIndices.clear();
    m_primitiveType = 0;
}

bool SVGFileLoader::Load(const std::string& path)
{
    // Kept for the message LoadFromText logs, which has no path of its own.
    m_fileName = path;
    ClearLists();
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    const uint64_t size = stream.GetSize();
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > SVG::kMaxSvgFileSize)
    {
        stream.Close();
        HM_ERROR() << SVG::kMalformedSvgMessage << ": " << path << " is larger than 64 MiB";
        return true;
    }
    // The extra byte holds the zero the parser needs at text[size]. The zero is placed after the
    // bytes really read, so a short read ends the text where the data ends.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
    const uint64_t read = size > 0 ? stream.Read(buffer.data(), size) : 0;
    stream.Close();
    buffer[static_cast<size_t>(read)] = 0;
    LoadFromText(buffer.data(), static_cast<size_t>(read));
    return true;
}

void SVGFileLoader::LoadFromText(const char* text, size_t size)
{
    ClearLists();
    SVG::SvgImage image;
    const SVG::SvgParseResult result = SVG::ParseSvg(text, size, image);
    // Only Malformed is logged; NotSvg passes silently and leaves the lists empty.
    if (result == SVG::SvgParseResult::Malformed)
    {
        HM_ERROR() << SVG::kMalformedSvgMessage << ": " << m_fileName;
        return;
    }
    if (result == SVG::SvgParseResult::Parsed)
        BuildImage(image);
}

void SVGFileLoader::BuildImage(const SVG::SvgImage& image)
{
    // The lists are sized once from the outlines: a fill takes about a
    // point and a triangle per segment. Strokes and curves may grow them
    // further; the cap keeps a hostile file from reserving what it never fills.
    size_t segments = 0;
    // The 2 added per path leaves room for its first and closing points: a path of four segments
    // counts as 6.
    for (const SVG::SvgShape& shape : image.shapes)
        for (const SVG::SvgPath& path : shape.paths)
            segments += static_cast<size_t>(path.SegmentCount()) + 2;
    const auto reserve = static_cast<int32_t>(std::min<size_t>(segments, size_t(1) << 22));
    m_points.SetCapacity(reserve);
    m_triangles.SetCapacity(reserve);
    // A shape gives at most two records, one for its fill and one for its stroke.
    m_shapes.SetCapacity(static_cast<int32_t>(std::min<size_t>(image.shapes.size() * 2, size_t(1) << 22)));

    int counter = 0;
    for (const SVG::SvgShape& shape : image.shapes)
    {
        if (shape.visible)
        {
            // The fill comes before the stroke, so the stroke's record follows it in the list.
            if (!shape.fill.none)
                BuildFill(shape, counter);
            if (!shape.stroke.none && shape.strokeWidth > kSvgMinStrokeWidth)
                BuildStroke(shape);
        }
        // Hidden shapes take their place in depth too.
        ++counter;
    }
}

// Must run after the last point and triangle of the fill or stroke, because the counts are taken
// as differences: a start of 10 and a list now holding 14 give a count of 4. A range may be empty.
void SVGFileLoader::AddShapeRecord(int32_t firstTriangle, int32_t firstPoint, uint32_t argb, float opacity)
{
    Shape record;
    record.m_firstTriangle = firstTriangle;
    record.m_triangleCount = m_triangles.GetCount() - firstTriangle;
    record.m_firstPoint = firstPoint;
    record.m_pointCount = m_points.GetCount() - firstPoint;
    const Core::Colour colour = Core::Colour::MakeFromARGB(argb);
    record.m_colour[0] = colour.r;
    record.m_colour[1] = colour.g;
    record.m_colour[2] = colour.b;
    // The paint's own alpha and the shape's opacity multiply: 0.5 and 0.5 give 0.25.
    record.m_colour[3] = colour.a * opacity;
    m_shapes.Add(record);
}

void SVGFileLoader::SubmitFillVertex(double x, double y, double z, uint32_t index)
{
    m_tessellator->AddVertex(x, y, z, index);
}

// All paths of the shape go into one polygon as separate contours, so the winding rule decides
// between them and an inner path running the other way leaves a hole. The tessellator gets each
// point's index in m_points and hands it back through OnVertex.
void SVGFileLoader::BuildFill(const SVG::SvgShape& shape, int counter)
{
    const int32_t firstTriangle = m_triangles.GetCount();
    const int32_t firstPoint = m_points.GetCount();
    const double z = counter * kShapeDepthStep;
    // Cleared before the polygon begins, since OnError may set it at any callback from there on.
    m_fillFailed = false;
    m_tessellator->BeginPolygon(*this);
    for (const SVG::SvgPath& path : shape.paths)
    {
        m_flattener->FlattenFill(path);
        m_tessellator->BeginContour();
        for (const SVG::SvgPathFlattener::Point& point : m_flattener->Points())
        {
            // Taken before the point is added, so it is the place the point is about to fill.
            const auto index = static_cast<uint32_t>(m_points.GetCount());
            m_points.Add(Core::Vector2(point.x, point.y));
            SubmitFillVertex(point.x, point.y, z, index);
        }
        m_tessellator->EndContour();
    }
    m_tessellator->EndPolygon();
    // A fill the tessellator gave up on keeps no half-built triangles.
    if (m_fillFailed)
    {
        // Removing from the end stops at this shape's first triangle and leaves earlier shapes
        // whole. The points stay, so the record then has points but no triangles. Indices left
        // from an unfinished primitive are dropped too, or they would lead the next one.
        while (m_triangles.GetCount() > firstTriangle)
            m_triangles.RemoveAt(m_triangles.GetCount() - 1);
        m_tessellatedIndices.clear();
    }
    AddShapeRecord(firstTriangle, firstPoint, shape.fill.argb, shape.opacity);
}

// Each segment start gets a pair of points, one on either side at the full stroke width, and
// neighbouring pairs are joined by two triangles.
void SVGFileLoader::BuildStroke(const SVG::SvgShape& shape)
{
    const int32_t firstTriangle = m_triangles.GetCount();
    const int32_t firstPoint = m_points.GetCount();
    const float w = shape.strokeWidth;
    const float merge = m_flattener->m_mergeDistance;
    for (const SVG::SvgPath& path : shape.paths)
    {
        m_flattener->FlattenStroke(path);
        // A copy, because the closing point may be dropped from it below.
        std::vector<SVG::SvgPathFlattener::Point> points = m_flattener->Points();
        bool closed = path.closed;
        if (points.size() > 1)
        {
            const float dx = points.back().x - points.front().x;
            const float dy = points.back().y - points.front().y;
            // An outline whose end meets its start is treated as closed even if the path was not
            // marked so. The repeated point goes, as the wrap to the first point replaces it.
            if (dx * dx + dy * dy < merge * merge)
            {
                points.pop_back();
                closed = true;
            }
        }
        const auto count = static_cast<int32_t>(points.size());
        if (count < 3)
            continue;
        // Four points give four segments when closed and three when open.
        const int32_t segments = closed ? count : count - 1;
        const int32_t firstPair = m_points.GetCount();
        float dirX = 0.0f;
        float dirY = 0.0f;
        for (int32_t k = 1; k <= segments; ++k)
        {
            const SVG::SvgPathFlattener::Point& p = points[static_cast<size_t>(k - 1)];
            // At the closing segment k equals count, and the remainder leads back to point 0.
            const SVG::SvgPathFlattener::Point& q = points[static_cast<size_t>(k % count)];
            dirX = q.x - p.x;
            dirY = q.y - p.y;
            const float length = std::sqrt(dirX * dirX + dirY * dirY);
            // A segment without length keeps a zero direction, so its pair falls together on p
            // instead of becoming not-a-number.
            if (length > 0.0f)
            {
                dirX /= length;
                dirY /= length;
            }
            // The direction turned a quarter: for (1, 0) it is (0, 1), so p = (5, 5) with width 2
            // gives (5, 7) and (5, 3).
            const float nx = -dirY;
            const float ny = dirX;
            m_points.Add(Core::Vector2(p.x + nx * w, p.y + ny * w));
            m_points.Add(Core::Vector2(p.x - nx * w, p.y - ny * w));
        }
        // The loop makes pairs only at segment starts; an open outline still needs one at its end,
        // set across the last segment's direction.
        if (!closed)
        {
            const SVG::SvgPathFlattener::Point& last = points.back();
            m_points.Add(Core::Vector2(last.x - dirY * w, last.y + dirX * w));
            m_points.Add(Core::Vector2(last.x + dirY * w, last.y - dirX * w));
        }
        const int32_t pairs = (m_points.GetCount() - firstPair) / 2;
        for (int32_t s = 0; s < segments; ++s)
        {
            const int32_t a = firstPair + 2 * s;
            // When closed, the last segment wraps to the first pair. When open there is one pair
            // more than segments, so the remainder changes nothing.
            const int32_t b = firstPair + 2 * ((s + 1) % pairs);
            if (a + 1 == b || a + 1 == b + 1)
                continue;
            AddTriangle(a, a + 1, b);
            AddTriangle(b, a + 1, b + 1);
        }
    }
    AddShapeRecord(firstTriangle, firstPoint, shape.stroke.argb, shape.opacity);
}

void SVGFileLoader::AddTriangle(int32_t a, int32_t b, int32_t c)
{
    if (a == b || b == c || a == c)
        return;
    const int32_t count = m_points.GetCount();
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count)
        return;
    // The indices are checked above, before these reads.
    const Core::Vector2& p0 = m_points[a];
    const Core::Vector2& p1 = m_points[b];
    const Core::Vector2& p2 = m_points[c];
    // Twice the signed area. Corners (0,0), (1,0), (0,1) give 1 and are stored as they come;
    // (0,0), (0,1), (1,0) give -1 and are stored reversed.
    const float w = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
    // No area: the closing point of an outline repeats its first, and the
    // tessellator keeps both.
    if (w == 0.0f)
        return;
    if (w < 0.0f)
        m_triangles.Add({c, b, a});
    else
        m_triangles.Add({a, b, c});
}

// ---- The tessellator's callbacks ---------------------------------------------------------

void SVGFileLoader::OnBeginPrimitive(Platform::PrimitiveKind kind)
{
    m_primitiveType = static_cast<int32_t>(kind);
}

void SVGFileLoader::OnVertex(uint32_t index)
{
    m_tessellatedIndices.push_back(static_cast<int32_t>(index));
}

// Called when the tessellator needs a point the outline lacks, such as where edges cross. The new
// index can come back through OnVertex, and the point falls inside the shape's range because the
// record is made after EndPolygon.
uint32_t SVGFileLoader::OnCombine(double x, double y, double /*z*/)
{
    const auto index = static_cast<uint32_t>(m_points.GetCount());
    m_points.Add(Core::Vector2(static_cast<float>(x), static_cast<float>(y)));
    return index;
}

// Turns the gathered indices into triangles by the kind OnBeginPrimitive stored, then empties the
// list for the next primitive.
void SVGFileLoader::OnEndPrimitive()
{
    const SVGFileLoader* caller = this;
    const std::vector<int32_t>& indices = m_tessellatedIndices;
    const auto count = static_cast<int32_t>(indices.size());
    switch (m_primitiveType)
    {
    case 4: // triangles
        HM_ASSERT((caller->m_tessellatedIndices.size() % 3) == 0) << "SVGLoader: an incomplete triangle is dropped";
        for (int32_t i = 0; i + 2 < count; i += 3)
            AddTriangle(indices[i], indices[i + 1], indices[i + 2]);
        break;
    case 5: // strip: every second triangle runs the other way round
        // Indices 0, 1, 2, 3 give (0, 1, 2) and then (1, 3, 2).
        for (int32_t i = 1; i < count - 1; ++i)
        {
            if (i % 2 == 0)
                AddTriangle(indices[i - 1], indices[i + 1], indices[i]);
            else
                AddTriangle(indices[i - 1], indices[i], indices[i + 1]);
        }
        break;
    case 6: // fan
        // Indices 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
        for (int32_t i = 2; i < count; ++i)
            AddTriangle(indices[0], indices[i - 1], indices[i]);
        break;
    default:
        HM_ASSERT(0) << "SVGLoader: primitive type " << m_primitiveType << " is not one the fill makes";
        break;
    }
    m_tessellatedIndices.clear();
}

void SVGFileLoader::OnError(Platform::TessellationError /*error*/)
{
    // Only noted here; BuildFill takes the triangles back once EndPolygon has returned.
    m_fillFailed = true;
}

} // namespace Halvenmark::HalvenmarkResource
