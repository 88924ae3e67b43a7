/*
 * Chooses the data object that goes with each kind of scene element, and defines what those
 * objects do when executed. The AlienClient functions pick a class from a type number; its Execute
 * then receives the owning element, in most classes prints a description, and returns a result
 * code. Materials go further: while the reader is loading, they fill a MaterialRecord and hand it
 * over to the reader. Plug-in materials and layers also take running numbers from counters, so
 * their numbering follows the order of execution.
 */
#include "Resource/C4D/AlienDef.h"

#include <cstdio>

#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

// Execute operations that only describe their element.
class DescribedData : public C4DKit::AlienData
{
public:
    // The result is fixed at creation: Execute returns it unchanged, whatever the element holds.
    DescribedData(const char* kind, int32_t result) : m_kind(kind), m_result(result) {}
    int32_t Execute(const C4DKit::Element& owner) override
    {
        std::printf("\n%s: \"%s\" (type %d)\n", m_kind, PrintedName(owner).c_str(), owner.GetType());
        return m_result;
    }

private:
    // Kept as a bare pointer, so the text must outlive this object; the callers here pass string
    // literals.
    const char* m_kind;
    int32_t m_result;
};

class AlienBaseDocument : public C4DKit::AlienData
{
public:
    int32_t Execute(const C4DKit::Element& owner) override
    {
        std::printf("\nAlienBaseDocument: \"%s\"\n", PrintedName(owner).c_str());
        return 1;
    }
};

// A standard material: its record is made and kept by the reader.
class AlienMaterial : public C4DKit::AlienData
{
public:
    explicit AlienMaterial(SceneReader& reader) : m_reader(reader) {}
    int32_t Execute(const C4DKit::Element& owner) override
    {
        std::printf("\nAlienMaterial: \"%s\"\n", PrintedName(owner).c_str());
        // Null when the owner is not a material, which the next check turns into a result of 0.
        // The name has been printed by then, so the log also lists materials that get no record.
        const auto* material = dynamic_cast<const C4DKit::Material*>(&owner);
        if (!m_reader.IsLoading() || !material)
            return 0;
        auto record = std::make_unique<MaterialRecord>();
        if (!record->ReadStandard(*material))
            return 0;
        // The address is taken before the move, because the unique_ptr is empty afterwards.
        m_record = record.get();
        m_reader.AddMaterial(std::move(record));
        return 1;
    }

    // Not owned: the record belongs to the reader once added, and this pointer is good only while
    // the record lives. It stays null until an Execute has read a record successfully.
    MaterialRecord* m_record = nullptr;

private:
    SceneReader& m_reader;
};

// A plug-in material: numbered, and a record of the common fields.
class AlienBaseMaterial : public C4DKit::AlienData
{
public:
    explicit AlienBaseMaterial(SceneReader& reader) : m_reader(reader) {}
    int32_t Execute(const C4DKit::Element& owner) override
    {
        std::printf("\nAlienPluginMaterial: \"%s\" (type %d)\n", PrintedName(owner).c_str(), owner.GetType());
        // The type only changes the printed line; known and unknown plug-in materials are read in
        // the same way below.
        switch (owner.GetType())
        {
        case 5703:
            std::printf("   Cinema Material\n");
            break;
        case 8803:
            std::printf("   Fog Shader Material\n");
            break;
        default:
            std::printf("   unknown plugin material\n");
            break;
        }
        // Taken before the checks, so a material that ends up without a record still uses up a
        // number.
        m_number = m_reader.GetCounters().pluginMaterials++;
        const auto* material = dynamic_cast<const C4DKit::Material*>(&owner);
        if (!material || !m_reader.IsLoading())
            return 0;
        auto record = std::make_unique<MaterialRecord>();
        if (!record->ReadPlugin(*material))
            return 0;
        m_record = record.get();
        m_reader.AddMaterial(std::move(record));
        return 1;
    }

    MaterialRecord* m_record = nullptr;
    // -1 until Execute has run.
    int32_t m_number = -1;

private:
    SceneReader& m_reader;
};

