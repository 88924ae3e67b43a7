/*
 * Turns a line-based text into icon geometry and can write the result as a LightWave LWO2 file.
 * Parse hands each line to a Reader, which fills a Model in order: a shape is expanded at once
 * into points and polygons of the latest layer, and the surface it names must already be declared.
 * Polygons hold indices into their layer's points and into the model's surfaces, so neither list
 * may be reordered afterwards. WriteLwo2 nests ChunkWriters, finishing each body before its header
 * because the header holds the length.
 */
#include "Fwd/Render/EditorIconTable.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace Halvenmark::Fwd::EditorIconTable {

namespace {

using Point = std::array<float, 3>;

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int32_t kMinSegments = 3;
constexpr int32_t kMaxSegments = 256;

// The other two axes of a shape along `axis`, in cyclic order, so every
// axis winds its shapes the same way.
void OtherAxes(int32_t axis, int32_t& u, int32_t& v)
{
    // For y this gives u = z and v = x; turning from u to v is then counter-clockwise seen from
    // the positive end of the axis.
    u = (axis + 1) % 3;
    v = (axis + 2) % 3;
}

Point AxisPoint(int32_t axis, float along, int32_t u, float atU, int32_t v, float atV)
{
    Point p{};
    p[axis] = along;
    p[u] = atU;
    p[v] = atV;
    return p;
}

uint32_t AddPoint(Layer& layer, const Point& p)
{
    layer.points.push_back(p);
    return static_cast<uint32_t>(layer.points.size() - 1);
}

// a is the low corner and b the high one: with the two swapped on a single axis the faces would
// turn inwards.
void AddBox(Layer& layer, uint32_t surface, const Point& a, const Point& b)
{
    const auto first = static_cast<uint32_t>(layer.points.size());
    // Bits 0, 1 and 2 of i choose b over a for x, y and z: corner 5 is (b.x, a.y, b.z).
    for (uint32_t i = 0; i < 8; ++i)
        AddPoint(layer, {i & 1 ? b[0] : a[0], i & 2 ? b[1] : a[1], i & 4 ? b[2] : a[2]});
    // Each face lists its corners the same way round seen from outside.
    static constexpr uint32_t kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : kFaces)
        layer.polygons.push_back({{first + face[0], first + face[1], first + face[2], first + face[3]}, surface});
}

void AddCone(Layer& layer, uint32_t surface, int32_t axis, float base, float length, float radius, int32_t segments)
{
    int32_t u, v;
    OtherAxes(axis, u, v);
    // With 8 segments the cone has 10 points (apex, centre and ring) and 16 triangles.
    const uint32_t apex = AddPoint(layer, AxisPoint(axis, base + length, u, 0.0f, v, 0.0f));
    const uint32_t centre = AddPoint(layer, AxisPoint(axis, base, u, 0.0f, v, 0.0f));
    const auto ring = static_cast<uint32_t>(layer.points.size());
    for (int32_t s = 0; s < segments; ++s)
    {
        const float a = kTwoPi * float(s) / float(segments);
        AddPoint(layer, AxisPoint(axis, base, u, radius * std::cos(a), v, radius * std::sin(a)));
    }
    for (int32_t s = 0; s < segments; ++s)
    {
        const uint32_t p0 = ring + uint32_t(s);
        const uint32_t p1 = ring + uint32_t((s + 1) % segments);
        layer.polygons.push_back({{apex, p0, p1}, surface});
        // The base runs the other way round so that it faces away from the apex.
        layer.polygons.push_back({{centre, p1, p0}, surface});
    }
}

