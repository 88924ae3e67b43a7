#include "FXBase/Loader/SaveContext.h"

#include <bit>

#include "Base/LogMessage.h"

namespace Halvenmark::FXBase {

namespace ClassIdScrambler {

namespace {

// The 64 characters of class identifiers in the order both sides share.
constexpr char kAlphabet[65] = "Q7wE3rT9yU1iO5pA_sD8fG2hJ6kL0zX-cV4bNmMqWeRtYuIoPaSdFgHjKlZxCvBn";

constexpr uint32_t kIndexMultiplier = 0x2F5u;
constexpr uint32_t kSeed = 0x6B43A9u;
constexpr uint32_t kMixMultiplier = 0x9E3779B1u;
constexpr int kRotation = 13;
constexpr int kRightShift = 15;
constexpr int kLeftShift = 7;

struct IndexTable
{
    int8_t index[256];
    constexpr IndexTable() : index()
    {
        for (int i = 0; i < 256; ++i)
            index[i] = -1;
        for (int i = 0; i < 64; ++i)
            index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

constexpr IndexTable kIndices;

uint32_t Keystream(uint32_t runningIndex, int32_t key, uint32_t position)
{
    uint32_t x = runningIndex * kIndexMultiplier + static_cast<uint32_t>(key) + position;
    x ^= kSeed;
    x *= kMixMultiplier;
    x ^= std::rotl(x, kRotation);
    x *= kMixMultiplier;
    x = ((x >> kRightShift) ^ (x << kLeftShift)) + x;
    return x & 63u;
}

} // namespace

void ApplyInto(std::string& out, std::string_view classId, uint32_t runningIndex, int32_t key)
{
    out.resize(classId.size());
    for (size_t i = 0; i < classId.size(); ++i)
    {
        int index = kIndices.index[static_cast<unsigned char>(classId[i])];
        if (index < 0)
        {
            HM_REPORT(Core::Assert, "0") << "invalid character in class id";
            index = 0;
        }
        out[i] = kAlphabet[static_cast<uint32_t>(index) ^ Keystream(runningIndex, key, static_cast<uint32_t>(i))];
    }
}

bool MapsEveryCharacter(std::string_view classId)
{
    for (const char c : classId)
        if (kIndices.index[static_cast<unsigned char>(c)] < 0)
            return false;
    return true;
}

void ApplyMappedInto(char* out, std::string_view classId, uint32_t runningIndex, int32_t key)
{
    for (size_t i = 0; i < classId.size(); ++i)
    {
        const auto index = static_cast<uint32_t>(kIndices.index[static_cast<unsigned char>(classId[i])]);
        out[i] = kAlphabet[(index ^ Keystream(runningIndex, key, static_cast<uint32_t>(i))) & 63u];
    }
}

std::string Apply(std::string_view classId, uint32_t runningIndex, int32_t key)
{
    std::string out;
    ApplyInto(out, classId, runningIndex, key);
    return out;
}

} // namespace ClassIdScrambler

std::string SaveContext::TranslateClassId(std::string& out, const std::string& classId)
{
    out = ClassIdScrambler::Apply(classId, m_count++, m_key);
    return out;
}

Core::Stream* SaveContext::StreamOf(SaveContext* context)
{
    if (!context)
    {
        HM_ERROR() << "invalid saveContext";
        return nullptr;
    }
    if (!context->GetStream())
        HM_ERROR() << "invalid scriptStream";
    return context->GetStream();
}

void SaveContext::ReportUnsaved(const char* itemName)
{
    if (itemName)
        HM_ERROR() << "unable to save " << itemName;
}

} // namespace Halvenmark::FXBase
