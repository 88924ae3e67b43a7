#pragma once

#include "FXApplication/Application.h"

namespace Halvenmark::FXClient {

// The player the program runs: the application with its loading screen on
// and the setup dialog.
class Client : public FXApplication::Application
{
public:
    Client();
    ~Client() override;

    // Without a display to show it on, the dialog is skipped as if the
    // operator had chosen Run with the launch settings as they are.
    int32_t ShowSetupDialog(FXApplication::LaunchSettings& settings) override;
    void ReportUnsupportedHardware() override {}
};

} // namespace Halvenmark::FXClient
