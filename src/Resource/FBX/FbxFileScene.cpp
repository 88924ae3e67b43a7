/*
 * Turns a parsed FBX record tree into a scene of nodes, meshes, materials, cameras, poses and
 * animation curves. The constructor first creates objects from "Objects" under their file ids,
 * then links them through "Connections", and then runs the Read passes, which look ids up in the
 * maps it built. Materials and cameras keep references into the records and read properties on
 * demand, so the document must outlive the scene. Transforms use row vectors: a local matrix times
 * its parent's global one. The current take is one index in the scene that nodes and cameras read
 * through a pointer, so the scene must keep its address.
 */
#include "Resource/FBX/FbxFileScene.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <tuple>

namespace Halvenmark::HalvenmarkFBX {

namespace {

constexpr int32_t kMaxNodeDepth = 1000;
// Sampled matrices per take over all nodes (256 MB).
constexpr int64_t kMaxTakeSamples = 4000000;

// Object names are stored as "name\0\1Class" in binary files and as
// "Class::name" in ASCII ones.
std::string ObjectName(const FbxRecord& record)
{
    // An object record lists its id, its name and its class, in that order, so a record with fewer
    // than two properties has no name.
    if (record.m_properties.size() < 2)
        return std::string();
    const std::string& text = record.m_properties[1].m_text;
    // The NUL form is tested first, so a binary name that itself holds "::" is kept whole.
    // "Cube\0\1Model" gives "Cube"; in "Model::Cube" the separator is at 5 and the name starts at
    // 7. Text with neither mark is returned unchanged.
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        return text.substr(0, end);
    const size_t separator = text.find("::");
    return separator == std::string::npos ? text : text.substr(separator + 2);
}

// A record without properties gets id 0, which is also the id the constructor files the root node
// under.
int64_t ObjectId(const FbxRecord& record)
{
    return record.m_properties.empty() ? 0 : record.m_properties[0].AsInteger();
}

std::string ObjectClass(const FbxRecord& record)
{
    return record.m_properties.size() < 3 ? std::string() : record.m_properties[2].m_text;
}

// Scans the "P" records in order and returns the first whose first property is the name. A null
// list is accepted, so that FindProperty can hand over the result of a failed Find directly. A "P"
// record holds name, type, label and flags before its values, so values start at property 4.
const FbxRecord* FindEntry(const FbxRecord* properties, const char* name)
{
    if (!properties)
        return nullptr;
    for (const FbxRecord& entry : properties->m_children)
    {
        if (entry.m_name == "P" && !entry.m_properties.empty() && entry.m_properties[0].m_text == name)
            return &entry;
    }
    return nullptr;
}

// The values of a Properties70 entry of the object, else of the defaults
// (the Properties70 of its type's template); null when neither has one.
const FbxRecord* FindProperty(const FbxRecord& object, const char* name, const FbxRecord* defaults = nullptr)
{
    // The object's own entry wins as soon as it exists, even when it holds too few values:
    // ReadVector and ReadNumber then fail and do not go on to the defaults.
    const FbxRecord* entry = FindEntry(object.Find("Properties70"), name);
    return entry ? entry : FindEntry(defaults, name);
}

// The Properties70 of the Definitions templates, by object type and by
// "type/template" ("Material/FbxSurfaceLambert"): the values an object
// leaves out. A type alone names its first template.
std::map<std::string, const FbxRecord*> ReadTemplates(const FbxDocument& document)
{
    std::map<std::string, const FbxRecord*> templates;
    const FbxRecord* definitions = document.m_root.Find("Definitions");
    if (!definitions)
        return templates;
    for (const FbxRecord& type : definitions->m_children)
    {
        if (type.m_name != "ObjectType" || type.m_properties.empty())
            continue;
        const std::string& typeName = type.m_properties[0].m_text;
        for (const FbxRecord& entry : type.m_children)
        {
            const FbxRecord* properties = entry.m_name == "PropertyTemplate" ? entry.Find("Properties70") : nullptr;
            if (!properties)
                continue;
            // emplace keeps an existing key, which is what makes the bare type name stand for its
            // first template. A "Material" type with an "FbxSurfaceLambert" template adds the keys
            // "Material" and "Material/FbxSurfaceLambert", both pointing at the same record inside
            // the document.
            templates.emplace(typeName, properties);
            if (!entry.m_properties.empty())
                templates.emplace(typeName + "/" + entry.m_properties[0].m_text, properties);
        }
    }
    return templates;
}

// The template named for the object, else (with orFirst) its type's first.
const FbxRecord* TemplateOf(const std::map<std::string, const FbxRecord*>& templates, const std::string& type,
                            const std::string& templateName = std::string(), bool orFirst = true)
{
    // An empty template name goes straight to the fallback. With orFirst false, as for cameras, a
    // missing "NodeAttribute/FbxCamera" gives null, so that another attribute kind's template does
    // not supply camera values.
    auto found = templateName.empty() ? templates.end() : templates.find(type + "/" + templateName);
    if (found == templates.end() && orFirst)
        found = templates.find(type);
    return found == templates.end() ? nullptr : found->second;
}

// A material's template by its shading model: Lambert or Phong.
std::string MaterialTemplateName(const FbxRecord& material)
{
    const FbxRecord* model = material.Find("ShadingModel");
    std::string name = model && !model->m_properties.empty() ? model->m_properties[0].m_text : std::string();
    // Lower case lets "Phong" and "phong" match alike. The parameter is unsigned char because
    // tolower is undefined for negative values other than EOF. A shading model other than these
    // two yields an empty name, for which TemplateOf takes the first material template.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "lambert" ? "FbxSurfaceLambert" : name == "phong" ? "FbxSurfacePhong" : std::string();
}

// Needs seven properties: the four descriptive ones and the values at 4, 5 and 6. On false the
// output is untouched, and callers rely on that by filling it with their fallback beforehand, as
// ReadTexture does with a scaling of 1.
bool ReadVector(const FbxRecord& object, const char* name, double out[3], const FbxRecord* defaults = nullptr)
{
    const FbxRecord* entry = FindProperty(object, name, defaults);
    if (!entry || entry->m_properties.size() < 7)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = entry->m_properties[4 + i].AsNumber();
    return true;
}

// As ReadVector, but with one value at property 4, so five properties are enough. The output keeps
// its previous value on false.
bool ReadNumber(const FbxRecord& object, const char* name, double& out, const FbxRecord* defaults = nullptr)
{
    const FbxRecord* entry = FindProperty(object, name, defaults);
    if (!entry || entry->m_properties.size() < 5)
        return false;
    out = entry->m_properties[4].AsNumber();
    return true;
}

// The rotation about one axis (0 x, 1 y, 2 z), in degrees (row vectors).
FbxAffine AxisRotation(int axis, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    FbxAffine r;
    // The two axes that turn, in cyclic order, so one formula serves all three rotations. For axis
    // 2 they are x and y, and at 90 degrees the row vector (1,0,0) becomes (0,1,0). The entries
    // not written here must already be those of the identity.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i * 4 + i] = c;
    r.m[i * 4 + j] = s;
    r.m[j * 4 + i] = -s;
    r.m[j * 4 + j] = c;
    return r;
}

// The axes of each "RotationOrder" value, first applied first: XYZ, XZY,
// YZX, YXZ, ZXY, ZYX.
constexpr int kRotationOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// Euler angles in degrees applied in the order's sequence. The spherical
// order (6) names how rotations blend between keys; this reader evaluates
// every angle's curve on its own, so the spherical order composes its
// angles as XYZ, as does any value outside the table.
FbxAffine EulerRotation(const double degrees[3], int64_t order = 0)
{
    // The table gives axes and not positions, so each angle is fetched by its axis. Order 3 reads
    // {1, 0, 2} and builds Ry * Rx * Rz; with row vectors the leftmost factor acts first, so y is
    // applied before x and z.
    const int* axes = kRotationOrders[order >= 0 && order < 6 ? order : 0];
    FbxAffine result;
    for (int k = 0; k < 3; ++k)
        result = result * AxisRotation(axes[k], degrees[axes[k]]);
    return result;
}

// The parts of a model's local transform: translation, rotation, scaling
// (the three an animation curve may drive), pre- and post-rotation, then
// the rotation's offset and pivot and the scaling's offset and pivot.
struct TransformParts
{
    // The order of these values is relied on elsewhere: by the initial values of v, by the name
    // table of ReadTransformParts, and by the curves, whose parts 0, 1 and 2 are translation,
    // rotation and scaling. A new part must not shift those three.
    enum Part
    {
        kTranslation,
        kRotation,
        kScaling,
        kPreRotation,
        kPostRotation,
        kRotationOffset,
        kRotationPivot,
        kScalingOffset,
        kScalingPivot,
        kPartCount
    };
    // Scaling starts at 1 and the rest at 0, which together make the identity. Parts that neither
    // the model nor its template names stay at these values.
    double v[kPartCount][3] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0},
                               {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    int64_t rotationOrder = 0;
};

TransformParts ReadTransformParts(const FbxRecord& model, const FbxRecord* defaults)
{
    TransformParts parts;
    // The names run in the order of the Part enum, because the loop uses one index for both the
    // name and the slot.
    const char* names[TransformParts::kPartCount] = {"Lcl Translation", "Lcl Rotation",   "Lcl Scaling",
                                                     "PreRotation",     "PostRotation",   "RotationOffset",
                                                     "RotationPivot",   "ScalingOffset",  "ScalingPivot"};
    for (int i = 0; i < TransformParts::kPartCount; ++i)
        ReadVector(model, names[i], parts.v[i], defaults);
    double order = 0.0;
    if (ReadNumber(model, "RotationOrder", order, defaults))
        parts.rotationOrder = static_cast<int64_t>(order);
    return parts;
}

// With sign -1 this is the inverse move, which brings a pivot to the origin before a scale or
// rotation; the plain move afterwards puts it back.
FbxAffine Translation(const double v[3], double sign = 1.0)
{
    return FbxAffine::Translation(sign * v[0], sign * v[1], sign * v[2]);
}

FbxAffine ComposeTransform(const TransformParts& parts)
{
    using P = TransformParts;
    // Only the diagonal is written, so scale depends on starting as the identity. With scaling 2
    // and a scaling pivot at x = 1, a point at x = 1 stays in place, while x = 3 goes to 2, then
    // 4, then 5.
    const double* s = parts.v[P::kScaling];
    FbxAffine scale;
    scale.m[0] = s[0];
    scale.m[5] = s[1];
    scale.m[10] = s[2];
    // Scale about the scaling pivot and move by its offset; rotate about the
    // rotation pivot (post-rotation undone, the rotation in its order, the
    // pre-rotation, both always XYZ) and move by its offset; translate.
    const FbxAffine scaling = Translation(parts.v[P::kScalingPivot], -1.0) * scale *
                              Translation(parts.v[P::kScalingPivot]) * Translation(parts.v[P::kScalingOffset]);
    // Factors act from left to right. With a rotation of 90 degrees about z and a pre-rotation of
    // -90 about x, the point (1,0,0) first goes to (0,1,0) and then to (0,0,-1); swapping the two
    // factors would give another result. Only the middle rotation follows the model's own order.
    const FbxAffine rotation = Translation(parts.v[P::kRotationPivot], -1.0) *
                               EulerRotation(parts.v[P::kPostRotation]).Inverse() *
                               EulerRotation(parts.v[P::kRotation], parts.rotationOrder) *
                               EulerRotation(parts.v[P::kPreRotation]) * Translation(parts.v[P::kRotationPivot]) *
                               Translation(parts.v[P::kRotationOffset]);
    // Scaling comes first, so it acts along the model's unrotated axes, and the translation is
    // affected by neither scaling nor rotation.
    return scaling * rotation * Translation(parts.v[P::kTranslation]);
}

} // namespace

// One animation curve: keys at times with values, each with the
// interpolation to the next key. A constant key holds its value up to the
// next key, a cubic one runs to it as a Hermite curve on the key's right
// slope and the next key's left slope (per second, weights not used), the
// others run linearly.
struct FbxFileScene::Curve
{
    // These are bits of a key's flags, so they are tested with a mask and other bits may be set
    // beside them. Evaluate tests the constant bit first, so it wins when both are present.
    static constexpr int32_t kConstant = 0x02;
    static constexpr int32_t kCubic = 0x08;

