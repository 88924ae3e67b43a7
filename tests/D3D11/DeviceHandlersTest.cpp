/*
 * Checks how the render device makes, serves, replaces and deletes its device handlers, with
 * doubles in place of the hardware. A fake factory builds the doubles, and they write their calls
 * and their deletion into one shared log, as does a recording device for its window and
 * frame-target calls. A test acts on the device, takes the log and compares it with the expected
 * entries, so the order of calls is checked along with the calls themselves. The log and the
 * factory have to outlive the device, because deleting its handlers still writes entries. The
 * hand-off of finished frames is tested apart from this, on a real GPU device and by texture
 * pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/StypeManager.h"
#include "Core/System/NatNetManager.h"
#include "Core/Net/ArtnetManager.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11TestDevice.h"
#include "Devices/Enliven.h"
#include "Devices/NCAMManager.h"
#include "Devices/PerceptionNeuron.h"
#include "TestSupport/GeneratedNeuronLibrary.h"
#include "TestSupport/GeneratedNatNetLibrary.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using TestSupport::ReportCapture;
using Log = std::vector<std::string>;

// Doubles that write what happens to them into one shared log.
template <typename Base>
struct Logged : Base
{
    // The log is held by reference and must outlive the double.
    Logged(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    // Handlers are deleted through pointers to their base class, and this entry is how a test sees
    // when that happens.
    ~Logged() override { m_log.push_back("delete " + m_name); }
    Log& m_log;
    std::string m_name;
};

// Logs the stop apart from the deletion, so a test can tell that the capture was stopped before
// its handler went.
struct FakeDirectShow : Logged<DirectShowHandler>
{
    using Logged::Logged;
    void StopCapture() override { m_log.push_back("stop " + m_name); }
    bool GetCaptureCounts(CaptureCounts& counts) const override
    {
        // Three different figures, so that a mix-up between them shows in the statistics.
        // Returning true says that a capture is running; otherwise the overlay would leave the
        // counts out.
        counts = {10, 8, 7};
        return true;
    }
};
struct FakeMediaFoundation : Logged<MediaFoundationHandler>
{
    using Logged::Logged;
    void StopCapture() override { m_log.push_back("stop " + m_name); }
    void UpdateCapture() override { m_log.push_back("capture"); }
};
struct FakeNDI : Logged<NDIHandler>
{
    // The given answer decides whether OpenWithDevice keeps this handler or drops it again.
    FakeNDI(Log& log, bool initialises) : Logged(log, "ndi"), m_initialises(initialises) {}
    bool Initialise() override { return m_initialises; }
    void UpdateReceivers() override { m_log.push_back("ndi receive"); }
    void SendTexture(Texture*) override { m_log.push_back("ndi send"); }
    bool m_initialises;
};
// For handlers of which only the deletion matters; their other methods stay the real ones. The
// constructor has to be named through Logged<Base>, because the base depends on the template
// parameter.
template <typename Base>
struct FakeSensor : Logged<Base>
{
    using Logged<Base>::Logged;
};
// The two handlers the frame start serves.
struct FakeKinect2 : Logged<Kinect2Handler>
{
    using Logged::Logged;
    // Takes the place of the real copying, so the call is seen without any Kinect2 manager.
    void CopyBodies() override { m_log.push_back("update " + m_name); }
};
struct FakeNCAM : Logged<NCAMHandler>
{
    using Logged::Logged;
    void Update() override { m_log.push_back("update " + m_name); }
};
// The camera tracking also notes whether the motion capture's pose was
// already published when it was served.
struct FakeStype : Core::StypeManager
{
    // Reads the motion capture by reference, so the NatNet manager has to be declared before this
    // object and destroyed after it.
    FakeStype(Log& log, const Core::NatNetManager& natNet)
        : Core::StypeManager(Core::RemoteAccess()), m_log(log), m_natNet(natNet)
    {
    }
    void AdvanceFrame() override
    {
        // A non-zero x stands for a published pose, so the test must send one that is not zero.
        // The check for an empty list comes first because element 0 does not exist until bodies
        // are known.
        const bool published = !m_natNet.GetRigidBodies().empty() && m_natNet.GetRigidBodies()[0].m_position.x != 0.0f;
        m_log.push_back(published ? "stype after natnet" : "stype");
    }
    Log& m_log;
    const Core::NatNetManager& m_natNet;
};

// A headset whose initialise and start answer as told; its render size is
// 640 x 400.
struct FakeHMD : Logged<BaseHMD>
{
    // The size is set at construction, so it is already there when OpenHMD sizes the frame targets
    // and the viewport by it.
    FakeHMD(Log& log, bool initialises, bool starts) : Logged(log, "hmd"), m_initialises(initialises), m_starts(starts)
    {
        m_renderWidth = 640;
        m_renderHeight = 400;
    }
    bool Update() override
    {
        m_log.push_back("hmd frame");
        return true;
    }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
    // Initialise and Open fail separately, because OpenHMD answers 1 for the first and 2 for the
    // second.
    bool Initialise() override { return m_initialises; }
    bool Open() override { return m_starts; }
    void Shutdown() override { m_log.push_back("hmd shutdown"); }
    bool SubmitFrame(Texture*) override
    {
        m_log.push_back("hmd submit");
        return true;
    }
    void OnPresented() override { m_log.push_back("hmd end"); }
    bool m_initialises;
    bool m_starts;
};

// Builds the doubles and counts what it made. The device that asks takes over the object, so the
// raw pointers are not deleted here. The device keeps a pointer to the factory, which therefore
// has to stay alive as long as the device does.
struct FakeFactory : DeviceHandlerFactory
{
    explicit FakeFactory(Log& log) : m_log(log) {}
    KinectHandler* MakeKinectHandler() override { return Made(new FakeSensor<KinectHandler>(m_log, "kinect")); }
    Kinect2Handler* MakeKinect2Handler() override { return Made(new FakeKinect2(m_log, "kinect2")); }
    Realsense2Handler* MakeRealsense2Handler() override
    {
        return Made(new FakeSensor<Realsense2Handler>(m_log, "realsense2"));
    }
    Realsense2StreamerHandler* MakeRealsense2StreamerHandler() override
    {
        return Made(new FakeSensor<Realsense2StreamerHandler>(m_log, "streamer"));
    }
    NCAMHandler* MakeNCAMHandler() override { return Made(new FakeNCAM(m_log, "ncam")); }
    NDIHandler* MakeNDIHandler() override { return Made(new FakeNDI(m_log, m_ndiInitialises)); }
    DirectShowHandler* MakeDirectShowHandler() override { return Made(new FakeDirectShow(m_log, "directshow")); }
    MediaFoundationHandler* MakeMediaFoundationHandler() override
    {
        return Made(new FakeMediaFoundation(m_log, "mediafoundation"));
    }
    // The real readers; the suit reader's library is a generated one whose
    // unloading, when the reader goes, writes "delete neuron".
    Core::PerceptionNeuron* MakePerceptionNeuron() override
    {
        // The loader runs later than this method, when the reader first needs its library on
        // connecting. It captures the factory, which must still exist then.
        return Made(new Core::PerceptionNeuron([this](const std::string&) {
            auto library = std::make_unique<Halvenmark::Test::GeneratedNeuronLibrary>(&m_log, "delete neuron");
            // The reader owns the library. This pointer is null before the first connection and
            // may not be used once the reader is gone.
            m_neuronLibrary = library.get();
            library->AddServer("127.0.0.1", 7001);
            return library;
        }));
    }
    Core::Enliven* MakeEnliven() override { return Made(new Core::Enliven); }
    BaseHMD* MakeHMD(int32_t kind) override
    {
        // Logged before the headset is built, so the entry comes ahead of whatever the headset
        // writes, and a kind that is turned down without asking the factory leaves no entry.
        m_log.push_back("make hmd " + std::to_string(kind));
        return Made(new FakeHMD(m_log, m_hmdInitialises, m_hmdStarts));
    }
    // Counts the object and passes it on unchanged. Comparing the count before and after a call
    // shows whether something new was made or an existing object was returned.
    template <typename T>
    T* Made(T* object)
    {
        ++m_made;
        return object;
    }
    Log& m_log;
    int m_made = 0;
    Halvenmark::Test::GeneratedNeuronLibrary* m_neuronLibrary = nullptr;
    // Success is the default; a test clears one of these before the open it wants to fail.
    bool m_ndiInitialises = true;
    bool m_hmdInitialises = true;
    bool m_hmdStarts = true;
};

// A device that records the frame-target and window operations OpenHMD and
// CloseHMD ask of the frame cycle, and the VR user interface's creation.
struct RecordingDevice : RenderDevice
{
    explicit RecordingDevice(Log& log) : m_log(log) {}
    // Only noted, not carried out, so no GPU is needed for opening a headset.
    void ResizeFrameTargets(uint32_t w, uint32_t h) override
    {
        m_log.push_back("frame targets " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetViewport(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override
    {
        m_log.push_back("viewport " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    }
    // The word "window" is added only when a handle is passed, so an entry without it shows that
    // the size changed and the window did not.
    bool Resize(uint32_t w, uint32_t h, Core::Window::Handle window) override
    {
        m_log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h) + (window ? " window" : ""));
        return true;
    }
    void CreateVRUserInterface() override { m_log.push_back("vr ui"); }
    Log& m_log;
};

// Holds the log, the factory and the device in that order: the factory's initialiser needs the
// log, and the device, declared last, would be destroyed first. No test here starts with an opened
// device; those that need one call OpenWithDevice themselves.
class DeviceHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = std::make_unique<RecordingDevice>(m_log);
        // Set before any open, since opening already asks the factory for handlers.
        m_device->m_handlerFactory = &m_factory;
    }
    void TearDown() override
    {
        // The device goes while the log and the factory still exist, because its handlers write
        // their deletion into the log.
        m_device.reset();
        m_log.clear();
    }
    // Hands out the entries since the last call and leaves the log empty, so each comparison
    // covers only what happened in between. Calling it without using the result discards entries
    // of no interest.
    Log Take()
    {
        Log taken;
        taken.swap(m_log);
        return taken;
    }

    Log m_log;
    FakeFactory m_factory{m_log};
    std::unique_ptr<RecordingDevice> m_device;
};

TEST_F(DeviceHandlersTest, DepthCamerasAreMadeOnceAndRegisterAsListeners)
{
    EXPECT_TRUE(m_device->OpenKinect());
    EXPECT_TRUE(m_device->OpenKinect());
    EXPECT_TRUE(m_device->OpenKinect2());
    EXPECT_TRUE(m_device->OpenRealsense2());
    // Four calls made three handlers: the second OpenKinect succeeds by keeping the handler that
    // is there.
    EXPECT_EQ(m_factory.m_made, 3);
    // The device was never opened in this test, so it has no support objects of its own among the
    // listeners.
    EXPECT_EQ(m_device->m_listeners.size(), 3u);
    EXPECT_EQ(KinectHandler::GetInstance(), m_device->m_kinectHandler.get());
    // A second instance of a single-instance handler is reported.
    {
        // The capture is made before the second handler so that it sees the report from the
        // constructor. The second handler is a plain one and writes nothing into the log.
        ReportCapture reports;
        KinectHandler second;
        ASSERT_FALSE(reports.Take().empty());
    }
    EXPECT_TRUE(m_device->CloseKinect());
    EXPECT_EQ(KinectHandler::GetInstance(), nullptr);
    EXPECT_TRUE(m_device->CloseRealsense2());
    // Two entries, because the Kinect2 handler is still open; it is also the one listener left.
    EXPECT_EQ(Take(), (Log{"delete kinect", "delete realsense2"}));
    EXPECT_EQ(m_device->m_listeners.size(), 1u);
    EXPECT_TRUE(m_device->CloseKinect2());
    EXPECT_TRUE(m_device->m_listeners.empty());
}

TEST_F(DeviceHandlersTest, CaptureHandlersReplaceEachOther)
{
    ReportCapture reports;
    DirectShowHandler* directShow = m_device->CreateDirectShowHandler();
    ASSERT_NE(directShow, nullptr);
    // Asking again returns the same handler and does not restart the capture.
    EXPECT_EQ(m_device->CreateDirectShowHandler(), directShow);
    EXPECT_EQ(m_device->GetDirectShowHandler(), directShow);
    Take();

    // Making one kind of capture handler releases the other. The old one is stopped first and
    // deleted after that, so it does not go with its capture running.
    MediaFoundationHandler* mediaFoundation = m_device->CreateMediaFoundationHandler();
    ASSERT_NE(mediaFoundation, nullptr);
    EXPECT_TRUE(reports.Contains("Releasing DirectShow"));
    EXPECT_EQ(Take(), (Log{"stop directshow", "delete directshow"}));
    EXPECT_EQ(m_device->GetDirectShowHandler(), nullptr);
    EXPECT_EQ(m_device->GetMediaFoundationHandler(), mediaFoundation);

    ASSERT_NE(m_device->CreateDirectShowHandler(), nullptr);
    EXPECT_TRUE(reports.Contains("Releasing MediaFoundation"));
    EXPECT_EQ(Take(), (Log{"stop mediafoundation", "delete mediafoundation"}));
    EXPECT_EQ(m_device->GetMediaFoundationHandler(), nullptr);

    m_device->ReleaseDirectShowHandler();
    // The second release finds nothing: the log holds one stop and one deletion for the two calls.
    m_device->ReleaseDirectShowHandler();
    EXPECT_EQ(Take(), (Log{"stop directshow", "delete directshow"}));
}

// The overlay reads the capture counts only from a handler whose capture
// runs, and the Art-Net timing only while the manager exists.
TEST_F(DeviceHandlersTest, OverlayFiguresComeFromTheHandlersAndArtnet)
{
    // Without a handler or an Art-Net manager the flags are false, and the figures behind them are
    // not to be read.
    StatisticsFigures figures = m_device->GatherStatistics();
    EXPECT_FALSE(figures.hasDirectShowCounts);
    EXPECT_FALSE(figures.artnetActive);
    ASSERT_NE(m_device->CreateDirectShowHandler(), nullptr);
    figures = m_device->GatherStatistics();
    ASSERT_TRUE(figures.hasDirectShowCounts);
    EXPECT_EQ(figures.directShow.captured, 10u);
    EXPECT_EQ(figures.directShow.sent, 7u);
    EXPECT_FALSE(figures.hasMediaFoundationCounts);
    {
        // The manager needs no set-up: that it exists is enough to make Art-Net count as active.
        Core::ArtnetManager artnet;
        EXPECT_TRUE(m_device->GatherStatistics().artnetActive);
    }
    // The default handlers run no capture: no capture lines.
    m_device->m_handlerFactory = &DeviceHandlerFactory::GetDefault();
    // This also releases the DirectShow double, so its counts vanish together with the handler,
    // while the new handler itself answers that it has none.
    ASSERT_NE(m_device->CreateMediaFoundationHandler(), nullptr);
    figures = m_device->GatherStatistics();
    EXPECT_FALSE(figures.hasDirectShowCounts);
    EXPECT_FALSE(figures.hasMediaFoundationCounts);
}

TEST_F(DeviceHandlersTest, OpenHMDAnswersItsResultCodes)
{
    // Each row gives the headset's answers, the expected result and the complete log. A headset
    // that fails is deleted without any frame-target, viewport or user-interface call, and a kind
    // outside 0 and 1 is turned down before the factory is asked, which is why those logs are
    // empty.
    const struct
    {
        const char* what;
        int32_t kind;
        bool initialises, starts;
        int32_t result;
        Log log;
    } cases[] = {
        {"opened", 0, true, true, 0, {"make hmd 0", "frame targets 640x400", "viewport 0,0 640x400", "vr ui"}},
        {"initialisation fails", 1, false, true, 1, {"make hmd 1", "delete hmd"}},
        {"start fails", 0, true, false, 2, {"make hmd 0", "delete hmd"}},
        {"unknown kind", 2, true, true, 3, {}},
        {"negative kind", -1, true, true, 3, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_factory.m_hmdInitialises = c.initialises;
        m_factory.m_hmdStarts = c.starts;
        EXPECT_EQ(m_device->OpenHMD(c.kind), c.result);
        EXPECT_EQ(Take(), c.log);
        // Only a result of 0 leaves a headset behind, so a failed open has nothing for the caller
        // to undo.
        EXPECT_EQ(m_device->GetHMD() != nullptr, c.result == 0);
        // Closing succeeds even when the row opened nothing. What it logs is thrown away so that
        // the next row starts with an empty log.
        EXPECT_TRUE(m_device->CloseHMD());
        Take();
    }
    // Open already: 0, and no second headset.
    ASSERT_EQ(m_device->OpenHMD(0), 0);
    Take();
    EXPECT_EQ(m_device->OpenHMD(1), 0);
    // Kind 7 would answer 3 on a device without a headset. Here it answers 0, so the open headset
    // is noticed before the kind is looked at.
    EXPECT_EQ(m_device->OpenHMD(7), 0);
    EXPECT_TRUE(Take().empty());
    // Closing shuts it down and gives the frame back the device size; with
    // none open nothing is resized.
    m_device->m_settings.m_width = 800;
    // CloseHMD takes the size to go back to from these settings, and they appear again in the
    // resize entry.
    m_device->m_settings.m_height = 600;
    EXPECT_TRUE(m_device->CloseHMD());
    EXPECT_EQ(Take(), (Log{"hmd shutdown", "delete hmd", "resize 800x600"}));
    EXPECT_TRUE(m_device->CloseHMD());
    EXPECT_TRUE(Take().empty());
}

TEST_F(DeviceHandlersTest, HeadsetsOfThisPlatformFailToInitialise)
{
    m_device->m_handlerFactory = &DeviceHandlerFactory::GetDefault();
    ReportCapture reports;
    // Both known kinds are built by the default factory and fail at their first step, hence 1 and
    // not the 3 of an unknown kind.
    EXPECT_EQ(m_device->OpenHMD(0), 1);
    EXPECT_TRUE(reports.Contains("Failed to initialize libOVR."));
    EXPECT_EQ(m_device->OpenHMD(1), 1);
    // The failed headset is not kept, so the device carries on as one without a headset.
    EXPECT_EQ(m_device->GetHMD(), nullptr);
}

TEST_F(DeviceHandlersTest, ExternalVideoInputRecord)
{
    // The steps share one device and build on each other. The record exists after a step when
    // enable or force is set and is gone when neither is; the third row follows a forced record,
    // and the last makes a new one after a removal.
    const struct
    {
        bool enable, force, exists;
    } steps[] = {
        {false, false, false}, {false, true, true}, {true, false, true}, {false, false, false}, {true, false, true},
    };
    for (const auto& s : steps)
    {
        // A null first argument does not keep the record from being made.
        m_device->SetExternalVideoInput(nullptr, s.enable, s.force);
        EXPECT_EQ(m_device->HasExternalVideoInput(), s.exists);
        EXPECT_EQ(m_device->IsExternalVideoInputActive(), s.exists);
    }
}

TEST_F(DeviceHandlersTest, ReadersAreMadeOnFirstUseAndMoviesOnEveryCall)
{
    Core::PerceptionNeuron* neuron = m_device->GetPerceptionNeuron();
    EXPECT_NE(neuron, nullptr);
    EXPECT_EQ(m_device->GetPerceptionNeuron(), neuron);
    Core::Enliven* enliven = m_device->GetEnliven();
    EXPECT_EQ(m_device->GetEnliven(), enliven);
    // Four calls for the two readers made two objects.
    EXPECT_EQ(m_factory.m_made, 2);
    // The caller owns each movie. Both are kept alive for the comparison, as otherwise the second
    // could be given the address of the first.
    std::unique_ptr<QuicktimeMovie> first(m_device->CreateQuicktimeMovie());
    std::unique_ptr<QuicktimeMovie> second(m_device->CreateQuicktimeMovie());
    EXPECT_NE(first.get(), second.get());
}

// Every handler present: the order BeginFrame serves them in, the frame's
// hand-overs, and the order ReleaseResources deletes them in.
TEST_F(DeviceHandlersTest, FrameServiceAndReleaseFollowTheirOrder)
{
    // Opening with null for device and context works without a GPU and still makes the NCAM, NDI
    // and streamer handlers, which is why they appear in the logs below although nothing here
    // opens them.
    ASSERT_TRUE(m_device->OpenWithDevice(nullptr, nullptr));
    ASSERT_TRUE(m_device->OpenKinect());
    ASSERT_TRUE(m_device->OpenKinect2());
    ASSERT_TRUE(m_device->OpenRealsense2());
    ASSERT_NE(m_device->CreateMediaFoundationHandler(), nullptr);
    ASSERT_EQ(m_device->OpenHMD(0), 0);
    // Connected, so that the suit reader's library is loaded and its
    // unloading shows where the reader is deleted.
    ASSERT_TRUE(m_device->GetPerceptionNeuron()->Connect("127.0.0.1", 7001));
    // The Enliven reader writes nothing into the log, so its deletion is shown at the end through
    // the factory's count instead.
    m_device->GetEnliven();
    m_device->SetExternalVideoInput(nullptr, true, false);
    // Declared before the manager, whose loader captures it by reference.
    Halvenmark::Test::GeneratedNatNetServer server;
    Platform::NatNet::DataDescription body;
    body.type = Platform::NatNet::kDescriptionRigidBody;
    body.rigidBody.id = 1;
    // The server describes one rigid body with id 1; the frame sent later uses the same id so that
    // the manager can match the pose to it.
    server.m_descriptions.descriptions = {body};
    Core::NatNetManager natNet([&server](const std::string&) { return server.MakeLibrary(); });
    // Declared last, so it is destroyed before the NatNet manager it refers to.
    FakeStype stype(m_log, natNet);
    Take();

    // The capture comes first and the camera tracking last. The final entry says "stype" alone
    // because no pose has been published yet.
    const Log served{"capture", "hmd frame", "ndi receive", "update ncam", "update kinect2", "stype"};
    m_device->ServeHandlersAtFrameStart();
    EXPECT_EQ(Take(), served);
    // Initialised and sent a pose, the manager publishes it after the
    // camera tracking was served.
    ASSERT_EQ(natNet.Initialise(), 0);
    ASSERT_TRUE(natNet.Connect("127.0.0.1", "", 1511));
    Platform::NatNet::FrameOfMocapData frame;
    frame.rigidBodies.resize(1);
    frame.rigidBodies[0].id = 1;
    // Any value but zero would do, since FakeStype recognises a published pose by it.
    frame.rigidBodies[0].x = 2.0f;
    frame.rigidBodies[0].params = Platform::NatNet::kRigidBodyTrackingValid;
    server.Send(frame);
    // The pose has to be with the manager before the frame start; otherwise the checks on the
    // following frames would depend on timing.
    server.WaitDelivered();
    m_device->ServeHandlersAtFrameStart();
    // The pose has already been delivered, yet the tracking still sees none: it was served before
    // the manager published.
    EXPECT_EQ(Take(), served);
    // By the end of that same frame start the pose is there, and the next frame start is the first
    // at which the tracking sees it.
    EXPECT_EQ(natNet.GetRigidBodies()[0].m_position.x, 2.0f);
    m_device->ServeHandlersAtFrameStart();
    // The camera tracking is served last, so its entry is the last in the log.
    EXPECT_EQ(Take().back(), "stype after natnet");

    // Sending is off by default, so the NDI handler is left alone.
    m_device->HandFrameToNDI(nullptr);
    EXPECT_TRUE(Take().empty());
    m_device->m_ndiHandler->m_sendingEnabled = 1;
    // The null texture is passed on as it is. These hand-over methods do not look for a frame;
    // whether there is one is settled by the frame cycle that calls them.
    m_device->HandFrameToNDI(nullptr);
    m_device->HandFrameToHMD(nullptr);
    m_device->EndHMDFrame();
    EXPECT_EQ(Take(), (Log{"ndi send", "hmd submit", "hmd end"}));

    m_device->ReleaseResources();
    // The full release order. The suit reader shows up through its library, which is unloaded when
    // the reader goes.
    EXPECT_EQ(Take(), (Log{"delete mediafoundation", "delete hmd", "delete ncam", "delete ndi", "delete neuron",
                           "delete streamer", "delete kinect", "delete kinect2",
                           "delete realsense2"}));
    EXPECT_FALSE(m_device->HasExternalVideoInput());
    EXPECT_TRUE(m_device->m_listeners.empty());
    m_device->ReleaseResources();
    // A second release finds everything gone and deletes nothing twice.
    EXPECT_TRUE(Take().empty());
    // The Enliven reader went with the rest: asking again makes a new one.
    const int made = m_factory.m_made;
    // Had the old reader survived the release, it would be returned here and the count would not
    // rise.
    m_device->GetEnliven();
    EXPECT_EQ(m_factory.m_made, made + 1);
}

// The player's device makes the real readers; without the suit's runtime on
// this platform its reader warns and cannot connect.
TEST(DefaultDeviceReadersNetTest, SuitReaderFindsNoRuntimeAndEnlivenConnects)
{
    // The factory returns a raw pointer that the caller has to delete, so it is put into an owner
    // at once.
    std::unique_ptr<Core::PerceptionNeuron> neuron(DeviceHandlerFactory::GetDefault().MakePerceptionNeuron());
    ASSERT_NE(neuron, nullptr);
    {
        ReportCapture reports;
        // The missing library makes Connect itself return false, so no connection comes into
        // being.
        EXPECT_FALSE(neuron->Connect("127.0.0.1", 7009));
        EXPECT_TRUE(reports.Contains("Failed to load NeuronDataReader.dll"));
    }
    std::unique_ptr<Core::Enliven> enliven(DeviceHandlerFactory::GetDefault().MakeEnliven());
    ASSERT_NE(enliven, nullptr);
    // True means that the connection was added, not that a server answered; the socket is opened
    // on the connection's own thread.
    EXPECT_TRUE(enliven->Connect("127.0.0.1", 7009));
    EXPECT_EQ(enliven->GetConnectionCount(), 1);
}

// The frame start hands the motion-capture readers' frames over: the suit's
// joints appear at the next frame start, and an Enliven connection whose
// socket could not be opened is gone after it.
TEST_F(DeviceHandlersTest, FrameStartSwapsSuitJointsAndDropsFailedEnlivenConnections)
{
    Core::PerceptionNeuron* neuron = m_device->GetPerceptionNeuron();
    ASSERT_TRUE(neuron->Connect("127.0.0.1", 7001));
    Core::PerceptionNeuronConnection* connection = neuron->GetConnection("127.0.0.1", 7001);
    ASSERT_NE(connection, nullptr);
    // The connection works on a thread of its own, so the test waits for its connect step before
    // sending to it.
    connection->m_thread->WaitForConnectStep();
    m_factory.m_neuronLibrary->Send(Halvenmark::Test::GeneratedNeuronLibrary::MakeFrame(0, false, 1.0f));
    // The frame has been sent, but readers keep seeing the old joints until a frame start swaps
    // them in.
    EXPECT_EQ(connection->m_joints.ReadSample(0, 0).rotY, 0.0f);

    Core::Enliven* enliven = m_device->GetEnliven();
    // No socket takes a port beyond 65535.
    ASSERT_TRUE(enliven->Connect("127.0.0.1", 70000));
    // Connect accepted the port, and it is the thread that fails on it. Waiting for that step
    // makes sure the failure is known when the frame start looks for it.
    enliven->GetConnection(0)->m_thread->WaitForConnectStep();

    m_device->ServeHandlersAtFrameStart();
    EXPECT_EQ(connection->m_joints.ReadSample(0, 0).rotY, 1.0f);
    // The frame's values count up from 1.0 with three rotations to a joint, rotY first and rotZ
    // third. Joint 58 therefore has rotZ 1 + 174 + 2 = 177.
    EXPECT_EQ(connection->m_joints.ReadSample(0, 58).rotZ, 1.0f + 58 * 3 + 2);
    EXPECT_EQ(enliven->GetConnectionCount(), 0);
}

// Each frame start moves the camera-tracking instances' data one step along
// their delay line, so the tracked camera reads the frame before.
TEST_F(DeviceHandlersTest, FrameStartMovesTheTrackingDataAlong)
{
    ASSERT_TRUE(m_device->OpenWithDevice(nullptr, nullptr));
    // The manager is given the address of this local, so it is destroyed further down, before the
    // instance goes out of scope.
    Core::NCAMManager::BaseNCAMInstance instance;
    Core::NCAMManager::Create(true)->AddInstance(&instance);
    Core::NCAMCameraData data;
    data.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens] = 42.0;
    instance.SetCameraData(data);
    // The first frame start moves the 42 from the current data to the first delayed copy; the
    // second delayed copy still has its initial 0.
    ASSERT_TRUE(m_device->BeginFrame());
    EXPECT_EQ(instance.m_delayed1.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens], 42.0);
    EXPECT_EQ(instance.m_delayed2.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens], 0.0);
    ASSERT_TRUE(m_device->EndFrame());
    // The second frame start moves the 42 on to the second delayed copy, two steps after it was
    // set.
    ASSERT_TRUE(m_device->BeginFrame());
    EXPECT_EQ(instance.m_delayed2.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens], 42.0);
    ASSERT_TRUE(m_device->EndFrame());
    Core::NCAMManager::Destroy();
    m_device->ReleaseResources();
    Take();
}

// The frame cycle serves the handlers once per frame (the headset's tracking
// included, not a second time), and hands nothing on without a frame.
TEST_F(DeviceHandlersTest, FrameCycleServesHandlersOnceAndHandsOnlyARealFrame)
{
    ASSERT_TRUE(m_device->OpenWithDevice(nullptr, nullptr));
    ASSERT_NE(m_device->CreateMediaFoundationHandler(), nullptr);
    ASSERT_EQ(m_device->OpenHMD(0), 0);
    ASSERT_NE(m_device->m_ndiHandler, nullptr);
    // Sending is switched on so that a missing "ndi send" below can only come from the missing
    // frame.
    m_device->m_ndiHandler->m_sendingEnabled = 1;
    Take();

    ReportCapture reports;
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(m_device->BeginFrame());
        // A single "hmd frame" entry for the frame shows that the headset's tracking is not
        // updated twice. No Kinect2 or camera-tracking entry appears because neither was made
        // here.
        EXPECT_EQ(Take(), (Log{"capture", "hmd frame", "ndi receive", "update ncam"})) << frame;
        ASSERT_TRUE(m_device->EndFrame());
        // Opened on a host's device there are no frame targets: nothing to
        // send or submit, but the headset's frame still ends.
        EXPECT_TRUE(m_device->Present(0));
        EXPECT_EQ(Take(), Log{"hmd end"}) << frame;
    }
    // Two frames advance the index by two steps each.
    EXPECT_EQ(m_device->m_timestampIndex, 4);
    m_device->ReleaseResources();
    Take();
}

// What the frame cycle hands on, by texture.
struct FrameNDI : NDIHandler
{
    // Keeps the pointers for comparison only; the textures belong to the device's targets.
    void SendTexture(Texture* frame) override { m_sent.push_back(frame); }
    std::vector<Texture*> m_sent;
};
// Records which texture is submitted and how often a frame ends. Submission and end are kept
// apart, because a frame ends even when there is nothing to submit.
struct FrameHMD : BaseHMD
{
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
    bool Initialise() override { return true; }
    bool Open() override { return true; }
    void Shutdown() override {}
    bool SubmitFrame(Texture* frame) override
    {
        m_submitted.push_back(frame);
        return true;
    }
    void OnPresented() override { ++m_ended; }
    std::vector<Texture*> m_submitted;
    int m_ended = 0;
};

using FrameHandOffGLTest = D3D11GLTest;

// A sending NDI handler gets the finished frame at its end (the resolved one
// when the frame was multisampled), the headset gets the shown frame at
// present; each once per frame.
TEST_F(FrameHandOffGLTest, EndFrameSendsToNDIAndPresentSubmitsToTheHeadset)
{
    RenderDevice& device = *m_renderDevice;
    // A device opened on an existing GPU device has no frame targets of its own, and without them
    // there would be no frame to hand on.
    device.AcquireFrameTargets(8, 8);
    ASSERT_NE(device.m_frameColourTarget, nullptr);
    // The device owns the handler after the reset, which also deletes the one made at opening. The
    // raw pointer stays usable for as long as the device keeps it.
    auto* ndi = new FrameNDI;
    device.m_ndiHandler.reset(ndi);
    // The new headset's first reference is adopted, and storing it in the device adds a second
    // one. Setting the member directly goes round OpenHMD, so no window or target is resized.
    Core::Ref<FrameHMD> hmd = Core::MakeRefAdopted(new FrameHMD);
    hmd->m_renderWidth = 8;
    hmd->m_renderHeight = 8;
    device.m_hmd = hmd;

    const struct
    {
        const char* what;
        bool multisampled;
    } cases[] = {{"single-sampled", false}, {"multisampled", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ndi->m_sent.clear();
        // A first frame with sending off, so that the texture found later is known to come from
        // the switch. This frame is not presented.
        ndi->m_sendingEnabled = 0;
        ASSERT_TRUE(device.BeginFrame());
        ASSERT_TRUE(device.EndFrame());
        EXPECT_TRUE(ndi->m_sent.empty()) << "not sending";

        ndi->m_sendingEnabled = 1;
        hmd->m_submitted.clear();
        hmd->m_ended = 0;
        ASSERT_TRUE(device.BeginFrame());
        if (c.multisampled)
        {
            // A target with four samples takes the place of the frame's colour target between
            // BeginFrame and EndFrame, as a renderer with multisampling would do it. EndFrame then
            // has to resolve it before sending.
            RenderTarget* multisampled =
                device.m_renderTargetCache->GetRenderTarget(8, 8, Platform::Gpu::Format::R8G8B8A8_Unorm, 4);
            ASSERT_NE(multisampled, nullptr);
            ASSERT_TRUE(RenderDevice::ReplaceFrameColourTarget(multisampled));
        }
        ASSERT_TRUE(device.EndFrame());
        // A multisampled frame ends up in the resolve target, a single-sampled one stays in the
        // colour target. NDI and the headset must both get that same texture.
        Texture* expected = (c.multisampled ? device.m_frameResolveTarget : device.m_frameColourTarget)->m_texture.Get();
        EXPECT_EQ(ndi->m_sent, (std::vector<Texture*>{expected}));
        // The end of the frame serves NDI alone; the headset has to wait for Present.
        EXPECT_TRUE(hmd->m_submitted.empty());
        EXPECT_TRUE(device.Present(0));
        EXPECT_EQ(hmd->m_submitted, (std::vector<Texture*>{expected}));
        EXPECT_EQ(hmd->m_ended, 1);
    }
    // Both references are dropped here, so the headset is deleted before TearDown releases the
    // device.
    device.m_hmd = nullptr;
    hmd = nullptr;
}

TEST_F(DeviceHandlersTest, OpenKeepsTheNDIHandlerOnlyWhenItInitialises)
{
    m_factory.m_ndiInitialises = false;
    ASSERT_TRUE(m_device->OpenWithDevice(nullptr, nullptr));
    // The handler that failed to initialise is dropped, while the open itself succeeds and the
    // other support handlers are kept.
    EXPECT_EQ(m_device->GetNDIHandler(), nullptr);
    EXPECT_NE(m_device->m_ncamHandler, nullptr);
    EXPECT_NE(m_device->m_realsense2StreamerHandler, nullptr);
    // Opening again replaces the support objects rather than adding to them.
    m_factory.m_ndiInitialises = true;
    // Set up before the second open, so that a handler built while its predecessor still lives
    // would be caught by its report.
    ReportCapture reports;
    ASSERT_TRUE(m_device->OpenWithDevice(nullptr, nullptr));
    EXPECT_NE(m_device->GetNDIHandler(), nullptr);
    EXPECT_FALSE(reports.Contains("handler already created"));
}

TEST_F(DeviceHandlersTest, CloseStopsCaptureAndReleasesTheHeadset)
{
    // The capture and the headset are opened without OpenWithDevice, so the log of Close holds
    // nothing but these two.
    ASSERT_NE(m_device->CreateDirectShowHandler(), nullptr);
    ASSERT_EQ(m_device->OpenHMD(0), 0);
    Take();
    ReportCapture reports;
    m_device->Close();
    // The capture is stopped before anything is deleted, then the headset goes, and the capture
    // handler goes last.
    EXPECT_EQ(Take(), (Log{"stop directshow", "delete hmd", "delete directshow"}));
    EXPECT_TRUE(reports.Contains("Releasing DirectShow"));
    EXPECT_TRUE(reports.Contains("Releasing Oculus Rift"));
}

} // namespace
} // namespace Halvenmark::D3D11::Test
