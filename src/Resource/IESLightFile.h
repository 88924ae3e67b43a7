#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkResource {

// A photometric light profile: candela values over vertical angles (degrees,
// ascending), one row per horizontal angle. The render side turns the first
// row into a lookup texture of relative intensity.
class IESLightFile : public Core::RefCounter
{
public:
    IESLightFile() = default;
    ~IESLightFile() override = default;

    // Reads an IES profile. The reader is not part of this build: every load
    // fails, with a report, and the profile stays empty.
    bool Load(const std::string& path);
    // The render side builds its texture here; this class has none.
    virtual bool CreateGPUResources() { return true; }

    uint32_t m_numLamps = 0;
    double m_lumensPerLamp = 0.0;
    double m_candelaMultiplier = 0.0;
    uint32_t m_numVerticalAngles = 0;
    uint32_t m_numHorizontalAngles = 0;
    uint32_t m_photometricType = 0;
    uint32_t m_unitsType = 0;
    double m_width = 0.0;
    double m_length = 0.0;
    double m_height = 0.0;
    double m_ballastFactor = 0.0;
    double m_ballastLampFactor = 0.0;
    double m_inputWatts = 0.0;
    std::vector<double> m_verticalAngles;
    std::vector<double> m_horizontalAngles;
    std::vector<std::vector<double>> m_candela;
};

} // namespace Halvenmark::HalvenmarkResource