    // Ticks in ascending order, since Evaluate searches them by bisection; ReadAnimation drops a
    // curve whose times are not sorted. The number of values may differ from the number of times,
    // and Evaluate then uses the shorter length.
    std::vector<int64_t> times;
    std::vector<double> values;
    // Per key, taken from the attribute groups through their key counts.
    std::vector<int32_t> flags;
    // Both slopes of a segment are stored with the key that starts it: the slope leaving this key,
    // and the slope with which the curve arrives at the next one. Evaluate therefore needs no
    // attribute of the next key.
    std::vector<double> rightSlopes;
    std::vector<double> nextLeftSlopes;

    // The groups' flags and slope data apply to as many keys as each
    // group's count says; without counts each group is one key, and keys
    // past the groups take the last group.
    void ExpandAttributes(const std::vector<int32_t>& groupFlags, const std::vector<double>& groupData,
                          const std::vector<int32_t>& groupCounts)
    {
        // The lists get one entry for each time, so the times must be filled in before this is
        // called. Without groups the flags stay 0, which Evaluate treats as linear.
        const size_t keys = times.size();
        flags.assign(keys, 0);
        rightSlopes.assign(keys, 0.0);
        nextLeftSlopes.assign(keys, 0.0);
        if (groupFlags.empty())
            return;
        size_t group = 0;
        int64_t left = groupCounts.empty() ? 1 : groupCounts[0];
        for (size_t k = 0; k < keys; ++k)
        {
            // A loop rather than a single step, so that groups with a count of zero are passed
            // over. With counts {2, 3}, keys 0 and 1 take group 0 and keys 2 to 4 take group 1.
            // The last group is never left, so further keys keep taking it while left falls below
            // zero.
            while (left <= 0 && group + 1 < groupFlags.size())
            {
                ++group;
                left = group < groupCounts.size() ? groupCounts[group] : 1;
            }
            flags[k] = groupFlags[group];
            // Each group owns four floats, of which the first two are the slopes. A group whose
            // floats are missing leaves its keys with zero slopes, so a cubic segment starts and
            // ends flat.
            if (group * 4 + 1 < groupData.size())
            {
                rightSlopes[k] = groupData[group * 4];
                nextLeftSlopes[k] = groupData[group * 4 + 1];
            }
            --left;
        }
    }

    // Gives the fallback for a curve without keys, and holds the first or last value outside the
    // keyed range. Between keys, the flags of the key on the left decide the interpolation.
    double Evaluate(FbxTime t, double fallback) const
    {
        const size_t count = std::min(times.size(), values.size());
        if (count == 0)
            return fallback;
        if (t <= times[0])
            return values[0];
        if (t >= times[count - 1])
            return values[count - 1];
        // Finds the first key later than t. The checks above leave t strictly between the first
        // and last times, so next is at least 1 and at most count - 1, and next - 1 is a valid
        // key. Where several keys share the time t, the last of them starts the segment.
        const size_t next = static_cast<size_t>(std::upper_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(count), t) -
                                                times.begin());
        const size_t key = next - 1;
        const int32_t flag = key < flags.size() ? flags[key] : 0;
        if ((flag & kConstant) != 0 || times[next] == times[key])
            return values[key];
        // The position within the segment, from 0 up to but not including 1.
        const double a = static_cast<double>(t - times[key]) / static_cast<double>(times[next] - times[key]);
        if ((flag & kCubic) == 0 || key >= rightSlopes.size())
            return values[key] + (values[next] - values[key]) * a;
        // Slopes are per second while a runs from 0 to 1, so each is multiplied by the segment's
        // length in seconds. From 0 to 10 over one second, slopes of 10 give the straight line, 5
        // at the middle. With zero slopes the value at a = 0.25 is 1.5625, where the line would
        // have 2.5.
        const double span = FbxTimeToSeconds(times[next] - times[key]);
        const double a2 = a * a, a3 = a2 * a;
        return (2 * a3 - 3 * a2 + 1) * values[key] + (a3 - 2 * a2 + a) * span * rightSlopes[key] +
               (-2 * a3 + 3 * a2) * values[next] + (a3 - a2) * span * nextLeftSlopes[key];
    }
};

// The curves that drive one value in one take, one per animation layer in
// the stack's layer order, each with its layer's weight (0..1) and blend.
// The first layer, and every override layer, moves the value below it
// towards its curve by the weight; an additive layer adds its curve times
// the weight, and for scaling multiplies by its curve blended from 1.
struct FbxFileScene::LayeredCurve
{
    struct Layer
    {
        // Points to a curve the scene owns. ReadAnimationLayer leaves it null, and ReadAnimation
        // must set it before the layer is added, because Evaluate follows it without a check.
        const Curve* curve = nullptr;
        int32_t rank = 0;
        double weight = 1.0;
        bool additive = false;
    };
    std::vector<Layer> layers;

    bool Empty() const { return layers.empty(); }

    // Keeps the layers in stack order whatever order the connections name
    // them in; a second curve of the same layer replaces the first.
    void Add(const Layer& layer)
    {
        // The search keeps the list sorted by rank with one entry for each rank. Adding ranks 2, 0
        // and 2 again leaves rank 0 followed by the second of the two rank 2 layers.
        auto at = std::lower_bound(layers.begin(), layers.end(), layer.rank,
                                   [](const Layer& l, int32_t rank) { return l.rank < rank; });
        if (at != layers.end() && at->rank == layer.rank)
            *at = layer;
        else
            layers.insert(at, layer);
    }

    // Each layer works on the result of those below it, so their order matters. From a first curve
    // at 10 with full weight, an override at 20 with weight 0.25 gives 12.5, and an additive 4
    // with weight 0.5 then gives 14.5. For scaling, a value of 2 under an additive curve at 3 with
    // weight 0.5 becomes 2 * (1 + 2 * 0.5) = 4.
    double Evaluate(FbxTime t, double base, bool scaling) const
    {
        double value = base;
        for (const Layer& layer : layers)
        {
            const double c = layer.curve->Evaluate(t, base);
            if (!layer.additive)
                value += (c - value) * layer.weight;
            else if (scaling)
                value *= 1.0 + (c - 1.0) * layer.weight;
            else
                value += c * layer.weight;
        }
        return value;
    }
};

