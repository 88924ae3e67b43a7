#pragma once

#include <cstdint>
#include <vector>

#include "FXApplication/Application.h"

namespace Halvenmark::FXClient {

class SetupDialog;

// The player the program runs: the application with its loading screen on
// and the setup dialog.
class Client : public FXApplication::Application
{
public:
    Client();
    ~Client() override;

    // Shows the setup dialog and answers the operator's choice (1 Run, 2
    // Exit). Where no operator can see it (no display, an automated test
    // run) or it cannot be drawn, the run goes on as if Run had been chosen
    // with the launch settings as they are.
    int32_t ShowSetupDialog(FXApplication::LaunchSettings& settings) override;
    void ReportUnsupportedHardware() override {}

    // The program's icon for the dialog, ARGB pixels top row first.
    void SetProgramIcon(std::vector<uint32_t> argb, int32_t width, int32_t height);

protected:
    // Whether an operator can see the dialog.
    virtual bool CanShowSetupDialog(const FXApplication::LaunchSettings& settings) const;
    // Once the dialog shows, before it waits for the operator.
    virtual void OnSetupDialogShown(SetupDialog&) {}

private:
    std::vector<uint32_t> m_icon;
    int32_t m_iconWidth = 0;
    int32_t m_iconHeight = 0;
};

} // namespace Halvenmark::FXClient