void AddTorus(Layer& layer, uint32_t surface, int32_t axis, float radius, float tube, int32_t segments)
{
    constexpr int32_t kSides = 4;
    int32_t u, v;
    OtherAxes(axis, u, v);
    const auto first = static_cast<uint32_t>(layer.points.size());
    for (int32_t s = 0; s < segments; ++s)
    {
        const float a = kTwoPi * float(s) / float(segments);
        for (int32_t k = 0; k < kSides; ++k)
        {
            const float b = kTwoPi * float(k) / float(kSides);
            // With four sides the tube is a diamond in section: b = 0 gives radius + tube on the
            // outside, and a quarter turn gives radius, raised by tube along the axis.
            const float r = radius + tube * std::cos(b);
            AddPoint(layer, AxisPoint(axis, tube * std::sin(b), u, r * std::cos(a), v, r * std::sin(a)));
        }
    }
    for (int32_t s = 0; s < segments; ++s)
    {
        // Each ring takes kSides consecutive points, so ring s starts at first + 4s, and the last
        // one joins back to ring 0. 12 segments give 48 points and 48 quads.
        const uint32_t ring0 = first + uint32_t(s * kSides);
        const uint32_t ring1 = first + uint32_t(((s + 1) % segments) * kSides);
        for (int32_t k = 0; k < kSides; ++k)
        {
            const uint32_t k1 = uint32_t((k + 1) % kSides);
            layer.polygons.push_back({{ring0 + uint32_t(k), ring1 + uint32_t(k), ring1 + k1, ring0 + k1}, surface});
        }
    }
}

// A word, or a quoted text that may hold spaces.
bool ReadName(std::istringstream& in, std::string& name)
{
    in >> std::ws;
    if (in.peek() != '"')
        return static_cast<bool>(in >> name);
    // The opening quote is consumed first, so that getline runs to the closing one. An empty
    // quoted name is refused.
    in.get();
    std::getline(in, name, '"');
    return !in.fail() && !name.empty();
}

bool ReadAxis(std::istringstream& in, int32_t& axis)
{
    std::string word;
    if (!(in >> word) || word.size() != 1 || word[0] < 'x' || word[0] > 'z')
        return false;
    axis = word[0] - 'x';
    return true;
}

// The rest of the line after a layer number: a quoted name or nothing.
bool ReadQuotedName(std::istringstream& in, std::string& name)
{
    std::string rest;
    std::getline(in, rest);
    const size_t open = rest.find('"');
    // Without a quote only blanks may follow, and the name stays empty. The carriage return counts
    // as blank, so text with CRLF line ends parses.
    if (open == std::string::npos)
        return rest.find_first_not_of(" \t\r") == std::string::npos;
    const size_t close = rest.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    name = rest.substr(open + 1, close - open - 1);
    return rest.find_first_not_of(" \t\r", close + 1) == std::string::npos;
}

// Holds the model by reference and keeps no current layer of its own: the last layer in the model
// is the current one. Each statement checks its values before it changes the model.
class Reader
{
public:
    explicit Reader(Model& model) : m_model(model) {}

    // One statement; false with the reason in m_error.
    bool Statement(const std::string& line)
    {
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword))
            return true;
        if (keyword == "surface")
            return SurfaceStatement(in);
        if (keyword == "layer")
            return LayerStatement(in);
        if (keyword == "box" || keyword == "cone" || keyword == "torus")
            return ShapeStatement(keyword, in);
        return Fail("unknown statement \"" + keyword + "\"");
    }

    std::string m_error;