namespace {

// Frame rates of the file's time modes.
double FrameRateOfTimeMode(int64_t mode, double custom)
{
    // Indexed by the time mode. The zeros at 0 and 14 are never returned: mode 14 takes the custom
    // rate, and mode 0 falls through to 24. The result is thus above zero in every case, which
    // GetFrameDuration needs because it divides by it.
    static constexpr double kRates[] = {0, 120, 100, 60, 50, 48, 30, 30, 29.97, 29.97, 25, 24, 1000, 23.976, 0, 96, 72, 59.94};
    if (mode == 14)
        return custom > 0.0 ? custom : 24.0;
    if (mode > 0 && mode < static_cast<int64_t>(sizeof(kRates) / sizeof(kRates[0])))
        return kRates[mode];
    return 24.0;
}

// A missing or unknown mapping gives None, for which LayerValues::Find finds no value for any
// corner. ByEdge is recognised here, but Find answers it in the same way.
FbxMappingMode MappingOf(const FbxRecord& element)
{
    const FbxRecord* mapping = element.Find("MappingInformationType");
    const std::string text = (mapping && !mapping->m_properties.empty()) ? mapping->m_properties[0].m_text : "";
    if (text == "ByPolygonVertex")
        return FbxMappingMode::ByPolygonVertex;
    if (text == "ByControlPoint" || text == "ByVertice" || text == "ByVertex")
        return FbxMappingMode::ByControlPoint;
    if (text == "ByPolygon")
        return FbxMappingMode::ByPolygon;
    if (text == "ByEdge")
        return FbxMappingMode::ByEdge;
    if (text == "AllSame")
        return FbxMappingMode::AllSame;
    return FbxMappingMode::None;
}

// A missing or unknown reference counts as Direct. Index and IndexToDirect stay separate for the
// reader of colours, while LayerValues::Find sends both through the index list.
FbxReferenceMode ReferenceOf(const FbxRecord& element)
{
    const FbxRecord* reference = element.Find("ReferenceInformationType");
    const std::string text = (reference && !reference->m_properties.empty()) ? reference->m_properties[0].m_text : "";
    if (text == "IndexToDirect")
        return FbxReferenceMode::IndexToDirect;
    if (text == "Index")
        return FbxReferenceMode::Index;
    return FbxReferenceMode::Direct;
}

// Returns a pointer into the record tree, not a copy. It is null when the record is missing or has
// no properties, and it can point to an empty list when the property is not a floating-point
// array, so callers check sizes as well.
const std::vector<double>* NumbersOf(const FbxRecord& element, const char* name)
{
    const FbxRecord* record = element.Find(name);
    return (record && !record->m_properties.empty()) ? &record->m_properties[0].m_numbers : nullptr;
}

// Copies the list and narrows each value to 32 bits. A missing record gives an empty list.
std::vector<int32_t> IntegersOf(const FbxRecord& element, const char* name)
{
    std::vector<int32_t> out;
    const FbxRecord* record = element.Find(name);
    if (record && !record->m_properties.empty())
    {
        for (int64_t v : record->m_properties[0].m_integers)
            out.push_back(static_cast<int32_t>(v));
    }
    return out;
}

// A layer element: its values (components floats each) and how corners
// reach them.
struct LayerValues
{
    FbxMappingMode mapping = FbxMappingMode::None;
    FbxReferenceMode reference = FbxReferenceMode::Direct;
    std::vector<double> values;
    std::vector<int32_t> index;
    size_t components = 3;
    std::string name;

    // The value position of a corner, -1 when it has none.
    int64_t Find(int64_t polygon, int64_t corner, int64_t point) const
    {
        // Turns the mapping into one running number: the corner counted over the whole mesh, the
        // control point, the polygon, or 0 when all share one value.
        int64_t i = -1;
        switch (mapping)
        {
        case FbxMappingMode::ByPolygonVertex:
            i = corner;
            break;
        case FbxMappingMode::ByControlPoint:
            i = point;
            break;
        case FbxMappingMode::ByPolygon:
            i = polygon;
            break;
        case FbxMappingMode::AllSame:
            i = 0;
            break;
        default:
            return -1;
        }
        // For indexed layers that number selects an entry of the index list, and the entry is the
        // value position. With index[5] = 2, corner 5 uses value 2. A number past the list means
        // the corner has no value.
        if (reference != FbxReferenceMode::Direct)
            i = (i >= 0 && static_cast<size_t>(i) < index.size()) ? index[static_cast<size_t>(i)] : -1;
        // All components must lie inside the list: position 2 with two components needs six
        // numbers. Thanks to this check, callers may read from i * components onwards without
        // testing again. It also rejects negative entries of the index list.
        if (i < 0 || static_cast<size_t>(i + 1) * components > values.size())
            return -1;
        return i;
    }
};

// The names of the value and index records differ by kind of layer, so the caller passes them. An
// indexed layer whose index record is missing keeps an empty index, and Find then gives -1 for its
// corners.
LayerValues ReadLayer(const FbxRecord& element, const char* values, const char* index, size_t components)
{
    LayerValues layer;
    layer.mapping = MappingOf(element);
    layer.reference = ReferenceOf(element);
    if (const std::vector<double>* numbers = NumbersOf(element, values))
        layer.values = *numbers;
    layer.index = IntegersOf(element, index);
    layer.components = components;
    if (const FbxRecord* name = element.Find("Name"); name && !name->m_properties.empty())
        layer.name = name->m_properties[0].m_text;
    return layer;
}

} // namespace

// Looks colours and numbers up in its record at each call, the template filling what the record
// lacks. The texture lists are not ready after construction: ReadTextures fills them once the
// connections are read.
class FbxFileScene::Material : public FbxSourceMaterial
{
public:
    Material(const FbxRecord& record, const FbxRecord* defaults)
        : m_record(record), m_defaults(defaults), m_name(ObjectName(record))
    {
    }
    const std::string& GetName() const override { return m_name; }
    bool GetColourProperty(const char* name, double rgb[3]) const override
    {
        return ReadVector(m_record, name, rgb, m_defaults);
    }
    bool GetDoubleProperty(const char* name, double& value) const override
    {
        return ReadNumber(m_record, name, value, m_defaults);
    }
    std::vector<FbxSourceTexture> GetFileTextures(const char* property) const override
    {
        const auto found = m_files.find(property);
        return found == m_files.end() ? std::vector<FbxSourceTexture>() : found->second;
    }
    std::vector<std::vector<FbxSourceTexture>> GetLayeredTextures(const char* property) const override
    {
        const auto found = m_layers.find(property);
        return found == m_layers.end() ? std::vector<std::vector<FbxSourceTexture>>() : found->second;
    }

    // By material property, in connection order.
    std::map<std::string, std::vector<FbxSourceTexture>> m_files;
    // The outer list has an entry for each layered texture connected to the property, and the
    // inner list holds that layered texture's files.
    std::map<std::string, std::vector<std::vector<FbxSourceTexture>>> m_layers;

private:
    // Refers to a record inside the document and does not own it. The defaults beside it may be
    // null, which FindEntry accepts.
    const FbxRecord& m_record;
    const FbxRecord* m_defaults;
    std::string m_name;
};

namespace {

// A file texture record: its file (the absolute name, else the relative
// one), object name, UV set and UV transform.
FbxSourceTexture ReadTexture(const FbxRecord& record, const FbxRecord* defaults)
{
    FbxSourceTexture texture;
    texture.m_objectName = ObjectName(record);
    // The test for an empty m_fileName makes the first non-empty name win, so an absolute name
    // that is present but blank still gives way to the relative one.
    for (const char* name : {"FileName", "RelativeFilename"})
        if (const FbxRecord* file = record.Find(name); file && !file->m_properties.empty() && texture.m_fileName.empty())
            texture.m_fileName = file->m_properties[0].m_text;
    if (const FbxRecord* uvSet = FindProperty(record, "UVSet", defaults); uvSet && uvSet->m_properties.size() > 4)
        texture.m_uvSet = uvSet->m_properties[4].m_text;
    // These values stand when neither the texture nor its template has the property, since
    // ReadVector leaves its output alone on failure. The file stores three components, of which
    // the UV transform takes the first two.
    double scaling[3] = {1.0, 1.0, 1.0};
    double translation[3] = {0.0, 0.0, 0.0};
    ReadVector(record, "Scaling", scaling, defaults);
    ReadVector(record, "Translation", translation, defaults);
    texture.m_scale[0] = scaling[0];
    texture.m_scale[1] = scaling[1];
    texture.m_translation[0] = translation[0];
    texture.m_translation[1] = translation[1];
    return texture;
}

} // namespace

// Collects the texture objects first, then reads the connections twice. The materials must already
// exist, as they are looked up by id and filled in place.
void FbxFileScene::ReadTextures(const FbxDocument& document, const Templates& templates,
                                const std::map<int64_t, Material*>& materials)
{
    const FbxRecord* defaults = TemplateOf(templates, "Texture");
    const FbxRecord* objects = document.m_root.Find("Objects");
    const FbxRecord* connections = document.m_root.Find("Connections");
    if (!objects || !connections)
        return;
    std::map<int64_t, FbxSourceTexture> textures;
    // A layered texture gets its empty entry as soon as its object is seen. The connection passes
    // can then recognise its id, and one without any files still reaches its material as an empty
    // list.
    std::map<int64_t, std::vector<FbxSourceTexture>> layered;
    for (const FbxRecord& object : objects->m_children)
    {
        if (object.m_name == "Texture")
            textures[ObjectId(object)] = ReadTexture(object, defaults);
        else if (object.m_name == "LayeredTexture")
            layered[ObjectId(object)];
    }
    // Textures join their layered textures first, then either joins the
    // material property it is connected to.
    for (const FbxRecord& c : connections->m_children)
    {
        // A connection record holds its kind, the child's id and the parent's id; kind "OP" adds
        // the name of the parent's property. "OO" joins object to object, which is how a file
        // joins its layered texture.
        if (c.m_name != "C" || c.m_properties.size() < 3 || c.m_properties[0].m_text != "OO")
            continue;
        const auto texture = textures.find(c.m_properties[1].AsInteger());
        const auto layer = layered.find(c.m_properties[2].AsInteger());
        if (texture != textures.end() && layer != layered.end())
            layer->second.push_back(texture->second);
    }
    // This must be a second pass, because the lists are copied into the material. A file joined to
    // its layered texture after that copy would be missing from the material.
    for (const FbxRecord& c : connections->m_children)
    {
        if (c.m_name != "C" || c.m_properties.size() < 4 || c.m_properties[0].m_text != "OP")
            continue;
        const auto material = materials.find(c.m_properties[2].AsInteger());
        if (material == materials.end())
            continue;
        const std::string& property = c.m_properties[3].m_text;
        const int64_t child = c.m_properties[1].AsInteger();
        if (const auto texture = textures.find(child); texture != textures.end())
            material->second->m_files[property].push_back(texture->second);
        else if (const auto layer = layered.find(child); layer != layered.end())
            material->second->m_layers[property].push_back(layer->second);
    }
}