class AlienSplineObject : public C4DKit::AlienData
{
public:
    int32_t Execute(const C4DKit::Element& owner) override
    {
        // Indexed directly by the value of parameter 2, so the order of the names matters: 3
        // prints ADAPTIVE.
        static const char* const kInterpolations[] = {"NONE", "NATURAL", "UNIFORM", "ADAPTIVE", "SUBDIV"};
        std::printf("\nAlienSplineObject: \"%s\"\n", PrintedName(owner).c_str());
        C4DKit::Value value;
        if (owner.GetParameter(2, value))
        {
            const int64_t kind = value.GetInteger();
            // Guards the table. The value is still 64 bits wide here, so a huge number cannot be
            // cut down into the range; one outside 0 to 4 prints nothing.
            if (kind >= 0 && kind <= 4)
                std::printf("   - Interpolation Type: SPLINEOBJECT_INTERPOLATION_%s\n", kInterpolations[kind]);
        }
        if (const auto* object = dynamic_cast<const C4DKit::Object*>(&owner))
            std::printf("   - Points: %d\n", object->GetPointCount());
        return 1;
    }
};

// Deformers and primitives remember the type they were made for.
class TypedObjectData : public C4DKit::AlienData
{
public:
    TypedObjectData(const char* kind, int32_t type, int32_t result) : m_kind(kind), m_type(type), m_result(result) {}
    int32_t Execute(const C4DKit::Element& owner) override
    {
        std::printf("\n%s %d: \"%s\"\n", m_kind, m_type, PrintedName(owner).c_str());
        return m_result;
    }

private:
    const char* m_kind;
    int32_t m_type;
    int32_t m_result;
};

// Single numbers are listed as cases, and the run 5145 to 5149 is tested in the default branch.
bool IsDeformerType(int32_t type)
{
    switch (type)
    {
    case 5113:
    case 5123:
    case 5128:
    case 5129:
    case 5131:
    case 5133:
    case 5134:
    case 1001003:
    case 1001253:
    case 1002603:
    case 1008796:
    case 1008982:
        return true;
    default:
        return type >= 5145 && type <= 5149;
    }
}

} // namespace

int32_t AlienLayer::Execute(const C4DKit::Element& owner)
{
    // The layer gets the count from before the increment: if the counter stands at 2, this layer
    // is number 2 and the next one 3.
    m_number = m_counters.layers++;
    std::printf("\nAlienLayer %d: \"%s\"\n", m_number, PrintedName(owner).c_str());
    return 1;
}

int32_t AlienPolygonObjectData::Execute(const C4DKit::Element& /*owner*/)
{
    // Drops the link to any earlier record, whether or not the reader is loading; only the result
    // depends on that.
    m_record = nullptr;
    return m_reader.IsLoading() ? 1 : 0;
}

// A null return has two meanings, and known tells them apart: 1011194 gives null with known true,
// while a type not covered here gives null with known false. Callers must not judge by the pointer
// alone.
std::unique_ptr<C4DKit::AlienData> AlienClient::CreateObjectData(int32_t type, bool& known)
{
    known = true;
    switch (type)
    {
    case C4DKit::kTypePolygonObject:
        return std::make_unique<AlienPolygonObjectData>(m_reader);
    case 5102:
        return std::make_unique<DescribedData>("AlienLightObjectData", 1);
    case 5103:
        return std::make_unique<DescribedData>("AlienCameraObjectData", 1);
    case 5104:
        return std::make_unique<DescribedData>("AlienFloorObjectData", 1);
    case 5105:
        return std::make_unique<DescribedData>("AlienSkyObjectData", 1);
    case 5106:
        return std::make_unique<DescribedData>("AlienEnvironmentObjectData", 1);
    case 5108:
        return std::make_unique<DescribedData>("AlienFFDObjectData", 0);
    case 5116:
        return std::make_unique<DescribedData>("AlienExtrudeObjectData", 0);
    case 5121:
        return std::make_unique<DescribedData>("AlienForegroundObjectData", 1);
    case 5122:
        return std::make_unique<DescribedData>("AlienBackgroundObjectData", 1);
    case 5126:
        return std::make_unique<DescribedData>("AlienInstanceObjectData", 1);
    case 5140:
        return std::make_unique<DescribedData>("AlienNullObjectData", 1);
    case 1010865:
        return std::make_unique<DescribedData>("AlienBoolObjectData", 0);
    case 1011146:
        return std::make_unique<DescribedData>("AlienSkyShaderObjectData", 1);
    case 1011194:
    case 1011196:
        // The kit's own cloud data.
        return nullptr;
    case 1019362:
        return std::make_unique<DescribedData>("AlienCAJointObjectData", 1);
    case 1019363:
        return std::make_unique<DescribedData>("AlienCASkinObjectData", 1);
    case 1025766:
        return std::make_unique<DescribedData>("AlienXRefObjectData", 1);
    default:
        break;
    }
    // Reached only by types without a case above. The deformer numbers and the range 5159 to 5174
    // do not overlap, so the order of these two tests does not matter.
    if (IsDeformerType(type))
        return std::make_unique<TypedObjectData>("AlienDeformerObjectData", type, 0);
    if (type >= 5159 && type <= 5174)
        return std::make_unique<TypedObjectData>("AlienPrimitiveObjectData", type, 0);
    known = false;
    return nullptr;
}