private:
    bool Fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    bool SurfaceStatement(std::istringstream& in)
    {
        Surface surface;
        if (!ReadName(in, surface.name) || !(in >> surface.colour[0] >> surface.colour[1] >> surface.colour[2]))
            return Fail("a surface needs a name and three colour values");
        // Shapes and the written SURF chunks refer to a surface by its name, so names must be
        // unique.
        if (FindSurface(surface.name) >= 0)
            return Fail("surface \"" + surface.name + "\" is named twice");
        m_model.surfaces.push_back(surface);
        return true;
    }

    bool LayerStatement(std::istringstream& in)
    {
        Layer layer;
        // The range is that of the two bytes WriteLayer gives the number.
        if (!(in >> layer.number) || layer.number < 0 || layer.number > 0xFFFF)
            return Fail("a layer needs a number from 0 to 65535");
        if (!ReadQuotedName(in, layer.name))
            return Fail("a layer name is one quoted text");
        if (m_model.FindLayer(layer.number))
            return Fail("layer " + std::to_string(layer.number) + " is given twice");
        m_model.layers.push_back(layer);
        return true;
    }

    bool ShapeStatement(const std::string& keyword, std::istringstream& in)
    {
        if (m_model.layers.empty())
            return Fail("a shape before any layer");
        std::string surfaceName;
        // The result can be ignored: a failed read leaves the name empty, and no declared surface
        // has an empty name, so the lookup below turns it down.
        ReadName(in, surfaceName);
        const int32_t surface = FindSurface(surfaceName);
        if (surface < 0)
            return Fail("unknown surface \"" + surfaceName + "\"");
        Layer& layer = m_model.layers.back();
        const auto s = static_cast<uint32_t>(surface);
        if (keyword == "box")
        {
            Point a{}, b{};
            if (!(in >> a[0] >> a[1] >> a[2] >> b[0] >> b[1] >> b[2]))
                return Fail("a box needs two corners");
            AddBox(layer, s, a, b);
            return true;
        }
        int32_t axis = 0;
        if (!ReadAxis(in, axis))
            return Fail("an axis is x, y or z");
        int32_t segments = 0;
        if (keyword == "cone")
        {
            float base = 0.0f, length = 0.0f, radius = 0.0f;
            if (!(in >> base >> length >> radius >> segments))
                return Fail("a cone needs a base, a length, a radius and a segment count");
            if (segments < kMinSegments || segments > kMaxSegments)
                return Fail("a segment count is 3 to 256");
            AddCone(layer, s, axis, base, length, radius, segments);
            return true;
        }
        float radius = 0.0f, tube = 0.0f;
        if (!(in >> radius >> tube >> segments))
            return Fail("a torus needs a radius, a tube radius and a segment count");
        if (segments < kMinSegments || segments > kMaxSegments)
            return Fail("a segment count is 3 to 256");
        AddTorus(layer, s, axis, radius, tube, segments);
        return true;
    }

    int32_t FindSurface(const std::string& name) const
    {
        for (size_t i = 0; i < m_model.surfaces.size(); ++i)
            if (m_model.surfaces[i].name == name)
                return static_cast<int32_t>(i);
        return -1;
    }

    Model& m_model;
};

// ---- Writing -------------------------------------------------------------------

class ChunkWriter
{
public:
    void U1(uint8_t v) { m_bytes.push_back(v); }
    void U2(uint32_t v)
    {
        U1(uint8_t(v >> 8));
        U1(uint8_t(v));
    }
    void U4(uint32_t v)
    {
        U2(v >> 16);
        U2(v & 0xFFFFu);
    }
    void F4(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U4(bits);
    }
    void Id(const char* id)
    {
        for (int i = 0; i < 4; ++i)
            U1(uint8_t(id[i]));
    }
    // A null-terminated name padded to an even length.
    void S0(const std::string& s)
    {
        for (char c : s)
            U1(uint8_t(c));
        U1(0);
        // The terminator counts: "ab" takes 3 bytes and gets a fourth, while "abc" takes 4 and
        // gets none.
        if ((s.size() + 1) % 2)
            U1(0);
    }
    // A point or polygon index: two bytes below 0xFF00, else four with the
    // top byte set.
    void Vx(uint32_t index)
    {
        // 0xFEFF is written as FE FF, and 0xFF00 as FF 00 FF 00: a first byte of FF marks the long
        // form, which leaves 24 bits for the index.
        if (index < 0xFF00u)
            U2(index);
        else
            U4(index | 0xFF000000u);
    }
    // The stored length leaves out the pad byte: a body of 5 bytes takes 4 + 4 + 5 + 1 = 14 in
    // all.
    void Chunk(const char* id, const ChunkWriter& body)
    {
        Id(id);
        U4(static_cast<uint32_t>(body.m_bytes.size()));
        m_bytes.insert(m_bytes.end(), body.m_bytes.begin(), body.m_bytes.end());
        if (body.m_bytes.size() % 2)
            U1(0);
    }
    // The length has two bytes and no pad is added, so a body must be even in length and below
    // 65536 bytes.
    void SubChunk(const char* id, const ChunkWriter& body)
    {
        Id(id);
        U2(static_cast<uint32_t>(body.m_bytes.size()));
        m_bytes.insert(m_bytes.end(), body.m_bytes.begin(), body.m_bytes.end());
    }