// The constructor resolves everything stored by corner, so the getters only index into finished
// polygons. Clusters and blend shapes are added later by ReadSkins and ReadBlendShapes. The
// getters taking a polygon, corner or point index do not check it; callers keep to the counts.
class FbxFileScene::Mesh : public FbxSourceMesh
{
public:
    Mesh(const FbxRecord& record, bool triangulate) : m_name(ObjectName(record))
    {
        if (const std::vector<double>* vertices = NumbersOf(record, "Vertices"))
        {
            // One or two numbers left over at the end do not make a point and are ignored.
            for (size_t i = 0; i + 3 <= vertices->size(); i += 3)
                m_points.push_back({(*vertices)[i], (*vertices)[i + 1], (*vertices)[i + 2]});
        }
        // A negative index ends its polygon and stands for -index - 1.
        std::vector<std::vector<int32_t>> polygons(1);
        for (int32_t v : IntegersOf(record, "PolygonVertexIndex"))
        {
            // The indices 0, 1, 2, -4 make the quad 0 1 2 3, since -(-4 + 1) is 3. Adding 1 before
            // changing the sign keeps the smallest 32-bit value from overflowing.
            polygons.back().push_back(v < 0 ? -(v + 1) : v);
            if (v < 0)
                polygons.emplace_back();
        }
        // Each ending index opens a new list, so after a properly ended polygon the last list is
        // empty and is removed here. A last polygon without its negative index is kept as it
        // stands.
        if (polygons.back().empty())
            polygons.pop_back();

        LayerValues normals, material;
        std::vector<LayerValues> uvs;
        bool hasMaterial = false;
        for (const FbxRecord& child : record.m_children)
        {
            // The first normal layer that has values is used, so an empty one does not hide a
            // later one. UV and colour layers are all kept, in file order, and of the material
            // layers only the first.
            if (child.m_name == "LayerElementNormal" && normals.values.empty())
                normals = ReadLayer(child, "Normals", "NormalsIndex", 3);
            else if (child.m_name == "LayerElementUV")
                uvs.push_back(ReadLayer(child, "UV", "UVIndex", 2));
            else if (child.m_name == "LayerElementColor")
                m_colours.push_back(ReadColours(child));
            else if (child.m_name == "LayerElementMaterial" && !hasMaterial)
            {
                hasMaterial = true;
                m_hasMaterial = true;
                m_material.m_mapping = MappingOf(child);
                m_material.m_index = IntegersOf(child, "Materials");
            }
        }
        // The names take the same order as the uvs of each corner, so a set's position here is
        // also its position in Corner::uvs. GetPolygonVertexUV depends on this.
        for (const LayerValues& uv : uvs)
            m_uvNames.push_back(uv.name);

        // Corners carry their values from the file's numbering, so that
        // triangulation keeps each corner's normal and UVs.
        int64_t cornerNumber = 0;
        for (size_t p = 0; p < polygons.size(); ++p)
        {
            const std::vector<int32_t>& polygon = polygons[p];
            std::vector<Corner> corners;
            // cornerNumber runs on over all polygons and is what ByPolygonVertex layers count by:
            // after a triangle, the first corner of the next polygon is number 3. It advances for
            // each corner of the file, whatever is done with the polygon afterwards.
            for (size_t k = 0; k < polygon.size(); ++k, ++cornerNumber)
            {
                Corner corner;
                corner.point = polygon[k];
                const int64_t n = normals.Find(static_cast<int64_t>(p), cornerNumber, polygon[k]);
                corner.hasNormal = n >= 0;
                if (n >= 0)
                    corner.normal = {normals.values[n * 3], normals.values[n * 3 + 1], normals.values[n * 3 + 2]};
                for (const LayerValues& uv : uvs)
                {
                    const int64_t u = uv.Find(static_cast<int64_t>(p), cornerNumber, polygon[k]);
                    // The third number marks whether the corner is mapped in this set. An unmapped
                    // corner still gets an entry, because leaving it out would shift the later
                    // sets against m_uvNames.
                    corner.uvs.push_back(u >= 0 ? std::array<double, 3>{uv.values[u * 2], uv.values[u * 2 + 1], 1.0}
                                                : std::array<double, 3>{0.0, 0.0, 0.0});
                }
                corners.push_back(corner);
            }
            if (triangulate && corners.size() > 3)
            {
                // Cuts the polygon into a fan around its first corner: corners 0 1 2 3 give 0 1 2
                // and 0 2 3, and n corners give n - 2 triangles with the same winding. Polygons of
                // one or two corners are stored unchanged even when triangulating.
                for (size_t k = 1; k + 1 < corners.size(); ++k)
                    AddPolygon({corners[0], corners[k], corners[k + 1]}, p);
            }
            else
            {
                AddPolygon(corners, p);
            }
        }
    }

    const std::string& GetName() const override { return m_name; }
    int32_t GetControlPointCount() const override { return static_cast<int32_t>(m_points.size()); }
    FbxVector3 GetControlPoint(int32_t index) const override { return m_points[static_cast<size_t>(index)]; }
    int32_t GetPolygonCount() const override { return static_cast<int32_t>(m_polygons.size()); }
    int32_t GetPolygonSize(int32_t polygon) const override
    {
        return static_cast<int32_t>(m_polygons[static_cast<size_t>(polygon)].size());
    }
    // Returns the point number as the file gave it, which may lie outside the control points.
    // Compare it with GetControlPointCount before passing it to GetControlPoint.
    int32_t GetPolygonVertex(int32_t polygon, int32_t corner) const override
    {
        return m_polygons[static_cast<size_t>(polygon)][static_cast<size_t>(corner)].point;
    }
    // Falls back to the face normal when the file gives this corner none. That normal is computed
    // anew on each call and is the same for the whole polygon.
    FbxVector3 GetPolygonVertexNormal(int32_t polygon, int32_t corner) const override
    {
        const Corner& c = m_polygons[static_cast<size_t>(polygon)][static_cast<size_t>(corner)];
        return c.hasNormal ? c.normal : GeneratedNormal(polygon);
    }
    std::vector<std::string> GetUVSetNames() const override { return m_uvNames; }
    bool GetPolygonVertexUV(int32_t polygon, int32_t corner, const std::string& set, double uv[2]) const override
    {
        const Corner& c = m_polygons[static_cast<size_t>(polygon)][static_cast<size_t>(corner)];
        for (size_t s = 0; s < m_uvNames.size() && s < c.uvs.size(); ++s)
        {
            // A corner unmapped in one set does not end the search, so a later set of the same
            // name can still answer. When none does, the result is false and uv is left untouched.
            if (m_uvNames[s] == set && c.uvs[s][2] != 0.0)
            {
                uv[0] = c.uvs[s][0];
                uv[1] = c.uvs[s][1];
                return true;
            }
        }
        return false;
    }
    const std::vector<FbxColourElement>& GetColourElements() const override { return m_colours; }
    const FbxMaterialElement* GetMaterialElement() const override { return m_hasMaterial ? &m_material : nullptr; }
    const std::vector<FbxSourceBlendShape>& GetBlendShapes() const override { return m_blendShapes; }
    const std::vector<FbxSourceCluster>& GetSkinClusters() const override { return m_clusters; }

    void AddCluster(FbxSourceCluster cluster) { m_clusters.push_back(std::move(cluster)); }
    void AddBlendShape(FbxSourceBlendShape shape) { m_blendShapes.push_back(std::move(shape)); }
    const std::vector<FbxVector3>& GetControlPoints() const { return m_points; }

private:
    struct Corner
    {
        int32_t point = 0;
        bool hasNormal = false;
        FbxVector3 normal;
        std::vector<std::array<double, 3>> uvs; // u, v, mapped
    };

    // Unlike normals and UVs, colours are not resolved to corners here: the mapping, reference and
    // index go out as read, with the values grouped by four. Numbers left over after the last full
    // group are dropped.
    static FbxColourElement ReadColours(const FbxRecord& element)
    {
        const LayerValues layer = ReadLayer(element, "Colors", "ColorIndex", 4);
        FbxColourElement colours;
        colours.m_mapping = layer.mapping;
        colours.m_reference = layer.reference;
        colours.m_index = layer.index;
        for (size_t i = 0; i + 4 <= layer.values.size(); i += 4)
            colours.m_direct.push_back({layer.values[i], layer.values[i + 1], layer.values[i + 2], layer.values[i + 3]});
        return colours;
    }

    void AddPolygon(std::vector<Corner> corners, size_t /*sourcePolygon*/)
    {
        m_polygons.push_back(std::move(corners));
    }

    // The face normal of the first three corners whose points exist.
    FbxVector3 GeneratedNormal(int32_t polygon) const
    {
        const std::vector<Corner>& corners = m_polygons[static_cast<size_t>(polygon)];
        if (corners.size() < 3)
            return {0, 0, 0};
        auto point = [&](size_t k) -> FbxVector3 {
            const int32_t i = corners[k].point;
            return (i >= 0 && static_cast<size_t>(i) < m_points.size()) ? m_points[static_cast<size_t>(i)]
                                                                          : FbxVector3();
        };
        // Takes corners 0, 1 and 2 even when a later corner would do better; a corner whose point
        // is out of range counts as a default vector.
        const FbxVector3 a = point(0), b = point(1), c = point(2);
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        // The cross product of the two edges from the first corner. For (0,0,0), (1,0,0), (0,1,0)
        // it is (0,0,1), so it points towards the side from which the corners run
        // counter-clockwise.
        FbxVector3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Corners on one line give a zero length. The normal then stays zero and is not divided.
        if (length > 0.0)
            n = {n.x / length, n.y / length, n.z / length};
        return n;
    }