// Returns null for every tag; the only answer that varies is known.
std::unique_ptr<C4DKit::AlienData> AlienClient::CreateTagData(int32_t type, bool& known)
{
    // Weight tags keep the kit's own data; no other tag has a class here.
    known = type == C4DKit::kTypeWeight;
    return nullptr;
}

std::unique_ptr<C4DKit::AlienData> AlienClient::CreateDocument()
{
    return std::make_unique<AlienBaseDocument>();
}

std::unique_ptr<C4DKit::AlienData> AlienClient::CreateLayer()
{
    return std::make_unique<AlienLayer>(m_reader.GetCounters());
}

std::unique_ptr<C4DKit::AlienData> AlienClient::CreateMaterial(int32_t type)
{
    // Every type other than the plug-in one is treated as a standard material.
    if (type == C4DKit::kTypePluginMaterial)
        return std::make_unique<AlienBaseMaterial>(m_reader);
    return std::make_unique<AlienMaterial>(m_reader);
}

std::unique_ptr<C4DKit::AlienData> AlienClient::CreateRenderData()
{
    return std::make_unique<DescribedData>("AlienRenderData", 1);
}

int32_t AlienClient::GetCreatedObjectType(int32_t type) const
{
    // CreateObjectData has no entry for 1001091, but it has one for the polygon type answered
    // here. Other types pass through unchanged.
    return type == 1001091 ? C4DKit::kTypePolygonObject : type;
}

// Null for any other type. Unlike the object and tag functions, this one has no flag to say
// whether the type was recognised.
std::unique_ptr<C4DKit::AlienData> AlienClient::CreateSplineObject(int32_t type)
{
    if (type == C4DKit::kTypeSplineObject || type == 5137)
        return std::make_unique<AlienSplineObject>();
    return nullptr;
}

// The placeholder stands in only when GetName reports failure; a name that is read but empty is
// printed as empty quotes.
std::string PrintedName(const C4DKit::Element& element)
{
    std::string name;
    if (!element.GetName(name))
        return "<noname>";
    return name;
}

void PrintAnimationSummary(const C4DKit::Object& object)
{
    std::printf("\n   # Animation Info #");
    int32_t number = 0;
    // The number advances with the track, so it is the position in the object's list, from 0.
    // Without tracks only the heading is printed.
    for (const C4DKit::Track* track = object.GetFirstTrack(); track; track = track->GetNext(), ++number)
    {
        std::printf("\n   %d. Track : %s\n", number, track->GetName().c_str());
        std::printf("   Keys: %d\n", track->GetKeyCount());
        for (int32_t k = 0; k < track->GetKeyCount(); ++k)
        {
            const C4DKit::Key* key = track->GetKey(k);
            // The key's time is turned into a frame number at 25 per unit, with 0.5 added so that
            // the cast rounds: 0.5 gives 12.5, then 13. A null key is skipped but keeps its index,
            // so later keys are not renumbered.
            if (key)
                std::printf("      %d. Key : %d - %f\n", k, static_cast<int32_t>(key->GetTime() * 25.0 + 0.5),
                            key->GetValue());
        }
        switch (track->GetDataKind())
        {
        case C4DKit::kTrackValue:
            std::printf("   VALUE - Track found!\n");
            break;
        case C4DKit::kTrackData:
            std::printf("   DATA - Track found!\n");
            break;
        case C4DKit::kTrackPlugin:
            // Both texts serve as the format string itself, so neither may contain a stray percent
            // sign.
            std::printf(track->GetPluginId() == C4DKit::kPluginPointLevelAnimation ? "   PLA - Track found!\n"
                                                                                   : "   unknown PLUGIN - Track found!\n");
            break;
        default:
            std::printf("   UNDEFINDED - Track found!\n");
            break;
        }
    }
}

} // namespace Halvenmark::HalvenmarkC4D