    std::vector<uint8_t> m_bytes;
};

// The chunk order matters: points belong to the LAYR before them, polygons index the points before
// them, and PTAG numbers the polygons just written.
void WriteLayer(ChunkWriter& form, const Layer& layer)
{
    ChunkWriter layr;
    layr.U2(static_cast<uint32_t>(layer.number));
    layr.U2(0);
    for (int i = 0; i < 3; ++i)
        layr.F4(0.0f);
    layr.S0(layer.name);
    form.Chunk("LAYR", layr);

    ChunkWriter pnts;
    for (const Point& p : layer.points)
        for (float c : p)
            pnts.F4(c);
    form.Chunk("PNTS", pnts);

    ChunkWriter pols;
    pols.Id("FACE");
    for (const Polygon& polygon : layer.polygons)
    {
        // The count keeps to the low ten bits, leaving the upper six zero. A box with low indices
        // takes 6 * (2 + 4 * 2) = 60 bytes after the FACE id.
        pols.U2(static_cast<uint32_t>(polygon.corners.size()) & 0x3FFu);
        for (uint32_t corner : polygon.corners)
            pols.Vx(corner);
    }
    form.Chunk("POLS", pols);

    ChunkWriter ptag;
    ptag.Id("SURF");
    for (size_t i = 0; i < layer.polygons.size(); ++i)
    {
        ptag.Vx(static_cast<uint32_t>(i));
        ptag.U2(layer.polygons[i].surface);
    }
    form.Chunk("PTAG", ptag);
}

} // namespace

const Layer* Model::FindLayer(int32_t number) const
{
    for (const Layer& layer : layers)
        if (layer.number == number)
            return &layer;
    return nullptr;
}

bool Parse(std::string_view text, Model& out, std::string& error)
{
    // Filled locally and moved out at the end, so a failed parse leaves the caller's model as it
    // was.
    Model model;
    Reader reader(model);
    size_t start = 0;
    int32_t lineNumber = 0;
    // With <= the last line is read even without a newline; text that ends in one yields one more,
    // blank line, which Statement accepts.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++lineNumber;
        std::string line(text.substr(start, end - start));
        const size_t comment = line.find('#');
        // Applies inside quotes too, so a name cannot hold a #.
        if (comment != std::string::npos)
            line.erase(comment);
        if (!reader.Statement(line))
        {
            error = "line " + std::to_string(lineNumber) + ": " + reader.m_error;
            return false;
        }
        start = end + 1;
    }
    out = std::move(model);
    return true;
}

std::vector<uint8_t> WriteLwo2(const Model& model)
{
    ChunkWriter form;
    form.Id("LWO2");
    ChunkWriter tags;
    // Written in the order of model.surfaces, since the PTAG entries use the surface index as a
    // position in this list.
    for (const Surface& surface : model.surfaces)
        tags.S0(surface.name);
    form.Chunk("TAGS", tags);
    for (const Layer& layer : model.layers)
        WriteLayer(form, layer);
    for (const Surface& surface : model.surfaces)
    {
        ChunkWriter surf;
        surf.S0(surface.name);
        surf.S0("");
        ChunkWriter colr;
        for (float c : surface.colour)
            colr.F4(c);
        colr.Vx(0);
        surf.SubChunk("COLR", colr);
        form.Chunk("SURF", surf);
    }
    ChunkWriter file;
    file.Chunk("FORM", form);
    return file.m_bytes;
}

} // namespace Halvenmark::Fwd::EditorIconTable