    std::string m_name;
    std::vector<FbxVector3> m_points;
    std::vector<std::vector<Corner>> m_polygons;
    std::vector<std::string> m_uvNames;
    std::vector<FbxColourElement> m_colours;
    bool m_hasMaterial = false;
    FbxMaterialElement m_material;
    std::vector<FbxSourceBlendShape> m_blendShapes;
    std::vector<FbxSourceCluster> m_clusters;
};

// The links to parents, children, meshes, cameras and materials are plain pointers to objects the
// scene owns. The scene's constructor sets them, so a node is complete only when that constructor
// has finished.
class FbxFileScene::Node : public FbxSourceNode
{
public:
    const std::string& GetName() const override { return m_name; }
    FbxAttributeType GetAttributeType() const override { return m_type; }
    const void* GetAttribute() const override { return m_attribute; }
    const FbxSourceMesh* GetMesh() const override { return m_mesh; }
    const FbxSourceCamera* GetCamera() const override { return m_camera; }
    const FbxSourceNode* GetParent() const override { return m_parent; }
    int32_t GetChildCount() const override { return static_cast<int32_t>(m_children.size()); }
    const FbxSourceNode* GetChild(int32_t index) const override { return m_children[static_cast<size_t>(index)]; }
    int32_t GetMaterialCount() const override { return static_cast<int32_t>(m_materials.size()); }
    const FbxSourceMaterial* GetMaterial(int32_t index) const override
    {
        return m_materials[static_cast<size_t>(index)];
    }
    // Row vectors pass through the local matrix first and the parent's global one after it. The
    // call repeats for each ancestor up to a node without a parent, and nothing is cached between
    // calls.
    FbxAffine EvaluateGlobalTransform(FbxTime time) const override
    {
        const FbxAffine local = LocalAt(time);
        return m_parent ? local * m_parent->EvaluateGlobalTransform(time) : local;
    }

    // The local transform with the current take's curves applied.
    FbxAffine LocalAt(FbxTime time) const
    {
        // The root has no stack pointer and looks for take -1, which ReadAnimation never stores,
        // so it uses m_local. So does a node without curves in the current take.
        auto take = m_curves.find(m_currentStack ? *m_currentStack : -1);
        if (take == m_curves.end())
            return m_local;
        // Works on a copy, so that components without a curve keep the file's static value and the
        // stored parts are not changed by an evaluation. The static value is also the base the
        // layers blend from.
        TransformParts parts = m_parts;
        for (int part = 0; part < 3; ++part)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                const LayeredCurve& curve = take->second[part][axis];
                if (!curve.Empty())
                    parts.v[part][axis] = curve.Evaluate(time, parts.v[part][axis], part == TransformParts::kScaling);
            }
        }
        return ComposeTransform(parts);
    }

    std::string m_name;
    FbxAttributeType m_type = FbxAttributeType::Unknown;
    // Identifies the attribute: the mesh, the camera, or for other kinds the node itself. Nodes
    // sharing a mesh return the same pointer. What it points to varies by kind, so it should be
    // compared or tested for null, not cast.
    const void* m_attribute = nullptr;
    const FbxSourceMesh* m_mesh = nullptr;
    const FbxSourceCamera* m_camera = nullptr;
    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    std::vector<const FbxSourceMaterial*> m_materials;
    // Composed once from m_parts for takes that do not animate the node. A change to the parts has
    // to renew it, or animated and static evaluation will disagree.
    FbxAffine m_local;
    TransformParts m_parts;
    // Per take, the curves of translation, rotation and scaling by axis.
    std::map<int32_t, std::array<std::array<LayeredCurve, 3>, 3>> m_curves;
    // Points to the scene's own index, so that a change of take reaches the nodes without visiting
    // them.
    const int32_t* m_currentStack = nullptr;
};

// A camera attribute: its properties, and its node's world transform for
// where it stands and looks (the file's cameras look along their x axis).
class FbxFileScene::Camera : public FbxSourceCamera
{
public:
    Camera(const FbxRecord& record, const FbxRecord* defaults, const int32_t* currentStack)
        : m_record(record), m_defaults(defaults), m_currentStack(currentStack)
    {
    }

    FbxApertureMode GetApertureMode() const override
    {
        // Mode 2 stands when neither the camera nor its template gives one, and a number outside 0
        // to 3 becomes Vertical, so the cast only sees values in that range.
        double mode = 2.0;
        ReadNumber(m_record, "ApertureMode", mode, m_defaults);
        const int64_t value = static_cast<int64_t>(mode);
        return value >= 0 && value <= 3 ? static_cast<FbxApertureMode>(value) : FbxApertureMode::Vertical;
    }
    double GetProperty(const char* name) const override
    {
        double value = 0.0;
        // The last resort after the record and the template. A name other than "FocalLength" gets
        // 40, including one the file does not know, so this value is no proof that the property
        // exists.
        if (!ReadNumber(m_record, name, value, m_defaults))
            value = std::string(name) == "FocalLength" ? 34.89 : 40.0;
        return value;
    }
    // The current take's curve of the property at the time, else the value.
    double EvaluateProperty(const char* name, FbxTime time) const override
    {
        // The take is found as in Node::LocalAt. The static value serves as the base for the
        // layers, and scaling is false, so additive layers add to it and do not multiply.
        const auto take = m_curves.find(m_currentStack ? *m_currentStack : -1);
        if (take == m_curves.end())
            return GetProperty(name);
        const auto curve = take->second.find(name);
        return curve == take->second.end() ? GetProperty(name) : curve->second.Evaluate(time, GetProperty(name), false);
    }
    // The horizontal field of view over the film width (inches).
    double ComputeFieldOfView(double focalLength) const override
    {
        double filmWidth = 0.816;
        ReadNumber(m_record, "FilmWidth", filmWidth, m_defaults);
        // Guards the division below: a focal length of zero or less gives a field of view of 0.
        if (focalLength <= 0.0)
            return 0.0;
        // The film width is turned from inches into millimetres, the unit of the focal length. A
        // width of 0.816 is 20.73 mm, and with a focal length of 34.89 the angle is about 33.1
        // degrees.
        return 2.0 * std::atan(filmWidth * 25.4 / (2.0 * focalLength)) * 180.0 / 3.14159265358979323846;
    }
    FbxVector3 EvaluatePosition(FbxTime time) const override
    {
        const FbxAffine world = World(time);
        // With row vectors the translation is the fourth row, elements 12 to 14.
        return {world.m[12], world.m[13], world.m[14]};
    }
    // The target model's position when the camera has one, else a step
    // along the camera's x axis.
    FbxVector3 EvaluateLookAt(FbxTime time) const override
    {
        if (m_target)
        {
            const FbxAffine target = m_target->EvaluateGlobalTransform(time);
            return {target.m[12], target.m[13], target.m[14]};
        }
        const FbxAffine world = World(time);
        // Elements 0 to 2 are the node's x axis in world space, so this point lies ahead of the
        // camera. Its distance follows the node's x scale, so only the direction from the position
        // to it is meaningful.
        return {world.m[12] + world.m[0], world.m[13] + world.m[1], world.m[14] + world.m[2]};
    }
    FbxVector3 EvaluateUpDirection(const FbxVector3&, const FbxVector3&) const override
    {
        // The call has no time, so the node is evaluated at 0 under the current take. Row 4 to 6
        // is its y axis, returned without normalising; neither argument is used.
        const FbxAffine world = World(0);
        return {world.m[4], world.m[5], world.m[6]};
    }

    // The first model the camera's attribute is connected to. While it is null, World gives a
    // default matrix.
    const Node* m_node = nullptr;
    // The model the camera looks at ("LookAtProperty"), or null.
    const Node* m_target = nullptr;
    // Per take, the curves of animated properties by name.
    std::map<int32_t, std::map<std::string, LayeredCurve>> m_curves;

private:
    FbxAffine World(FbxTime time) const;

    const FbxRecord& m_record;
    const FbxRecord* m_defaults;
    const int32_t* m_currentStack;
};

// A pose's matrices: the world transform of each node, or, for an entry
// marked local, its transform relative to its parent.
class FbxFileScene::Pose : public FbxSourcePose
{
public:
    struct Entry
    {
        const FbxSourceNode* node = nullptr;
        FbxAffine matrix;
        bool local = false;
    };

