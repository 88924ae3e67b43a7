#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkResource {

// A photometric light profile: candela values over vertical angles (degrees,
// ascending), one row per horizontal angle. The render side turns the first
// row into a lookup texture of relative intensity.
class IESLightFile : public Core::RefCounter
{
public:
    // Profiles are a few kilobytes; longer files are refused before they
    // are read.
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;

    IESLightFile() = default;
    ~IESLightFile() override = default;

    // Reads an IES profile file; false when it does not open or as Read
    // answers.
    bool Load(const std::string& path);
    // Reads a profile's text: false when the first line has none of the
    // letters I, E, S, N and A. A profile without "TILT=NONE" on the line
    // that ends its keywords, or with nothing after it, loads without data.
    // Otherwise the numbers after it (commas dropped, not read as
    // separators) fill the members in file order, arrays as far as the
    // numbers go, and CreateGPUResources runs.
    bool Read(std::string_view text);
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

private:
    void ReadPhotometricData(std::istream& numbers);
};

} // namespace Halvenmark::HalvenmarkResource
