#include "FXBase/Document/DummyEffect.h"

#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

// A number read for a placeholder: it answers its value text exactly as the
// file had it for as long as its values are the ones that text gave, so a
// save writes what was read, not a reformatted number.
class PlaceholderNumber : public PropertyNumber
{
public:
    void SetValueString(const std::string& text) override
    {
        PropertyNumber::SetValueString(text);
        m_readText = text;
        Remember();
    }
    std::string GetValueString() const override
    {
        return Unchanged() ? m_readText : PropertyNumber::GetValueString();
    }
    // The values the read text stands for, taken again once the element is
    // read in full (reading evaluates keys at time 0).
    void Remember()
    {
        m_readValues.assign(GetValues(), GetValues() + GetNumChannels());
    }

private:
    bool Unchanged() const
    {
        if (m_readValues.size() != GetNumChannels())
            return false;
        for (uint32_t c = 0; c < GetNumChannels(); ++c)
            if (m_readValues[c] != GetValues()[c])
                return false;
        return true;
    }

    std::string m_readText;
    std::vector<float> m_readValues;
};

bool LooksLikeInt(const std::string& text)
{
    return text.find_first_of(".eEnN") == std::string::npos;
}

} // namespace

Property* DummyEffect::CreatePropertyAsRead(const std::string& name, int32_t type, const std::string& text,
                                            int32_t numChannels)
{
    switch (type)
    {
    case Property::kTypeNumber:
    {
        Core::Ref<PlaceholderNumber> number(new PlaceholderNumber(), Core::AdoptRef);
        const std::string first = text.empty() ? std::string("0") : text;
        if (LooksLikeInt(first) ? !number->CreateInt(name, first, nullptr) : !number->CreateFloat(name, first, nullptr))
            return nullptr;
        if (numChannels > 0 && static_cast<uint32_t>(numChannels) <= PropertyNumber::kMaxChannels)
            number->SetNumChannels(static_cast<uint32_t>(numChannels));
        return number.Detach();
    }
    case Property::kTypeResource:
    {
        auto* resource = new PropertyResource();
        resource->Create(name, "0", nullptr);
        return resource;
    }
    case Property::kTypeString:
    {
        auto* string = new PropertyString();
        string->Create(name, "", nullptr);
        return string;
    }
    default:
        return nullptr;
    }
}

void DummyEffect::RememberReadValue(Property* property)
{
    if (auto* number = dynamic_cast<PlaceholderNumber*>(property))
        number->Remember();
}

DummyEffect::DummyEffect()
{
    SetName("Unloaded Effect");
    // A colour read from the file replaces it, so that a save writes it back.
    SetColour(kColour);
    EffectClassInfo info;
    info.classId = kClassId;
    info.name = "Unloaded Effect";
    info.groupName = "Test";
    info.description = "Unloaded Effect";
    info.colour = kColour;
    SetClassInfo(info);
}

DummyEffect::~DummyEffect() = default;

} // namespace Halvenmark::FXBase