    bool IsBindPose() const override { return m_bindPose; }
    // Returns the first entry of the node, or -1. Test for -1 before passing the result to
    // GetMatrix or IsLocalMatrix, which do not check their index.
    int32_t Find(const FbxSourceNode* node) const override
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
        {
            if (m_entries[i].node == node)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    FbxAffine GetMatrix(int32_t index) const override { return m_entries[static_cast<size_t>(index)].matrix; }
    bool IsLocalMatrix(int32_t index) const override { return m_entries[static_cast<size_t>(index)].local; }

    bool m_bindPose = false;
    std::vector<Entry> m_entries;
};

FbxAffine FbxFileScene::Camera::World(FbxTime time) const
{
    return m_node ? m_node->EvaluateGlobalTransform(time) : FbxAffine();
}

const FbxSourcePose* FbxFileScene::GetPose(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_poses.size() ? m_poses[static_cast<size_t>(index)].get()
                                                                     : nullptr;
}

// All objects are created before any connection is read, because a connection may name objects in
// whatever order the file lists them. The maps of ids exist only during construction. Their plain
// pointers stay valid while the lists grow, since each object is held by its own unique_ptr.
FbxFileScene::FbxFileScene(const FbxDocument& document, bool triangulate)
{
    // The root must be the first node, as GetRootNode returns element 0. It stands under id 0 in
    // the map below, which lets connections to parent 0 attach the top-level models like any other
    // child.
    m_nodes.push_back(std::make_unique<Node>());
    m_nodes[0]->m_name = "RootNode";
    std::map<int64_t, Node*> models{{0, m_nodes[0].get()}};
    std::map<int64_t, FbxAttributeType> attributes;
    std::map<int64_t, Camera*> cameras;
    std::map<int64_t, Mesh*> meshes;
    std::map<int64_t, Material*> materials;
    const std::map<std::string, const FbxRecord*> templates = ReadTemplates(document);

    if (const FbxRecord* settings = document.m_root.Find("GlobalSettings"))
    {
        double mode = 0.0, custom = 0.0;
        // The custom rate is read first because time mode 14 needs it. Without a "TimeMode" entry
        // the frame rate keeps its initial value.
        ReadNumber(*settings, "CustomFrameRate", custom);
        if (ReadNumber(*settings, "TimeMode", mode))
            m_frameRate = FrameRateOfTimeMode(static_cast<int64_t>(mode), custom);
    }
    if (const FbxRecord* objects = document.m_root.Find("Objects"))
    {
        for (const FbxRecord& object : objects->m_children)
        {
            const int64_t id = ObjectId(object);
            if (object.m_name == "Model")
            {
                m_nodes.push_back(std::make_unique<Node>());
                Node* node = m_nodes.back().get();
                node->m_name = ObjectName(object);
                node->m_parts = ReadTransformParts(object, TemplateOf(templates, "Model"));
                node->m_local = ComposeTransform(node->m_parts);
                node->m_currentStack = &m_currentStack;
                const std::string type = ObjectClass(object);
                // A mesh model's attribute is its geometry; the others name
                // theirs by class.
                if (type == "Null")
                    node->m_type = FbxAttributeType::Null;
                else if (type == "LimbNode" || type == "Limb" || type == "Root")
                    node->m_type = FbxAttributeType::Skeleton;
                else if (type == "Light")
                    node->m_type = FbxAttributeType::Light;
                else if (type == "Marker")
                    node->m_type = FbxAttributeType::Marker;
                models[id] = node;
            }
            else if (object.m_name == "NodeAttribute" && ObjectClass(object) == "Camera")
            {
                m_cameras.push_back(std::make_unique<Camera>(object, TemplateOf(templates, "NodeAttribute", "FbxCamera", false),
                                                                   &m_currentStack));
                cameras[id] = m_cameras.back().get();
            }
            else if (object.m_name == "NodeAttribute")
            {
                const std::string type = ObjectClass(object);
                attributes[id] = type == "Null"       ? FbxAttributeType::Null
                                 : type == "LimbNode" ? FbxAttributeType::Skeleton
                                 : type == "Light"    ? FbxAttributeType::Light
                                                      : FbxAttributeType::Unknown;
            }
            else if (object.m_name == "Geometry" && ObjectClass(object) == "Mesh")
            {
                // Only geometry of class "Mesh" becomes a mesh. Geometry of class "Shape" holds
                // blend shape offsets, which ReadBlendShapes collects.
                m_meshes.push_back(std::make_unique<Mesh>(object, triangulate));
                meshes[id] = m_meshes.back().get();
            }
            else if (object.m_name == "Material")
            {
                m_materials.push_back(std::make_unique<Material>(
                    object, TemplateOf(templates, "Material", MaterialTemplateName(object))));
                materials[id] = m_materials.back().get();
            }
        }
    }
    if (const FbxRecord* connections = document.m_root.Find("Connections"))
    {
        for (const FbxRecord& c : connections->m_children)
        {
            if (c.m_name != "C" || c.m_properties.size() < 3 || c.m_properties[0].m_text != "OO")
                continue;
            const int64_t child = c.m_properties[1].AsInteger();
            const int64_t parent = c.m_properties[2].AsInteger();
            auto parentModel = models.find(parent);
            // Connections whose parent is not a model, such as cluster to skin or texture to
            // layered texture, belong to the later passes and are skipped here.
            if (parentModel == models.end())
                continue;
            Node* target = parentModel->second;
            if (auto model = models.find(child); model != models.end())
            {
                Node* node = model->second;
                // A node takes its first parent only, and never one of its
                // own descendants, so the tree stays a tree.
                // Chains deeper than kMaxNodeDepth are cut, which bounds the
                // recursion of the walks over the tree.
                bool cycle = node == target;
                int32_t depth = 0;
                // Walks from the new parent up to the top, looking for the node itself. If A
                // already hangs under B, a connection of B under A meets B on the way up from A
                // and is refused. The walk ends because earlier links were checked in the same
                // way.
                for (const Node* up = target; up && !cycle; up = up->m_parent, ++depth)
                    cycle = up == node;
                // The root is never given a parent. A model without an accepted connection stays
                // parentless and is not reached by a walk from the root, although it is still
                // among the scene's nodes.
                if (!node->m_parent && !cycle && depth < kMaxNodeDepth && node != m_nodes[0].get())
                {
                    node->m_parent = target;
                    target->m_children.push_back(node);
                }
            }
            else if (auto mesh = meshes.find(child); mesh != meshes.end())
            {
                // A mesh replaces the type and attribute set by an earlier connection, while the
                // branches below give way to a mesh already linked. The outcome for a node with
                // both thus does not depend on their order. Several nodes may share one mesh.
                target->m_type = FbxAttributeType::Mesh;
                target->m_mesh = mesh->second;
                target->m_attribute = mesh->second;
            }
            else if (auto attribute = attributes.find(child); attribute != attributes.end())
            {
                if (attribute->second != FbxAttributeType::Unknown && !target->m_mesh && !target->m_camera)
                {
                    // The node stands for its attribute: only its presence is asked.
                    target->m_type = attribute->second;
                    target->m_attribute = target;
                }
            }
            else if (auto camera = cameras.find(child); camera != cameras.end())
            {
                // A camera takes one node only, the first, because it has a single m_node from
                // which it gets its position.
                if (!target->m_mesh && !target->m_camera && !camera->second->m_node)
                {
                    target->m_type = FbxAttributeType::Camera;
                    target->m_camera = camera->second;
                    target->m_attribute = camera->second;
                    camera->second->m_node = target;
                }
            }
            else if (auto material = materials.find(child); material != materials.end())
            {
                // Kept in connection order, because a mesh's material indexes count the materials
                // of its node in that order.
                target->m_materials.push_back(material->second);
            }
        }
    }
    // Must come after the linking loop, since it finds a model's camera through m_node. ReadSkins
    // and ReadBlendShapes likewise need the finished mesh map, and ReadTextures the materials.
    ReadCameraTargets(document, models, cameras);
    ReadAnimation(document, templates, models, cameras);
    ReadPoses(document, models);
    ReadTextures(document, templates, materials);
    ReadSkins(document, models, meshes);
    ReadBlendShapes(document, meshes);
    // As in the file's own model, a node without a connected attribute has
    // no attribute type.
    for (const std::unique_ptr<Node>& node : m_nodes)
    {
        if (!node->m_attribute)
            node->m_type = FbxAttributeType::Unknown;
    }
}

void FbxFileScene::ReadCameraTargets(const FbxDocument& document, const std::map<int64_t, Node*>& models,
                                     const std::map<int64_t, Camera*>& cameras)
{
    const FbxRecord* connections = document.m_root.Find("Connections");
    if (!connections)
        return;
    for (const FbxRecord& c : connections->m_children)
    {
        if (c.m_name != "C" || c.m_properties.size() < 4 || c.m_properties[0].m_text != "OP" ||
            c.m_properties[3].m_text != "LookAtProperty")
            continue;
        // The child of this connection is the model looked at and the parent is the model carrying
        // the camera. A model that names itself is ignored, as it would give no direction to look
        // in.
        const auto target = models.find(c.m_properties[1].AsInteger());
        const auto model = models.find(c.m_properties[2].AsInteger());
        if (target == models.end() || model == models.end() || target->second == model->second)
            continue;
        // The connection names the model and not the camera attribute, so the camera is found by
        // its node. The first target stays.
        for (const auto& [id, camera] : cameras)
            if (camera->m_node == model->second && !camera->m_target)
                camera->m_target = target->second;
    }
}

namespace {

// An animation layer's weight (percent in the file) and blend mode, its
// template filling what it leaves out; the stack's first layer is the base
// that every later layer blends onto. Override and pass-through override
// layers both replace by their weight.
FbxFileScene::LayeredCurve::Layer ReadAnimationLayer(const FbxRecord& record, const FbxRecord* defaults,
                                                     int32_t rank)
{
    FbxFileScene::LayeredCurve::Layer layer;
    layer.rank = rank;
    // These stand when neither the layer nor its template has the property: full weight and mode
    // 0, which makes a layer above the first additive.
    double weight = 100.0, mode = 0.0;
    ReadNumber(record, "Weight", weight, defaults);
    ReadNumber(record, "BlendMode", mode, defaults);
    // The percentage is limited before it is scaled, so 50 gives 0.5 and 150 gives 1.
    layer.weight = std::clamp(weight, 0.0, 100.0) / 100.0;
    // Mode 0 is additive, but not for rank 0: the first layer has nothing below it except the
    // static value, and must move that value to its curve and not add to it.
    layer.additive = rank > 0 && static_cast<int64_t>(mode) == 0;
    return layer;
}

} // namespace

// Collects the animation objects, reads the connections into maps, and at the end hands each curve
// to its node or camera. The chain is curve, curve node, layer, stack; a curve whose chain is
// broken at some step is left out without an error.
void FbxFileScene::ReadAnimation(const FbxDocument& document, const Templates& templates,
                                 const std::map<int64_t, Node*>& models, const std::map<int64_t, Camera*>& cameras)
{
    const FbxRecord* objects = document.m_root.Find("Objects");
    const FbxRecord* connections = document.m_root.Find("Connections");
    if (!objects || !connections)
        return;
    // Maps a stack's id to its position in m_stacks. That position is the take number used as key
    // in the m_curves of nodes and cameras, and it is what SetCurrentAnimationStack selects.
    std::map<int64_t, int32_t> stacks;
    std::map<int64_t, const FbxRecord*> layers, curveNodes;
    std::map<int64_t, Curve*> curves;
    for (const FbxRecord& object : objects->m_children)
    {
        const int64_t id = ObjectId(object);
        if (object.m_name == "AnimationStack")
        {
            Stack stack;
            stack.name = ObjectName(object);
            const FbxRecord* defaults = TemplateOf(templates, "AnimationStack");
            // Read as an integer and not through ReadNumber, because a double holds whole ticks
            // exactly only up to 2^53.
            if (const FbxRecord* start = FindProperty(object, "LocalStart", defaults);
                start && start->m_properties.size() > 4)
                stack.start = start->m_properties[4].AsInteger();
            if (const FbxRecord* stop = FindProperty(object, "LocalStop", defaults); stop && stop->m_properties.size() > 4)
                stack.stop = stop->m_properties[4].AsInteger();
            stacks[id] = static_cast<int32_t>(m_stacks.size());
            m_stacks.push_back(stack);
        }
        else if (object.m_name == "AnimationLayer")
        {
            layers[id] = &object;
        }
        else if (object.m_name == "AnimationCurveNode")
        {
            curveNodes[id] = &object;
        }
        else if (object.m_name == "AnimationCurve")
        {
            auto curve = std::make_unique<Curve>();
            if (const FbxRecord* times = object.Find("KeyTime"); times && !times->m_properties.empty())
                curve->times = times->m_properties[0].m_integers;
            if (const FbxRecord* values = object.Find("KeyValueFloat"); values && !values->m_properties.empty())
                curve->values = values->m_properties[0].m_numbers;
            const std::vector<double>* data = NumbersOf(object, "KeyAttrDataFloat");
            // Comes after the key times are set, because ExpandAttributes makes one entry for each
            // of them.
            curve->ExpandAttributes(IntegersOf(object, "KeyAttrFlags"), data ? *data : std::vector<double>(),
                                    IntegersOf(object, "KeyAttrRefCount"));
            // Keys must run forward in time for the search.
            if (!std::is_sorted(curve->times.begin(), curve->times.end()))
                continue;
            // The plain pointer remains valid after the move below, which passes on ownership but
            // leaves the curve where it is. Curves skipped above have no entry here, so their
            // connections are ignored.
            curves[id] = curve.get();
            m_animationCurves.push_back(std::move(curve));
        }
    }
    // Layers belong to stacks, curve nodes to layers and drive a model's
    // property, curves drive one axis of a curve node.
    std::map<int64_t, int32_t> stackOfLayer, stackOfCurveNode;
    std::map<int64_t, int32_t> layersOfStack;
    std::map<int64_t, LayeredCurve::Layer> layerSettings, layerOfCurveNode;
    std::map<int64_t, std::pair<Node*, int>> targetOfCurveNode;
    std::vector<std::tuple<int64_t, int64_t, int>> curveAxes;
    // Camera properties: the curve node's camera and property, and the
    // curves of single-valued properties ("d|FocalLength").
    std::map<int64_t, std::pair<Camera*, std::string>> cameraOfCurveNode;
    std::vector<std::pair<int64_t, int64_t>> propertyCurves;
    // A curve node can only be placed when its layer's stack is known, and the file may list the
    // two connections in either order. The first pass therefore settles the layers and the second
    // the curve nodes. Curves are merely noted down and resolved after the loop.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const FbxRecord& c : connections->m_children)
        {
            if (c.m_name != "C" || c.m_properties.size() < 3)
                continue;
            const std::string& kind = c.m_properties[0].m_text;
            const int64_t child = c.m_properties[1].AsInteger();
            const int64_t parent = c.m_properties[2].AsInteger();
            const std::string property = c.m_properties.size() > 3 ? c.m_properties[3].m_text : std::string();
            if (pass == 0 && kind == "OO" && layers.count(child) && stacks.count(parent) && !stackOfLayer.count(child))
            {
                // A layer belongs to the first stack it is connected to. The counter gives it its
                // rank in that stack: 0 for the first layer, which becomes the base, then 1, 2 and
                // so on.
                stackOfLayer[child] = stacks[parent];
                layerSettings[child] = ReadAnimationLayer(*layers[child], TemplateOf(templates, "AnimationLayer"),
                                                          layersOfStack[parent]++);
            }
            if (pass == 1 && kind == "OO" && curveNodes.count(child) && stackOfLayer.count(parent))
            {
                stackOfCurveNode[child] = stackOfLayer[parent];
                layerOfCurveNode[child] = layerSettings[parent];
            }
            if (pass == 1 && kind == "OP" && curveNodes.count(child) && models.count(parent))
            {
                // The numbers are those of TransformParts::Part for the three animated parts.
                // Curve nodes driving other properties of a model get -1 and are not kept.
                const int part = property == "Lcl Translation" ? 0
                                 : property == "Lcl Rotation"  ? 1
                                 : property == "Lcl Scaling"   ? 2
                                                               : -1;
                if (part >= 0)
                    targetOfCurveNode[child] = {models.at(parent), part};
            }
            if (pass == 1 && kind == "OP" && curveNodes.count(child) && cameras.count(parent))
                cameraOfCurveNode[child] = {cameras.at(parent), property};
            if (pass == 1 && kind == "OP" && curves.count(child) && curveNodes.count(parent))
            {
                // "d|X", "d|Y" and "d|Z" are the axes of a vector. Any other name that begins with
                // "d|", such as "d|FocalLength", is a single value and goes to the camera
                // properties; the rfind from position 0 tests just that beginning.
                const int axis = property == "d|X" ? 0 : property == "d|Y" ? 1 : property == "d|Z" ? 2 : -1;
                if (axis >= 0)
                    curveAxes.emplace_back(child, parent, axis);
                else if (property.rfind("d|", 0) == 0)
                    propertyCurves.emplace_back(child, parent);
            }
        }
    }
    for (const auto& [curve, curveNode] : propertyCurves)
    {
        auto stack = stackOfCurveNode.find(curveNode);
        auto target = cameraOfCurveNode.find(curveNode);
        if (stack == stackOfCurveNode.end() || target == cameraOfCurveNode.end())
            continue;
        // A copy of the layer's settings, since many curves share one layer and each entry needs
        // its own curve pointer.
        LayeredCurve::Layer layer = layerOfCurveNode[curveNode];
        layer.curve = curves[curve];
        // Filed under the property named by the curve node's connection, which is the name
        // EvaluateProperty looks up.
        target->second.first->m_curves[stack->second][target->second.second].Add(layer);
    }
    for (const auto& [curve, curveNode, axis] : curveAxes)
    {
        auto stack = stackOfCurveNode.find(curveNode);
        auto target = targetOfCurveNode.find(curveNode);
        if (stack == stackOfCurveNode.end() || target == targetOfCurveNode.end())
            continue;
        // Creates the take's entry on first use, with all nine curves empty. From then on LocalAt
        // finds the take, and components that get no curve keep their static value.
        auto& takeCurves = target->second.first->m_curves[stack->second];
        LayeredCurve::Layer layer = layerOfCurveNode[curveNode];
        layer.curve = curves[curve];
        takeCurves[target->second.second][axis].Add(layer);
    }
}

