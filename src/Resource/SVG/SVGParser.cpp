/*
 * Parses SVG text into an SvgImage whose shapes hold cubic sub-paths in pixels. ParseSvg loads the
 * XML and hands the root to a walker, which first gathers gradients, then sets up the view box and
 * descends through the elements with a style copied from parent to child. Each drawable element
 * feeds an SvgPathBuilder, and AddShape transforms the result and stores it with its paints
 * resolved. Numbers that are not finite or counts past the bounds set a flag that ends the walk
 * and empties the image. Unreadable attribute values mostly leave the setting as it was.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlDocument.h"
#include "Resource/SVG/SVGImage.h"

namespace Halvenmark::HalvenmarkResource::SVG {

namespace {

constexpr float kSvgPi = 3.14159265358979323846f;
// Control distance of a quarter circle drawn as one cubic.
constexpr float kSvgKappa = 0.5522847493f;

// A fixed set, unlike std::isspace, whose answer follows the locale.
bool IsSvgSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Any run of spaces and commas counts as one gap. It stops at the closing zero, so callers can
// test *p for the end of the text.
const char* SkipSvgSeparators(const char* p)
{
    while (*p && (IsSvgSpace(*p) || *p == ','))
        ++p;
    return p;
}

// One number in SVG syntax: sign, digits, fraction, exponent. Answers the
// character after it, or null when there is no number at p.
const char* ScanSvgNumber(const char* p, double& value)
{
    // Reading stops where the number can no longer go on, so "10-5" gives 10 and then -5, and
    // "1.5.5" gives 1.5 and then .5, as tightly packed path data needs.
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // At least one digit is needed before or after the point: "5." and ".5" are numbers, "+" and
    // "." are not.
    bool digits = false;
    // The cast keeps bytes above 127 from reaching isdigit as negative values, for which its
    // behaviour is undefined.
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p, digits = true;
    if (*p == '.')
    {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p, digits = true;
    }
    if (!digits)
        return nullptr;
    if (*p == 'e' || *p == 'E')
    {
        // The e belongs to the number only when digits follow. "1e3" is 1000, while "2em" stops
        // after the 2 and leaves "em" to be read as a unit.
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (std::isdigit(static_cast<unsigned char>(*e)))
        {
            while (std::isdigit(static_cast<unsigned char>(*e)))
                ++e;
            p = e;
        }
    }
    // strtod gets only the characters accepted above, so forms it knows but SVG does not, such as
    // hexadecimal, cannot slip in. A value too large comes back infinite, which is why callers
    // test with isfinite.
    std::string token(start, p);
    value = std::strtod(token.c_str(), nullptr);
    return p;
}

std::string SvgTrim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSvgSpace(text[begin]))
        ++begin;
    while (end > begin && IsSvgSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string SvgLower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The colour is 0xRRGGBB without alpha; ResolvePaint adds the alpha later.
struct SvgNamedColour
{
    const char* name;
    uint32_t rgb;
};

// The colour keywords of SVG, in alphabetical order for the search.
constexpr SvgNamedColour kSvgNamedColours[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F},
    {"grey", 0x808080}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
    {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000},
    {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F},
    {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
    {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};

// Gives 0 to 15 in either case, 'f' and 'F' both 15, or -1 for any other character.
int SvgHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// ---- Path building ------------------------------------------------------------------

// Builds sub-paths of cubics from path commands.
class SvgPathBuilder
{
public:
    // The list is held by reference and must outlive the builder. Sub-paths reach it only through
    // Finish, so one still open when the builder goes away is lost.
    explicit SvgPathBuilder(std::vector<SvgPath>& out) : m_out(out) {}

    // Whatever was being drawn is stored first, as an open sub-path. A move that follows another
    // move leaves nothing behind, because Finish drops a lone start point.
    void MoveTo(float x, float y)
    {
        Finish(false);
        m_current.points = {x, y};
        m_startX = m_x = x;
        m_startY = m_y = y;
    }
    // Lines are stored as cubics too, so the flattener has one kind of segment to handle. The
    // controls sit at the thirds: from 0 to 9 they are 3 and 6.
    void LineTo(float x, float y)
    {
        const float dx = x - m_x;
        const float dy = y - m_y;
        CubicTo(m_x + dx / 3.0f, m_y + dy / 3.0f, x - dx / 3.0f, y - dy / 3.0f, x, y);
    }
    void CubicTo(float x1, float y1, float x2, float y2, float x, float y)
    {
        // Must come before the insert, or the chain would lack its start point and every later
        // group of six floats would be read out of step.
        EnsureStarted();
        m_current.points.insert(m_current.points.end(), {x1, y1, x2, y2, x, y});
        m_x = x;
        m_y = y;
    }
    // The same curve raised to a cubic, each control two thirds of the way from its end to the
    // quadratic control. From 0 through 3 to 6 the controls are 2 and 4.
    void QuadTo(float qx, float qy, float x, float y)
    {
        CubicTo(m_x + 2.0f / 3.0f * (qx - m_x), m_y + 2.0f / 3.0f * (qy - m_y), x + 2.0f / 3.0f * (qx - x),
                y + 2.0f / 3.0f * (qy - y), x, y);
    }
    void ArcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y);
    // Closes the current sub-path with a line back to its start.
    void Close()
    {
        // The line back is added even if the pen is already at the start; the flattener merges
        // such a segment away.
        if (m_current.points.size() >= 2)
        {
            LineTo(m_startX, m_startY);
            Finish(true);
        }
        // The pen returns to the start, so a relative command after the close measures from there.
        m_x = m_startX;
        m_y = m_startY;
    }
    // Eight floats are a start point and one whole segment, the least that draws anything. Shorter
    // chains are dropped.
    void Finish(bool closed)
    {
        if (m_current.points.size() >= 8)
        {
            m_current.closed = closed;
            m_out.push_back(std::move(m_current));
        }
        // A moved-from path has no promised content, and EnsureStarted relies on the points being
        // empty.
        m_current = SvgPath();
    }
    float X() const { return m_x; }
    float Y() const { return m_y; }

private:
    // A drawing command without a move starts where the pen is.
    void EnsureStarted()
    {
        if (m_current.points.empty())
        {
            m_current.points = {m_x, m_y};
            // The start moves as well, so a later Close returns to this point and not to that of
            // the sub-path before.
            m_startX = m_x;
            m_startY = m_y;
        }
    }

    std::vector<SvgPath>& m_out;
    SvgPath m_current;
    float m_x = 0.0f, m_y = 0.0f, m_startX = 0.0f, m_startY = 0.0f;
};

// The endpoint arc turned into its centre form and drawn as cubics of at
// most a quarter turn each. A zero radius makes it a line.
void SvgPathBuilder::ArcTo(float rxIn, float ryIn, float rotation, bool largeArc, bool sweep, float x, float y)
{
    const double x1 = m_x;
    const double y1 = m_y;
    // An arc that ends where it starts draws nothing, whatever its radii and flags.
    if (x1 == x && y1 == y)
        return;
    // The sign of a radius carries no meaning and is dropped.
    double rx = std::fabs(rxIn);
    double ry = std::fabs(ryIn);
    if (rx < 1e-6 || ry < 1e-6)
    {
        LineTo(x, y);
        return;
    }
    const double phi = rotation * kSvgPi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // Half the vector between the end points, turned into the ellipse's own axes. With the origin
    // midway between them, the start is (x1p, y1p) and the end is its negative, which the later
    // steps rely on.
    const double dx2 = (x1 - x) / 2.0;
    const double dy2 = (y1 - y) / 2.0;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Above 1 the ellipse is too small to reach both points, and it is enlarged just enough. Radii
    // of 1 for points 4 apart give x1p = 2 and lambda = 4, so both radii double to 2.
    if (lambda > 1.0)
    {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After that enlargement num should be zero, and rounding can leave it slightly negative; the
    // max keeps the root real.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses of this size pass through both points. The sign picks a centre: one side when
    // the flags agree, the other when they differ.
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y) / 2.0;
    // The start and end seen from the centre and divided by the radii, which puts them on a unit
    // circle where plain angles can be measured.
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double sweepAngle = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 answers with the shorter way round, while the sweep flag fixes the sign. With sweep
    // set, -90 degrees becomes 270; without it, 90 becomes -270.
    if (!sweep && sweepAngle > 0.0)
        sweepAngle -= 2.0 * kSvgPi;
    else if (sweep && sweepAngle < 0.0)
        sweepAngle += 2.0 * kSvgPi;
    // A half turn gives 2 cubics and 200 degrees gives 3. The small subtraction keeps an exact
    // quarter turn, rounded slightly up, from costing a second cubic.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweepAngle) / (kSvgPi / 2.0) - 1e-6)));
    const double delta = sweepAngle / segments;
    // Length of the control arms on the unit circle. For a quarter turn it is about 0.5523, the
    // same figure as kSvgKappa; a negative delta makes it negative, so the arms follow the
    // direction of travel.
    const double t = 4.0 / 3.0 * std::tan(delta / 4.0);
    // From the unit circle back to the page: scaled by the radii, rotated, then moved to the
    // centre.
    auto map = [&](double px, double py, float& ox, float& oy) {
        ox = static_cast<float>(cx + cosPhi * rx * px - sinPhi * ry * py);
        oy = static_cast<float>(cy + sinPhi * rx * px + cosPhi * ry * py);
    };
    for (int i = 0; i < segments; ++i)
    {
        const double a0 = theta1 + i * delta;
        const double a1 = a0 + delta;
        float c1x, c1y, c2x, c2y, ex, ey;
        map(std::cos(a0) - t * std::sin(a0), std::sin(a0) + t * std::cos(a0), c1x, c1y);
        map(std::cos(a1) + t * std::sin(a1), std::sin(a1) - t * std::cos(a1), c2x, c2y);
        // The last cubic ends on the given point itself, not a computed one, so rounding leaves no
        // gap before the next command.
        if (i + 1 == segments)
            ex = x, ey = y;
        else
            map(std::cos(a1), std::sin(a1), ex, ey);
        CubicTo(c1x, c1y, c2x, c2y, ex, ey);
    }
}

// Numbers one repetition of the command takes. Z is not listed and gives 0, but ParseSvgPathData
// handles it before asking.
int SvgArgumentCount(char command)
{
    switch (std::tolower(static_cast<unsigned char>(command)))
    {
    case 'm':
    case 'l':
    case 't':
        return 2;
    case 'h':
    case 'v':
        return 1;
    case 'c':
        return 6;
    case 's':
    case 'q':
        return 4;
    case 'a':
        return 7;
    default:
        return 0;
    }
}

bool IsSvgCommand(char c)
{
    // strchr also finds the closing zero of its string, so a zero character has to be ruled out
    // separately.
    return std::strchr("MmLlHhVvCcSsQqTtAaZz", c) != nullptr && c != 0;
}

// ---- The document walk -------------------------------------------------------------------

struct SvgStyle
{
    // From the element's own coordinates to pixels, with the transforms of all its ancestors
    // included.
    Affine transform;
    // The defaults are those of SVG: an opaque black fill and no stroke.
    bool fillNone = false;
    uint32_t fillRgb = 0;
    // Id of a gradient without its '#'. When it is not empty it takes the place of fillRgb; the
    // stroke pair works the same way.
    std::string fillUrl;
    bool strokeNone = true;
    uint32_t strokeRgb = 0;
    std::string strokeUrl;
    float fillOpacity = 1.0f;
    float strokeOpacity = 1.0f;
    // The product down the tree, unlike the fill and stroke opacities, where an element's value
    // replaces the inherited one.
    float opacity = 1.0f;
    float strokeWidth = 1.0f;
    // Two flags because they inherit differently: a child may turn visible on again, but
    // displayed, once false, stays false below.
    bool visible = true;
    bool displayed = true;
};

// What is kept of a gradient: one stop. A gradient without stops paints opaque black.
struct SvgGradientStop
{
    uint32_t rgb = 0;
    float opacity = 1.0f;
};

// clamp would pass not-a-number through, so values that are not finite become 1, fully opaque.
float SvgClamp01(float v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
}

// Serves one document. Trouble found anywhere below sets m_failed, which is never cleared, and
// Walk turns it into Malformed at the end; a method that sees it may simply return.
class SvgDocumentWalker
{
public:
    explicit SvgDocumentWalker(SvgImage& image) : m_image(image) {}

    SvgParseResult Walk(const Core::XmlNode& root);

private:
    bool CollectGradients(const Core::XmlNode& node, int depth);
    void WalkChildren(const Core::XmlNode& node, const SvgStyle& style);
    void WalkElement(const Core::XmlNode& node, const SvgStyle& inherited);
    void ApplyAttribute(const std::string& name, const std::string& value, SvgStyle& style);
    void ApplyStyleText(const std::string& text, SvgStyle& style);
    void AddShape(const SvgStyle& style, std::vector<SvgPath> paths);
    float Length(const Core::XmlNode& node, const char* name, float percentOf, float fallback = 0.0f);
    SvgPaint ResolvePaint(bool none, uint32_t rgb, const std::string& url, float opacity) const;

    SvgImage& m_image;
    // By id, filled before any shape is built, so a shape may use a gradient defined later in the
    // file.
    std::map<std::string, SvgGradientStop> m_gradients;
    // Runs over the whole document, so many small paths meet the same limit as one large one.
    size_t m_commands = 0;
    bool m_failed = false;
    // What 100% means for lengths inside the root, in view box units when there is a view box.
    float m_viewWidth = 0.0f;
    float m_viewHeight = 0.0f;
};

// A missing attribute or one without a number gives the fallback, since ParseSvgLength leaves its
// result alone when it fails. A number that is not finite fails the whole document.
float SvgDocumentWalker::Length(const Core::XmlNode& node, const char* name, float percentOf, float fallback)
{
    const Core::XmlAttribute* attribute = node.FindAttribute(name);
    float value = fallback;
    if (attribute && ParseSvgLength(attribute->GetValue().c_str(), percentOf, value) && !std::isfinite(value))
        m_failed = true;
    return std::isfinite(value) ? value : fallback;
}

SvgPaint SvgDocumentWalker::ResolvePaint(bool none, uint32_t rgb, const std::string& url, float opacity) const
{
    // A fresh paint has none set, so the early returns below mean that nothing is painted.
    SvgPaint paint;
    if (none)
        return paint;
    if (!url.empty())
    {
        // A gradient paints in its first stop's colour; an unknown one paints nothing.
        const auto found = m_gradients.find(url);
        if (found == m_gradients.end())
            return paint;
        rgb = found->second.rgb;
        opacity *= found->second.opacity;
    }
    paint.none = false;
    // An opacity of 0.5 gives 127.5, rounded to 128. With a gradient stop of 0.5 on top, 0.25
    // gives 64.
    const auto alpha = static_cast<uint32_t>(std::lround(SvgClamp01(opacity) * 255.0f));
    paint.argb = (alpha << 24) | (rgb & 0xFFFFFF);
    return paint;
}

// Visits every element, also those inside "defs", which the drawing walk passes over.
bool SvgDocumentWalker::CollectGradients(const Core::XmlNode& node, int depth)
{
    // Walk counts the root as 1, so 256 levels pass and the next is refused. WalkElement descends
    // through the same tree without a test of its own and relies on this one having run first.
    if (depth > kMaxElementDepth)
        return false;
    const std::string& name = node.GetName();
    if (name == "linearGradient" || name == "radialGradient")
    {
        const Core::XmlAttribute* id = node.FindAttribute("id");
        if (id)
        {
            SvgGradientStop stop;
            for (int i = 0; i < node.GetNumChildren(); ++i)
            {
                const Core::XmlNode* child = node.GetChild(i);
                if (!child || child->GetName() != "stop")
                    continue;
                for (int a = 0; a < child->GetNumAttributes(); ++a)
                {
                    const Core::XmlAttribute* attribute = child->GetAttribute(a);
                    std::string key = attribute->GetName();
                    std::string value = SvgTrim(attribute->GetValue());
                    if (key == "style")
                    {
                        // Splits "stop-color:red;stop-opacity:0.5" at the semicolons and then at
                        // the first colon. An item without a colon is ignored, and the last item
                        // needs no semicolon.
                        size_t start = 0;
                        while (start < value.size())
                        {
                            size_t end = value.find(';', start);
                            if (end == std::string::npos)
                                end = value.size();
                            const std::string item = value.substr(start, end - start);
                            const size_t colon = item.find(':');
                            if (colon != std::string::npos)
                            {
                                const std::string k = SvgTrim(item.substr(0, colon));
                                const std::string v = SvgTrim(item.substr(colon + 1));
                                if (k == "stop-color")
                                    ParseSvgColour(v.c_str(), stop.rgb);
                                else if (k == "stop-opacity")
                                    stop.opacity = SvgClamp01(static_cast<float>(std::atof(v.c_str())));
                            }
                            start = end + 1;
                        }
                    }
                    else if (key == "stop-color")
                        ParseSvgColour(value.c_str(), stop.rgb);
                    else if (key == "stop-opacity")
                        stop.opacity = SvgClamp01(static_cast<float>(std::atof(value.c_str())));
                }
                // One stop is enough, because a gradient is painted in a single colour.
                break;
            }
            // emplace keeps an existing entry, so of two gradients with the same id the first in
            // the document counts.
            m_gradients.emplace(id->GetValue(), stop);
        }
    }
    for (int i = 0; i < node.GetNumChildren(); ++i)
    {
        const Core::XmlNode* child = node.GetChild(i);
        if (child && !CollectGradients(*child, depth + 1))
            return false;
    }
    return true;
}

// Serves XML attributes and style items alike. Names it does not know are ignored, so callers can
// pass everything they find.
void SvgDocumentWalker::ApplyAttribute(const std::string& name, const std::string& rawValue, SvgStyle& style)
{
    const std::string value = SvgTrim(rawValue);
    // Shared by fill and stroke. A readable colour or "none" also clears the url, which would
    // otherwise still win in ResolvePaint. The style began as a copy of the parent's, so for
    // "inherit", and for a colour that cannot be read, leaving it alone keeps the value already
    // there.
    auto paint = [&](bool& none, uint32_t& rgb, std::string& url) {
        if (value == "none" || value == "transparent")
        {
            none = true;
            url.clear();
        }
        else if (value.compare(0, 4, "url(") == 0)
        {
            const size_t hash = value.find('#');
            const size_t close = value.find(')');
            // "url(#sky)" gives "sky". Without a '#' followed by a ')' there is no id, and the
            // paint becomes none.
            url = hash != std::string::npos && close != std::string::npos && close > hash
                      ? SvgTrim(value.substr(hash + 1, close - hash - 1))
                      : std::string();
            none = url.empty();
        }
        else if (value == "inherit" || value == "currentColor")
            return;
        else if (ParseSvgColour(value.c_str(), rgb))
        {
            none = false;
            url.clear();
        }
    };
    // Reads a leading number and ignores what follows; text without one leaves the target alone.
    // The test is made on the float, as 1e99 fits a double but not a float.
    auto number = [&](float& target) {
        double v = 0.0;
        if (ScanSvgNumber(SkipSvgSeparators(value.c_str()), v))
        {
            if (!std::isfinite(static_cast<float>(v)))
                m_failed = true;
            else
                target = static_cast<float>(v);
        }
    };
    if (name == "fill")
        paint(style.fillNone, style.fillRgb, style.fillUrl);
    else if (name == "stroke")
        paint(style.strokeNone, style.strokeRgb, style.strokeUrl);
    else if (name == "fill-opacity")
        number(style.fillOpacity), style.fillOpacity = SvgClamp01(style.fillOpacity);
    else if (name == "stroke-opacity")
        number(style.strokeOpacity), style.strokeOpacity = SvgClamp01(style.strokeOpacity);
    else if (name == "opacity")
    {
        // Starts at 1, so unreadable text leaves the inherited product alone. A group at 0.5
        // holding a child at 0.5 gives 0.25.
        float own = 1.0f;
        number(own);
        style.opacity *= SvgClamp01(own);
    }
    else if (name == "stroke-width")
    {
        float width = style.strokeWidth;
        // A percentage here belongs to neither axis, so SVG measures it against this mean: a 30 by
        // 40 view gives about 35.4, and 10% is about 3.5.
        const float diagonal = std::sqrt((m_viewWidth * m_viewWidth + m_viewHeight * m_viewHeight) / 2.0f);
        if (ParseSvgLength(value.c_str(), diagonal, width))
        {
            if (!std::isfinite(width))
                m_failed = true;
            else
                style.strokeWidth = std::max(0.0f, width);
        }
    }
    else if (name == "display")
        style.displayed = style.displayed && value != "none"; // once out of display, the whole subtree is
    else if (name == "visibility")
        style.visible = !(value == "hidden" || value == "collapse");
    else if (name == "style")
        ApplyStyleText(value, style);
    else if (name == "transform")
    {
        // The element's own transform is applied to a point first and the inherited one after it,
        // which is the order After builds.
        Affine local;
        if (ParseSvgTransform(value.c_str(), local))
        {
            if (!std::isfinite(local.a) || !std::isfinite(local.b) || !std::isfinite(local.c) ||
                !std::isfinite(local.d) || !std::isfinite(local.e) || !std::isfinite(local.f))
                m_failed = true;
            else
                style.transform = style.transform.After(local);
        }
    }
}

// Later items overwrite earlier ones. Skipping a "style" key also keeps ApplyAttribute and this
// method from calling each other without end.
void SvgDocumentWalker::ApplyStyleText(const std::string& text, SvgStyle& style)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos)
        {
            const std::string key = SvgTrim(item.substr(0, colon));
            // A transform inside a style would apply twice; it is not a style.
            if (key != "style" && key != "transform")
                ApplyAttribute(key, item.substr(colon + 1), style);
        }
        start = end + 1;
    }
}

// An element that produced no path adds no shape and so takes no place in the image's list.
void SvgDocumentWalker::AddShape(const SvgStyle& style, std::vector<SvgPath> paths)
{
    if (paths.empty())
        return;
    const Affine& t = style.transform;
    for (SvgPath& path : paths)
        for (size_t i = 0; i + 1 < path.points.size(); i += 2)
        {
            float x, y;
            // Points become pixels here, before any flattening, so a fixed flattening tolerance
            // means the same on screen at every scale.
            t.Apply(path.points[i], path.points[i + 1], x, y);
            if (!std::isfinite(x) || !std::isfinite(y))
                m_failed = true;
            path.points[i] = x;
            path.points[i + 1] = y;
        }
    SvgShape& shape = m_image.shapes.emplace_back();
    // Resolved here and not while attributes are read, because only now is the style complete,
    // with opacity and url both known.
    shape.fill = ResolvePaint(style.fillNone, style.fillRgb, style.fillUrl, style.fillOpacity);
    shape.stroke = ResolvePaint(style.strokeNone, style.strokeRgb, style.strokeUrl, style.strokeOpacity);
    shape.opacity = style.opacity;
    // The mean length of the two transformed axes, as a stroke has just one width. Scaling by 2
    // and 4 gives 3; a pure rotation gives 1 and leaves the width alone.
    const float scale = (std::sqrt(t.a * t.a + t.b * t.b) + std::sqrt(t.c * t.c + t.d * t.d)) * 0.5f;
    shape.strokeWidth = style.strokeWidth * scale;
    if (!std::isfinite(shape.strokeWidth))
        m_failed = true;
    // A hidden shape is still stored, with the flag cleared, so that it keeps its place in the
    // order.
    shape.visible = style.visible && style.displayed;
    shape.paths = std::move(paths);
}

void SvgDocumentWalker::WalkChildren(const Core::XmlNode& node, const SvgStyle& style)
{
    // The failure flag is tested before each child, so the walk unwinds quickly once something is
    // wrong.
    for (int i = 0; i < node.GetNumChildren() && !m_failed; ++i)
        if (const Core::XmlNode* child = node.GetChild(i))
            WalkElement(*child, style);
}

void SvgDocumentWalker::WalkElement(const Core::XmlNode& node, const SvgStyle& inherited)
{
    const std::string& name = node.GetName();
    // Definitions and text draw nothing by themselves.
    static const char* const kSvgSilentElements[] = {
        "defs", "linearGradient", "radialGradient", "title", "desc", "metadata", "style", "text", "clipPath",
        "mask", "symbol", "pattern", "marker", "filter", "script", "image", "use", "foreignObject"};
    // The whole subtree is skipped, so a shape inside "defs" or "clipPath" is not drawn where it
    // stands.
    for (const char* silent : kSvgSilentElements)
        if (name == silent)
            return;

    // A copy for this element and its children; what they change does not reach its siblings.
    SvgStyle style = inherited;
    // A hidden group may hold a visible child; a group out of display never shows one.
    style.visible = inherited.visible;
    for (int i = 0; i < node.GetNumAttributes(); ++i)
    {
        const Core::XmlAttribute* attribute = node.GetAttribute(i);
        if (attribute->GetName() != "style")
            ApplyAttribute(attribute->GetName(), attribute->GetValue(), style);
    }
    // The style attribute wins over presentation attributes.
    if (const Core::XmlAttribute* styleText = node.FindAttribute("style"))
        ApplyStyleText(styleText->GetValue(), style);
    if (m_failed)
        return;

    const float w = m_viewWidth;
    const float h = m_viewHeight;
    const float diagonal = std::sqrt((w * w + h * h) / 2.0f);
    std::vector<SvgPath> paths;
    SvgPathBuilder builder(paths);
    if (name == "g" || name == "a" || name == "switch" || name == "svg")
    {
        // Containers hand their style down and add no shape themselves.
        WalkChildren(node, style);
        return;
    }
    if (name == "path")
    {
        if (const Core::XmlAttribute* d = node.FindAttribute("d"))
        {
            // The shared count goes in by reference, so the limit covers all path data together.
            const PathDataResult result = ParseSvgPathData(d->GetValue().c_str(), paths, m_commands);
            if (result != PathDataResult::Parsed)
            {
                m_failed = true;
                return;
            }
        }
    }
    else if (name == "rect")
    {
        // Horizontal percentages measure against the view's width and vertical ones against its
        // height.
        const float x = Length(node, "x", w);
        const float y = Length(node, "y", h);
        const float width = Length(node, "width", w);
        const float height = Length(node, "height", h);
        // -1 marks a radius that was not given. One given radius serves for both, so rx = 5 alone
        // makes ry 5; with neither, both are limited to 0 and the corners are square.
        float rx = Length(node, "rx", w, -1.0f);
        float ry = Length(node, "ry", h, -1.0f);
        if (rx < 0.0f && ry >= 0.0f)
            rx = ry;
        if (ry < 0.0f && rx >= 0.0f)
            ry = rx;
        rx = std::clamp(rx, 0.0f, width / 2.0f);
        ry = std::clamp(ry, 0.0f, height / 2.0f);
        if (width > 0.0f && height > 0.0f)
        {
            // With hardly any radius the corner curves would be specks, so a plain four-sided
            // outline is made.
            if (rx < 0.00001f || ry < 0.0001f)
            {
                builder.MoveTo(x, y);
                builder.LineTo(x + width, y);
                builder.LineTo(x + width, y + height);
                builder.LineTo(x, y + height);
            }
            else
            {
                // Distance of a curve's control from the corner, not from the centre: about 4.48
                // for a radius of 10.
                const float kx = rx * (1.0f - kSvgKappa);
                const float ky = ry * (1.0f - kSvgKappa);
                // Starts right of the top left corner and runs along the top, then down the right
                // side. The last curve ends where this began, so Close adds a line of no length.
                builder.MoveTo(x + rx, y);
                builder.LineTo(x + width - rx, y);
                builder.CubicTo(x + width - kx, y, x + width, y + ky, x + width, y + ry);
                builder.LineTo(x + width, y + height - ry);
                builder.CubicTo(x + width, y + height - ky, x + width - kx, y + height, x + width - rx, y + height);
                builder.LineTo(x + rx, y + height);
                builder.CubicTo(x + kx, y + height, x, y + height - ky, x, y + height - ry);
                builder.LineTo(x, y + ry);
                builder.CubicTo(x, y + ky, x + kx, y, x + rx, y);
            }
            builder.Close();
        }
    }
    else if (name == "circle" || name == "ellipse")
    {
        const float cx = Length(node, "cx", w);
        const float cy = Length(node, "cy", h);
        float rx, ry;
        // A circle's radius belongs to neither axis, so its percentage uses the same mean as a
        // stroke width.
        if (name == "circle")
            rx = ry = Length(node, "r", diagonal);
        else
        {
            rx = Length(node, "rx", w);
            ry = Length(node, "ry", h);
        }
        // A zero, negative or missing radius draws nothing.
        if (rx > 0.0f && ry > 0.0f)
        {
            const float kx = rx * kSvgKappa;
            const float ky = ry * kSvgKappa;
            // Four quarter curves from the rightmost point through the bottom, left and top, y
            // growing downwards.
            builder.MoveTo(cx + rx, cy);
            builder.CubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
            builder.CubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
            builder.CubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
            builder.CubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
            builder.Close();
        }
    }
    else if (name == "line")
    {
        builder.MoveTo(Length(node, "x1", w), Length(node, "y1", h));
        builder.LineTo(Length(node, "x2", w), Length(node, "y2", h));
        // The sub-path reaches the list only through Finish; without it the element would give no
        // shape.
        builder.Finish(false);
    }
    else if (name == "polyline" || name == "polygon")
    {
        if (const Core::XmlAttribute* pointsText = node.FindAttribute("points"))
        {
            const char* p = pointsText->GetValue().c_str();
            double values[2];
            int count = 0;
            int pairs = 0;
            // Ends at the end of the text or at the first thing that is not a number. The pairs
            // read so far stand, and a last x without a y is dropped.
            while (*(p = SkipSvgSeparators(p)))
            {
                const char* next = ScanSvgNumber(p, values[count]);
                if (!next)
                    break;
                p = next;
                if (!std::isfinite(static_cast<float>(values[count])))
                {
                    m_failed = true;
                    return;
                }
                if (++count == 2)
                {
                    // Points count against the same limit as path commands, so long point lists
                    // are bounded too.
                    if (++m_commands > kMaxPathCommands)
                    {
                        m_failed = true;
                        return;
                    }
                    const auto x = static_cast<float>(values[0]);
                    const auto y = static_cast<float>(values[1]);
                    // The first pair places the pen and the others draw from it.
                    if (pairs++ == 0)
                        builder.MoveTo(x, y);
                    else
                        builder.LineTo(x, y);
                    count = 0;
                }
            }
            // Close does nothing when no pair was read, so an empty polygon adds no path.
            if (name == "polygon")
                builder.Close();
            else
                builder.Finish(false);
        }
    }
    else
        return;
    // An attribute of this very element may have raised the flag through Length, hence the second
    // test.
    if (!m_failed)
        AddShape(style, std::move(paths));
}

// The order matters: gradients before any shape resolves a paint, the view size before any
// percentage is read, and the view box map before the root's own transform joins it.
SvgParseResult SvgDocumentWalker::Walk(const Core::XmlNode& root)
{
    if (!CollectGradients(root, 1))
        return SvgParseResult::Malformed;

    SvgStyle style;
    float viewBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool hasViewBox = false;
    if (const Core::XmlAttribute* attribute = root.FindAttribute("viewBox"))
    {
        const char* p = attribute->GetValue().c_str();
        int count = 0;
        double v = 0.0;
        while (count < 4 && (p = ScanSvgNumber(SkipSvgSeparators(p), v)) != nullptr)
            viewBox[count++] = static_cast<float>(v);
        // A view box counts only with four numbers and a positive size, since the scale divides by
        // that size. Otherwise it is treated as absent.
        hasViewBox = count == 4 && viewBox[2] > 0.0f && viewBox[3] > 0.0f;
        for (float value : viewBox)
            if (!std::isfinite(value))
                return SvgParseResult::Malformed;
    }
    // Without a width the view box's own is used, or 0 when there is none. A percentage is taken
    // of the view box, so 50% of 200 is 100; without a view box, 100% stands for 100 pixels.
    const float width = Length(root, "width", hasViewBox ? viewBox[2] : 100.0f, hasViewBox ? viewBox[2] : 0.0f);
    const float height = Length(root, "height", hasViewBox ? viewBox[3] : 100.0f, hasViewBox ? viewBox[3] : 0.0f);
    m_image.width = width;
    m_image.height = height;
    // Percentages further down are wanted in view box units, because the transform below scales
    // them to pixels afterwards.
    m_viewWidth = hasViewBox ? viewBox[2] : width;
    m_viewHeight = hasViewBox ? viewBox[3] : height;
    if (hasViewBox && width > 0.0f && height > 0.0f)
    {
        // The view box fits the viewport whole, centred (xMidYMid meet).
        const float scale = std::min(width / viewBox[2], height / viewBox[3]);
        // A view box "0 0 100 50" in 200 by 200 pixels gives the smaller of 2 and 4, so the scale
        // is 2; e is 0, and f is (200 - 100) / 2 = 50, leaving equal bands above and below.
        style.transform.a = style.transform.d = scale;
        style.transform.e = -viewBox[0] * scale + (width - viewBox[2] * scale) / 2.0f;
        style.transform.f = -viewBox[1] * scale + (height - viewBox[3] * scale) / 2.0f;
    }
    // As in WalkElement, plain attributes come first so that the style text can override them. A
    // transform on the root joins the view box map and is applied to points before it.
    for (int i = 0; i < root.GetNumAttributes(); ++i)
    {
        const Core::XmlAttribute* attribute = root.GetAttribute(i);
        if (attribute->GetName() != "style")
            ApplyAttribute(attribute->GetName(), attribute->GetValue(), style);
    }
    if (const Core::XmlAttribute* styleText = root.FindAttribute("style"))
        ApplyStyleText(styleText->GetValue(), style);
    WalkChildren(root, style);
    if (m_failed)
    {
        // Shapes added before the trouble was found are dropped, so no half of a picture is drawn.
        m_image.shapes.clear();
        return SvgParseResult::Malformed;
    }
    return SvgParseResult::Parsed;
}

} // namespace

// ---- The pieces -----------------------------------------------------------------------

bool ParseSvgLength(const char* text, float percentOf, float& pixels)
{
    // The result is written only once a number has been found, so a caller may put its default
    // there beforehand. Text after the unit is ignored.
    double value = 0.0;
    const char* p = ScanSvgNumber(SkipSvgSeparators(text), value);
    if (!p)
        return false;
    while (IsSvgSpace(*p))
        ++p;
    // Stays 1 for "px", for no unit and for an unknown one. 12pt gives 16 pixels and 25.4mm gives
    // 96.
    double scale = 1.0;
    if (std::strncmp(p, "pt", 2) == 0)
        scale = 96.0 / 72.0;
    else if (std::strncmp(p, "pc", 2) == 0)
        scale = 96.0 / 6.0;
    else if (std::strncmp(p, "mm", 2) == 0)
        scale = 96.0 / 25.4;
    else if (std::strncmp(p, "cm", 2) == 0)
        scale = 96.0 / 2.54;
    else if (std::strncmp(p, "in", 2) == 0)
        scale = 96.0;
    else if (*p == '%')
        scale = percentOf / 100.0;
    // em and ex at the usual 16 px text.
    else if (std::strncmp(p, "em", 2) == 0)
        scale = 16.0;
    else if (std::strncmp(p, "ex", 2) == 0)
        scale = 8.0;
    // This may overflow to infinity, so callers that store the value test it first.
    pixels = static_cast<float>(value * scale);
    return true;
}

bool ParseSvgTransform(const char* text, Affine& transform)
{
    // Starts from the identity. When the list breaks off at something unreadable, the transforms
    // read before it stand and the answer is still true; false means that not even the first was
    // usable.
    transform = Affine();
    const char* p = text;
    bool any = false;
    while (*(p = SkipSvgSeparators(p)))
    {
        const char* nameStart = p;
        while (std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        const std::string name(nameStart, p);
        while (IsSvgSpace(*p))
            ++p;
        if (name.empty() || *p != '(')
            return any;
        ++p;
        double args[6] = {0, 0, 0, 0, 0, 0};
        int count = 0;
        while (true)
        {
            p = SkipSvgSeparators(p);
            // The end of the text closes an argument list as well, so a missing last bracket is
            // accepted.
            if (*p == ')' || *p == 0)
                break;
            double v = 0.0;
            const char* next = ScanSvgNumber(p, v);
            if (!next)
                return any;
            // Numbers past the sixth are counted but not stored. This keeps the array in bounds
            // and still lets "matrix" see that it got too many.
            if (count < 6)
                args[count] = v;
            ++count;
            p = next;
        }
        if (*p == ')')
            ++p;
        Affine local;
        const double rad = args[0] * kSvgPi / 180.0;
        if (name == "matrix" && count == 6)
            local = {static_cast<float>(args[0]), static_cast<float>(args[1]), static_cast<float>(args[2]),
                     static_cast<float>(args[3]), static_cast<float>(args[4]), static_cast<float>(args[5])};
        else if (name == "translate" && count >= 1)
        {
            local.e = static_cast<float>(args[0]);
            // A lone number moves along x only, whereas a lone scale factor below applies to both
            // axes.
            local.f = static_cast<float>(count > 1 ? args[1] : 0.0);
        }
        else if (name == "scale" && count >= 1)
        {
            local.a = static_cast<float>(args[0]);
            local.d = static_cast<float>(count > 1 ? args[1] : args[0]);
        }
        else if (name == "rotate" && count >= 1)
        {
            const auto c = static_cast<float>(std::cos(rad));
            const auto s = static_cast<float>(std::sin(rad));
            // With y down, a positive angle turns clockwise on screen: 90 degrees takes (1, 0) to
            // (0, 1).
            local = {c, s, -s, c, 0.0f, 0.0f};
            if (count >= 3)
            {
                // About (cx, cy): there, rotated, and back.
                const Affine to{1, 0, 0, 1, static_cast<float>(args[1]), static_cast<float>(args[2])};
                // For "rotate(90 10 0)" the point (10, 0) is moved to the origin, stays there when
                // turned, and returns to (10, 0).
                const Affine back{1, 0, 0, 1, static_cast<float>(-args[1]), static_cast<float>(-args[2])};
                local = to.After(local).After(back);
            }
        }
        else if (name == "skewX" && count >= 1)
            local.c = static_cast<float>(std::tan(rad));
        else if (name == "skewY" && count >= 1)
            local.b = static_cast<float>(std::tan(rad));
        else
            return any;
        // The entry written last acts on a point first: "translate(10) scale(2)" takes x = 1 to 2
        // and then to 12.
        transform = transform.After(local);
        any = true;
    }
    return any;
}

// The result is written only on success, so a caller keeps its earlier colour when the text is no
// colour.
bool ParseSvgColour(const char* text, uint32_t& rgb)
{
    const std::string value = SvgTrim(text);
    if (value.empty())
        return false;
    if (value[0] == '#')
    {
        int digits[6];
        const size_t n = value.size() - 1;
        // Only the three and six digit forms are taken, which also keeps the loop within digits.
        if (n != 3 && n != 6)
            return false;
        for (size_t i = 0; i < n; ++i)
            if ((digits[i] = SvgHexDigit(value[i + 1])) < 0)
                return false;
        // Times 17 doubles a digit: a is 10, and 170 is 0xAA, so "#abc" equals "#aabbcc".
        if (n == 3)
            rgb = static_cast<uint32_t>((digits[0] * 17) << 16 | (digits[1] * 17) << 8 | digits[2] * 17);
        else
            rgb = static_cast<uint32_t>((digits[0] << 4 | digits[1]) << 16 | (digits[2] << 4 | digits[3]) << 8 |
                                        (digits[4] << 4 | digits[5]));
        return true;
    }
    const std::string lower = SvgLower(value);
    if (lower.compare(0, 4, "rgb(") == 0)
    {
        const char* p = lower.c_str() + 4;
        uint32_t channels[3] = {0, 0, 0};
        for (uint32_t& channel : channels)
        {
            double v = 0.0;
            p = ScanSvgNumber(SkipSvgSeparators(p), v);
            if (!p)
                return false;
            if (*p == '%')
            {
                // 50% gives 127.5, rounded below to 128.
                v = v * 255.0 / 100.0;
                ++p;
            }
            // Values outside the range are limited, not refused: 300 becomes 255 and -5 becomes 0.
            // The limit also has to come before the cast to unsigned.
            channel = static_cast<uint32_t>(std::lround(std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0));
        }
        rgb = channels[0] << 16 | channels[1] << 8 | channels[2];
        return true;
    }
    const auto* begin = std::begin(kSvgNamedColours);
    const auto* end = std::end(kSvgNamedColours);
    // A binary search, so a name added to the table must go in at its sorted place or it, and
    // others, may not be found.
    const auto* found = std::lower_bound(begin, end, lower, [](const SvgNamedColour& c, const std::string& name) {
        return std::strcmp(c.name, name.c_str()) < 0;
    });
    // The search gives the first name not before the one asked for, so it has to be compared:
    // "grea" lands on "green".
    if (found == end || lower != found->name)
        return false;
    rgb = found->rgb;
    return true;
}

// Appends to the list it is given. Data that turns unreadable ends quietly and keeps what was
// drawn, while too many commands or a number that is not finite gives an error result.
PathDataResult ParseSvgPathData(const char* text, std::vector<SvgPath>& paths, size_t& commands)
{
    SvgPathBuilder builder(paths);
    const char* p = text;
    char command = 0;
    char previous = 0;
    // The reflected controls of the smooth commands.
    float lastCubicX = 0, lastCubicY = 0, lastQuadX = 0, lastQuadY = 0;
    while (true)
    {
        p = SkipSvgSeparators(p);
        if (*p == 0)
            break;
        // A letter sets the command. Numbers without one repeat the command before, so "L 1 1 2 2"
        // draws two lines.
        if (IsSvgCommand(*p))
        {
            command = *p++;
            if (command == 'Z' || command == 'z')
            {
                // Z takes no numbers and leaves the loop early, so it is counted here, apart from
                // the others.
                if (++commands > kMaxPathCommands)
                    return PathDataResult::TooManyCommands;
                builder.Close();
                previous = command;
                continue;
            }
        }
        else if (command == 0 || command == 'Z' || command == 'z')
            break; // numbers without a command: the data ends here
        const int needed = SvgArgumentCount(command);
        double args[7] = {0, 0, 0, 0, 0, 0, 0};
        bool complete = true;
        for (int i = 0; i < needed; ++i)
        {
            p = SkipSvgSeparators(p);
            const bool flag = (command == 'a' || command == 'A') && (i == 3 || i == 4);
            if (flag)
            {
                // Arc flags are single digits and may touch what follows.
                if (*p != '0' && *p != '1')
                {
                    complete = false;
                    break;
                }
                // In "a5 5 0 0110 10" the flags are 0 and 1 and the end point is 10, 10; a number
                // scan would have taken "0110" whole.
                args[i] = *p++ - '0';
                continue;
            }
            const char* next = ScanSvgNumber(p, args[i]);
            if (!next)
            {
                complete = false;
                break;
            }
            // A readable number too large for a float is an error, unlike a missing one, which
            // only ends the data.
            if (!std::isfinite(static_cast<float>(args[i])))
                return PathDataResult::NotFinite;
            p = next;
        }
        if (!complete)
            break; // a broken command ends the data; what came before stands
        if (++commands > kMaxPathCommands)
            return PathDataResult::TooManyCommands;
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        // Relative coordinates start at the pen as it stood before the command, and all points of
        // one command share that origin.
        const float ox = relative ? builder.X() : 0.0f;
        const float oy = relative ? builder.Y() : 0.0f;
        float a[7];
        for (int i = 0; i < 7; ++i)
            a[i] = static_cast<float>(args[i]);
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(command)));
        const char previousLower = static_cast<char>(std::tolower(static_cast<unsigned char>(previous)));
        // Taken before the builder moves the pen: h and v keep one of the two, and the smooth
        // commands reflect about this point.
        float x = builder.X();
        float y = builder.Y();
        switch (lower)
        {
        case 'm':
            builder.MoveTo(ox + a[0], oy + a[1]);
            // Pairs after a move are lines.
            command = relative ? 'l' : 'L';
            break;
        case 'l':
            builder.LineTo(ox + a[0], oy + a[1]);
            break;
        case 'h':
            builder.LineTo(ox + a[0], y);
            break;
        case 'v':
            builder.LineTo(x, oy + a[0]);
            break;
        case 'c':
            builder.CubicTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
            lastCubicX = ox + a[2];
            lastCubicY = oy + a[3];
            break;
        case 's':
        {
            const bool smooth = previousLower == 'c' || previousLower == 's';
            // The control mirrored about the pen: with the pen at 10 and the last control at 8 it
            // is 12. After anything but C or S there is nothing to mirror, and the pen itself
            // serves as the control.
            const float c1x = smooth ? 2 * x - lastCubicX : x;
            const float c1y = smooth ? 2 * y - lastCubicY : y;
            builder.CubicTo(c1x, c1y, ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
            lastCubicX = ox + a[0];
            lastCubicY = oy + a[1];
            break;
        }
        case 'q':
            builder.QuadTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
            lastQuadX = ox + a[0];
            lastQuadY = oy + a[1];
            break;
        case 't':
        {
            // Only Q and T count here; a cubic before it leaves no quadratic control to mirror.
            const bool smooth = previousLower == 'q' || previousLower == 't';
            const float qx = smooth ? 2 * x - lastQuadX : x;
            const float qy = smooth ? 2 * y - lastQuadY : y;
            builder.QuadTo(qx, qy, ox + a[0], oy + a[1]);
            // The mirrored control is remembered, so each T in a row mirrors the one before it.
            lastQuadX = qx;
            lastQuadY = qy;
            break;
        }
        case 'a':
            // Only the end point is relative; radii, rotation and flags are taken as written.
            builder.ArcTo(a[0], a[1], a[2], a[3] != 0.0f, a[4] != 0.0f, ox + a[5], oy + a[6]);
            break;
        default:
            break;
        }
        // A move has already changed command to a line for the pairs that follow, so it is
        // recorded separately.
        previous = lower == 'm' ? 'm' : command;
        // Finite numbers can still add up to infinity when relative steps pile up, so the pen is
        // tested after every command. The controls are tested later, point by point, in AddShape.
        if (!std::isfinite(builder.X()) || !std::isfinite(builder.Y()))
            return PathDataResult::NotFinite;
    }
    // Stores the last sub-path when no Z closed it, also when broken data ended the loop.
    builder.Finish(false);
    return PathDataResult::Parsed;
}

SvgParseResult ParseSvg(const char* text, size_t size, SvgImage& image)
{
    // Cleared first, so nothing from an earlier parse remains, whatever the outcome.
    image = SvgImage();
    if (size > kMaxSvgFileSize)
        return SvgParseResult::Malformed;
    Core::XmlDocument document;
    if (!document.LoadFromMemory(text, Core::kXmlEncodingLegacy))
        // Broken XML that says it is SVG is a broken SVG file; other text is just not one.
        return std::strstr(text, "<svg") ? SvgParseResult::Malformed : SvgParseResult::NotSvg;
    if (document.GetNumChildren() == 0)
        return SvgParseResult::NotSvg;
    const Core::XmlNode* root = document.GetChild(0);
    // Only the first top-level node is looked at, and the name must match exactly, in lower case.
    if (!root || root->GetName() != "svg")
        return SvgParseResult::NotSvg;
    SvgDocumentWalker walker(image);
    const SvgParseResult result = walker.Walk(*root);
    // Anything but Parsed leaves an empty image, without even the width and height Walk had
    // already set.
    if (result != SvgParseResult::Parsed)
        image = SvgImage();
    return result;
}

} // namespace Halvenmark::HalvenmarkResource::SVG
