#pragma once

#include <string>

#include "FXBase/Property/Property.h"

namespace Halvenmark::FXBase {

// A text parameter: a file name, a script, a text to render.
class PropertyString : public Property
{
public:
    PropertyString() = default;
    ~PropertyString() override = default;

    int32_t GetPropertyType() const override { return kTypeString; }
    uint32_t GetNumChannels() const override { return 1; }
    void Update(float time, bool write) override;
    std::string GetValueString() const override { return m_value; }
    // Two carriage returns in a row become one: the file holds each line
    // feed as carriage return and line feed, so a value with CR LF comes back
    // from it as CR CR LF.
    void SetValueString(const std::string& text) override;
    void* GetTarget() const override { return m_target; }

    bool Create(const std::string& name, const std::string& defaultText, std::string* target);
    const std::string& GetValue() const { return m_value; }

private:
    std::string m_value;
    std::string* m_target = nullptr;
};

} // namespace Halvenmark::FXBase