namespace {

// Accepts exactly 16 numbers and copies them in file order, with the translation in 12 to 14 as
// elsewhere in this code. On false the output keeps its previous matrix.
bool ReadMatrix(const FbxRecord& record, const char* name, FbxAffine& out)
{
    const FbxRecord* matrix = record.Find(name);
    if (!matrix || matrix->m_properties.empty() || matrix->m_properties[0].m_numbers.size() != 16)
        return false;
    std::copy(matrix->m_properties[0].m_numbers.begin(), matrix->m_properties[0].m_numbers.end(), out.m);
    return true;
}

} // namespace

void FbxFileScene::ReadSkins(const FbxDocument& document, const std::map<int64_t, Node*>& models,
                             const std::map<int64_t, Mesh*>& meshes)
{
    const FbxRecord* objects = document.m_root.Find("Objects");
    const FbxRecord* connections = document.m_root.Find("Connections");
    if (!objects || !connections)
        return;
    std::map<int64_t, const FbxRecord*> skins, clusters;
    for (const FbxRecord& object : objects->m_children)
    {
        if (object.m_name == "Deformer" && ObjectClass(object) == "Skin")
            skins[ObjectId(object)] = &object;
        else if (object.m_name == "Deformer" && ObjectClass(object) == "Cluster")
            clusters[ObjectId(object)] = &object;
    }
    if (skins.empty() || clusters.empty())
        return;
    // Skins belong to geometry, clusters to skins, and a model links each
    // cluster; all in connection order.
    std::vector<std::pair<int64_t, Mesh*>> skinsOfMeshes;
    std::vector<std::pair<int64_t, int64_t>> clustersOfSkins;
    // The first model connected to a cluster is its link; later ones are ignored.
    std::map<int64_t, const FbxSourceNode*> links;
    for (const FbxRecord& c : connections->m_children)
    {
        if (c.m_name != "C" || c.m_properties.size() < 3 || c.m_properties[0].m_text != "OO")
            continue;
        const int64_t child = c.m_properties[1].AsInteger();
        const int64_t parent = c.m_properties[2].AsInteger();
        if (skins.count(child) && meshes.count(parent))
            skinsOfMeshes.emplace_back(child, meshes.at(parent));
        else if (clusters.count(child) && skins.count(parent))
            clustersOfSkins.emplace_back(child, parent);
        else if (models.count(child) && clusters.count(parent) && !links.count(parent))
            links[parent] = models.at(child);
    }
    for (const auto& [skin, mesh] : skinsOfMeshes)
    {
        // Goes through all clusters for each pairing of skin and mesh, so the clusters of one mesh
        // keep their connection order, and a skin connected to two meshes gives its clusters to
        // both.
        for (const auto& [clusterId, owner] : clustersOfSkins)
        {
            if (owner != skin)
                continue;
            const FbxRecord& record = *clusters.at(clusterId);
            FbxSourceCluster cluster;
            auto link = links.find(clusterId);
            // A cluster that no model links is still added, with a null link, so users of the
            // clusters have to test m_link.
            cluster.m_link = link == links.end() ? nullptr : link->second;
            if (const FbxRecord* indexes = record.Find("Indexes"); indexes && !indexes->m_properties.empty())
            {
                // Clamping comes before narrowing, as an oversized index could otherwise wrap
                // round to a valid one: 2^32 + 5 would turn into 5. It becomes the largest 32-bit
                // value, and negative indexes become -1.
                for (int64_t index : indexes->m_properties[0].m_integers)
                    cluster.m_indices.push_back(static_cast<int32_t>(std::clamp<int64_t>(index, -1, INT32_MAX)));
            }
            // The weights are taken as they are, without comparing their number with that of the
            // indices.
            if (const std::vector<double>* weights = NumbersOf(record, "Weights"))
                cluster.m_weights = *weights;
            ReadMatrix(record, "Transform", cluster.m_transform);
            ReadMatrix(record, "TransformLink", cluster.m_transformLink);
            mesh->AddCluster(std::move(cluster));
        }
    }
}

