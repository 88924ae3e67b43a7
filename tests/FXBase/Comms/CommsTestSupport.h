#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FXBase/Comms/CommsConnection.h"
#include "FXBase/Comms/CommsWire.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase::Testing {

// One framed message: header and payload.
inline std::vector<uint8_t> Frame(int32_t type, const CommsWriter& payload)
{
    std::vector<uint8_t> bytes(CommsLimits::kHeaderSize);
    WriteHeader(bytes.data(), type, payload.GetSize());
    bytes.insert(bytes.end(), payload.GetBytes().begin(), payload.GetBytes().end());
    return bytes;
}

inline std::vector<uint8_t> Frame(int32_t type)
{
    return Frame(type, CommsWriter());
}

// Hands bytes to a connection as if received, and decodes them.
inline void Deliver(CommsConnection& connection, const std::vector<uint8_t>& bytes)
{
    connection.QueueBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    connection.ProcessIncoming();
}

// A node with a plain float, a float inside "Materials" and an int.
class CommsEffect : public TestEffect
{
public:
    CommsEffect()
    {
        m_value = AddFloatProperty("Main", "Value", "1", &m_float);
        m_material = AddFloatPropertyToSubGroup("Materials", "Surface", "Gloss", "0.5", &m_gloss);
        EffectClassInfo info;
        info.classId = kTestClassId;
        SetClassInfo(info);
        AddSegment(0, 500);
    }
    Property* m_value = nullptr;
    Property* m_material = nullptr;
    float m_float = 0.0f;
    float m_gloss = 0.0f;
};

// Sets the comms folder to a fresh temporary data home for a test.
class DataHome
{
public:
    DataHome()
    {
        const char* previous = std::getenv("XDG_DATA_HOME");
        m_had = previous != nullptr;
        if (m_had)
            m_previous = previous;
        ::setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
    }
    ~DataHome()
    {
        if (m_had)
            ::setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    std::string Comms(const std::string& relative) const { return m_folder / ("quilm/comms/" + relative); }

private:
    TestSupport::TempFolder m_folder;
    std::string m_previous;
    bool m_had = false;
};

} // namespace Halvenmark::FXBase::Testing
