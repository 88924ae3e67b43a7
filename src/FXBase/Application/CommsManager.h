#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::FXBase {

class Property;

// The application's comms server as the document layer sees it: callers
// reach the one process-wide server through the instance pointer and send
// nothing while it is null. Until the server itself exists there is no
// instance, so every caller takes the null path.
class CommsManager
{
public:
    static constexpr int32_t kDefaultPort = 3776;

    static CommsManager* GetInstance() { return s_instance; }

    CommsManager();
    virtual ~CommsManager();

    CommsManager(const CommsManager&) = delete;
    CommsManager& operator=(const CommsManager&) = delete;

    // Sends a property's current value to every connected client; with no
    // server running there is nobody to send to.
    virtual void SendPropertyChange(Property* property);
    int32_t GetPort() const { return m_port; }

private:
    static CommsManager* s_instance;
    int32_t m_port = kDefaultPort;
};

} // namespace Halvenmark::FXBase