void FbxFileScene::ReadBlendShapes(const FbxDocument& document, const std::map<int64_t, Mesh*>& meshes)
{
    const FbxRecord* objects = document.m_root.Find("Objects");
    const FbxRecord* connections = document.m_root.Find("Connections");
    if (!objects || !connections)
        return;
    std::map<int64_t, const FbxRecord*> deformers, channels, shapes;
    for (const FbxRecord& object : objects->m_children)
    {
        const std::string type = ObjectClass(object);
        if (object.m_name == "Deformer" && type == "BlendShape")
            deformers[ObjectId(object)] = &object;
        else if (object.m_name == "Deformer" && type == "BlendShapeChannel")
            channels[ObjectId(object)] = &object;
        else if (object.m_name == "Geometry" && type == "Shape")
            shapes[ObjectId(object)] = &object;
    }
    if (deformers.empty())
        return;
    // Deformers belong to geometry and channels to deformers, in connection
    // order; a channel's target is its first shape.
    std::vector<std::pair<int64_t, Mesh*>> deformersOfMeshes;
    std::vector<std::pair<int64_t, int64_t>> channelsOfDeformers;
    // The first shape connected to a channel is kept, and further shapes of the same channel are
    // ignored.
    std::map<int64_t, const FbxRecord*> shapeOfChannel;
    for (const FbxRecord& c : connections->m_children)
    {
        if (c.m_name != "C" || c.m_properties.size() < 3 || c.m_properties[0].m_text != "OO")
            continue;
        const int64_t child = c.m_properties[1].AsInteger();
        const int64_t parent = c.m_properties[2].AsInteger();
        if (deformers.count(child) && meshes.count(parent))
            deformersOfMeshes.emplace_back(child, meshes.at(parent));
        else if (channels.count(child) && deformers.count(parent))
            channelsOfDeformers.emplace_back(child, parent);
        else if (shapes.count(child) && channels.count(parent) && !shapeOfChannel.count(parent))
            shapeOfChannel[parent] = shapes.at(child);
    }
    for (const auto& [deformer, mesh] : deformersOfMeshes)
    {
        // Built anew for each pairing of deformer and mesh, because the targets are made from that
        // mesh's own points.
        FbxSourceBlendShape shape;
        shape.m_name = ObjectName(*deformers.at(deformer));
        for (const auto& [channelId, owner] : channelsOfDeformers)
        {
            if (owner != deformer)
                continue;
            // The reference holds until the next channel is appended, so it must not be kept
            // beyond this turn of the loop. A channel without a shape stays in the list with its
            // name and no points.
            FbxSourceBlendShapeChannel& channel = shape.m_channels.emplace_back();
            channel.m_name = ObjectName(*channels.at(channelId));
            const auto target = shapeOfChannel.find(channelId);
            if (target == shapeOfChannel.end())
                continue;
            // The shape stores offsets of its listed points; the target is
            // the whole mesh with those points moved.
            channel.m_hasTarget = true;
            channel.m_points = mesh->GetControlPoints();
            const std::vector<int32_t> indices = IntegersOf(*target->second, "Indexes");
            const std::vector<double>* offsets = NumbersOf(*target->second, "Vertices");
            for (size_t i = 0; i < indices.size(); ++i)
            {
                const int32_t index = indices[i];
                // Recorded before the checks below, so m_indices has as many entries as the file's
                // list, including those that move no point.
                channel.m_indices.push_back(index);
                if (index < 0 || static_cast<size_t>(index) >= channel.m_points.size() || !offsets ||
                    i * 3 + 2 >= offsets->size())
                    continue;
                FbxVector3& point = channel.m_points[static_cast<size_t>(index)];
                // Offset i belongs to the i-th listed index, not to point i: with indices {7} and
                // offsets {0, 1, 0}, point 7 moves by 1 along y. A point listed twice is moved by
                // both offsets.
                point.x += (*offsets)[i * 3];
                point.y += (*offsets)[i * 3 + 1];
                point.z += (*offsets)[i * 3 + 2];
            }
        }
        mesh->AddBlendShape(std::move(shape));
    }
}

void FbxFileScene::ReadPoses(const FbxDocument& document, const std::map<int64_t, Node*>& models)
{
    const FbxRecord* objects = document.m_root.Find("Objects");
    if (!objects)
        return;
    for (const FbxRecord& object : objects->m_children)
    {
        if (object.m_name != "Pose")
            continue;
        auto pose = std::make_unique<Pose>();
        pose->m_bindPose = ObjectClass(object) == "BindPose";
        // A "Type" record, where present, overrides the class taken from the object, in both
        // directions.
        if (const FbxRecord* type = object.Find("Type"); type && !type->m_properties.empty())
            pose->m_bindPose = type->m_properties[0].m_text == "BindPose";
        for (const FbxRecord& entry : object.m_children)
        {
            const FbxRecord* node = entry.Find("Node");
            const FbxRecord* matrix = entry.Find("Matrix");
            if (entry.m_name != "PoseNode" || !node || node->m_properties.empty() || !matrix ||
                matrix->m_properties.empty() || matrix->m_properties[0].m_numbers.size() != 16)
                continue;
            // The id is looked up among the models, so an entry for id 0 finds the root. Entries
            // for other unknown ids are dropped.
            auto model = models.find(node->m_properties[0].AsInteger());
            if (model == models.end())
                continue;
            Pose::Entry value;
            value.node = model->second;
            std::copy(matrix->m_properties[0].m_numbers.begin(), matrix->m_properties[0].m_numbers.end(),
                      value.matrix.m);
            // An entry says it is local with a non-zero "Local" record; any
            // other entry holds a world matrix.
            if (const FbxRecord* local = entry.Find("Local"); local && !local->m_properties.empty())
                value.local = local->m_properties[0].AsInteger() != 0;
            pose->m_entries.push_back(value);
        }
        // A pose is kept even when none of its entries was usable, so pose indexes follow the
        // "Pose" records of the file.
        m_poses.push_back(std::move(pose));
    }
}

std::vector<std::string> FbxFileScene::GetAnimationStackNames() const
{
    std::vector<std::string> names;
    for (const Stack& stack : m_stacks)
        names.push_back(stack.name);
    return names;
}

// Selects the first take of that name. Nodes and cameras read the index through their pointer, so
// evaluations after this call use the new take. An unknown name returns false and leaves the
// current take in place.
bool FbxFileScene::SetCurrentAnimationStack(const std::string& name)
{
    for (size_t i = 0; i < m_stacks.size(); ++i)
    {
        if (m_stacks[i].name == name)
        {
            m_currentStack = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

bool FbxFileScene::GetTakeTimeSpan(const std::string& name, FbxTime& start, FbxTime& stop) const
{
    for (const Stack& stack : m_stacks)
    {
        if (stack.name == name)
        {
            start = stack.start;
            stop = stack.stop;
            // Every frame keeps a matrix per node: a take is cut where that
            // would pass kMaxTakeSamples.
            const FbxTime frame = GetFrameDuration();
            // With 4000 nodes, 4000000 samples allow 1000 frames, and a longer take then stops
            // 1000 frames after its start. The maximum with 1 guards the division.
            const FbxTime frames = kMaxTakeSamples / static_cast<FbxTime>(std::max<size_t>(m_nodes.size(), 1));
            if (frame > 0 && stop > start && (stop - start) / frame > frames)
                stop = start + frames * frame;
            return true;
        }
    }
    return false;
}

// Defined here and not inline, because destroying the unique_ptr members needs the complete nested
// classes, which are defined in this source.
FbxFileScene::~FbxFileScene() = default;

const FbxSourceNode* FbxFileScene::GetRootNode() const
{
    return m_nodes[0].get();
}

FbxTime FbxFileScene::GetFrameDuration() const
{
    // The cast drops the fraction of a tick, so for rates that do not divide the tick rate a frame
    // is slightly short. Times are better derived from the frame number than judged by an exact
    // match.
    return static_cast<FbxTime>(static_cast<double>(kFbxTicksPerSecond) / m_frameRate);
}

} // namespace Halvenmark::HalvenmarkFBX
