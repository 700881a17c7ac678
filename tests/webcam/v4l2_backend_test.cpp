/*
 * Tests the Video4Linux2 backend against a fake set of device calls, so listing, opening,
 * streaming and closing run without a camera. Each test adds nodes to the fake, lets the backend
 * list and open them, makes the fake capture pictures, and polls the stream for them. The fake
 * also counts open descriptors and mapped buffers, which is how leaks are caught. The last test
 * puts the same backend under the WebCamService and follows a picture into a texture.
 */
#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/webcam/v4l2_backend.h"
#include "engine/webcam/webcam_service.h"
#include "tests/webcam/fake_v4l2.h"

namespace pel::webcam::testing {
namespace {

// `calls` is declared before `backend` because members are initialised in that order and the
// backend is built from it. Both share the one fake, so a test can change devices behind the
// backend's back.
class V4l2Test : public ::testing::Test {
protected:
    std::shared_ptr<FakeV4l2> calls = std::make_shared<FakeV4l2>();
    V4l2Backend backend{calls};

    // Uses EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // A failed open gives null, which callers must check for; an empty list makes at(0) throw,
    // which also fails the test.
    std::unique_ptr<DeviceStream> openFirst(StreamFormat requested = {640, 480, 60}) {
        auto listed = backend.devices();
        EXPECT_FALSE(listed.empty());
        auto opened = backend.open(listed.at(0), requested, 0);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        return opened ? std::move(*opened) : nullptr;
    }
};

// The metadata node is /dev/video1, so the second camera has path /dev/video2 but is numbered (2):
// the suffix counts listed cameras of equal name, not nodes.
TEST_F(V4l2Test, ListsStreamingCamerasByCardNameAndLeavesMetadataNodesOut) {
    calls->addNode({.card = "HD Webcam"});
    calls->addNode({.card = "HD Webcam", .metadataOnly = true});
    calls->addNode({.card = "HD Webcam"});
    calls->addNode({.card = "Laptop Camera",
                    .orientation = V4L2_CAMERA_ORIENTATION_FRONT,
                    .sensorRotation = 90});
    const std::vector<DeviceInfo> listed = backend.devices();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "HD Webcam");
    EXPECT_EQ(listed[0].path, "/dev/video0");
    EXPECT_FALSE(listed[0].frontFacing);
    EXPECT_EQ(listed[0].rotation, 0);
    EXPECT_EQ(listed[1].name, "HD Webcam (2)");
    EXPECT_EQ(listed[1].path, "/dev/video2");
    EXPECT_EQ(listed[2].name, "Laptop Camera");
    EXPECT_TRUE(listed[2].frontFacing);
    // Turned 90 degrees counter-clockwise to stand upright: 270 clockwise.
    EXPECT_EQ(listed[2].rotation, 270);
    // Listing has to open nodes to query them, and must close each one again.
    EXPECT_EQ(calls->openDescriptors(), 0);
    EXPECT_TRUE(backend.authorized());
}

// Access counts as refused only if there are nodes and none of them can be opened, so one readable
// camera is enough to turn the answer back.
TEST_F(V4l2Test, NodesThatAllRefuseAccessMeanNoAuthorisation) {
    EXPECT_TRUE(backend.authorized()) << "no camera at all is not a refusal";
    calls->addNode({.refusesAccess = true});
    EXPECT_FALSE(backend.authorized());
    EXPECT_TRUE(backend.devices().empty());
    calls->addNode({.card = "Open Camera"});
    EXPECT_TRUE(backend.authorized());
}

// What was requested is only a wish: the stream's format must report what the device settled on,
// here 320x240 at 30 although 60 was asked of it.
TEST_F(V4l2Test, StreamsInTheDevicesOwnSizeAtTheRateItAllows) {
    calls->addNode({.width = 320, .height = 240});
    auto stream = openFirst({1280, 720, 60});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->format().width, 320);
    EXPECT_EQ(stream->format().height, 240);
    EXPECT_EQ(calls->node(0).framesPerSecondAsked, 60);
    EXPECT_DOUBLE_EQ(stream->format().framesPerSecond, 30);
    EXPECT_TRUE(calls->node(0).streaming);
    EXPECT_EQ(calls->node(0).queued.size(), 3u) << "every buffer is given to the driver";
}

TEST_F(V4l2Test, HandsOverTheNewestPictureWithoutTheRowPaddingAndRequeuesEveryBuffer) {
    // A row holds 4 x 3 = 12 bytes of colour and then 5 of padding. Code that took rows as tightly
    // packed would read padding as the start of the second row.
    calls->addNode({.width = 4, .height = 2, .padding = 5});
    auto stream = openFirst();
    ASSERT_NE(stream, nullptr);
    auto none = stream->poll(0);
    // Having no picture yet is a success holding an empty optional; an error is kept for a stream
    // that has failed.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    ASSERT_TRUE(calls->capture(0, 10, 20, 30));
    // Two pictures wait before one poll. The second must be returned and the first dropped, yet
    // both buffers must go back to the driver.
    ASSERT_TRUE(calls->capture(0, 200, 100, 50));
    auto picture = stream->poll(0);
    ASSERT_TRUE(picture) << picture.error().message;
    ASSERT_TRUE(picture->has_value());
    const render::Image& image = **picture;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    // The picture handed over is RGBA, four bytes a pixel, although the device delivers three.
    ASSERT_EQ(image.pixels.size(), 4u * 4 * 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(image.pixel(x, y), (render::Rgba8{200, 100, 50, 255})) << x << "," << y;
        }
    }
    EXPECT_EQ(calls->node(0).queued.size(), 3u);
    // The buffers keep cycling.
    for (int i = 0; i < 10; ++i) {
        // There are three buffers, so if a poll kept one back each round, none would be left for
        // the fourth capture. Ten rounds go well past that.
        ASSERT_TRUE(calls->capture(0, static_cast<std::uint8_t>(i), 0, 0));
        auto next = stream->poll(0);
        ASSERT_TRUE(next && next->has_value());
        EXPECT_EQ((*next)->pixel(3, 1).r, i);
    }
}

// Destroying the stream is the only way it is closed here, so the destructor must stop streaming,
// unmap the buffers and close the descriptor.
TEST_F(V4l2Test, ClosingTheStreamStopsTheDeviceAndFreesItsBuffers) {
    calls->addNode();
    auto stream = openFirst();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(calls->mappedBuffers(), 3);
    EXPECT_EQ(calls->openDescriptors(), 1);
    stream.reset();
    EXPECT_FALSE(calls->node(0).streaming);
    EXPECT_EQ(calls->mappedBuffers(), 0);
    EXPECT_EQ(calls->openDescriptors(), 0);
}

// The same wording is expected from the simulated backend, so a user of the service sees one
// message for either kind of camera.
TEST_F(V4l2Test, AnUnpluggedDeviceEndsTheStreamWithAClearError) {
    calls->addNode();
    auto stream = openFirst();
    ASSERT_NE(stream, nullptr);
    calls->unplug(0);
    auto polled = stream->poll(0);
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().message, "the device was unplugged");
    EXPECT_TRUE(backend.devices().empty());
}

// The device is still listed, as its format matters only on opening. The refusal names the format,
// and the descriptor opened to find it out must be closed on this path too.
TEST_F(V4l2Test, ADeviceWhosePicturesCannotBeConvertedIsRefusedAndLetGo) {
    calls->addNode({.pixelFormat = V4L2_PIX_FMT_H264});
    auto listed = backend.devices();
    ASSERT_EQ(listed.size(), 1u);
    auto opened = backend.open(listed[0], {640, 480, 30}, 0);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("H264"), std::string::npos) << opened.error().message;
    EXPECT_EQ(calls->openDescriptors(), 0);
}

TEST_F(V4l2Test, AStreamOfTheServicePutsTheDevicesPicturesIntoItsTexture) {
    calls->addNode({.card = "Desk Camera", .width = 8, .height = 6});
    World world;
    WebCamService& cameras = world.service<WebCamService>();
    // This second backend shares the fixture's fake, so calls->capture() below feeds the service's
    // stream.
    cameras.setBackend(std::make_shared<V4l2Backend>(calls));
    std::shared_ptr<WebCamStream> stream = cameras.createStream("Desk Camera", {640, 480, 60});
    ASSERT_TRUE(stream->play()) << stream->error();
    // Nothing has been captured yet, so this frame must pass without an update.
    world.runFrame(world.frameStep());
    EXPECT_FALSE(stream->didUpdateThisFrame());
    ASSERT_TRUE(calls->capture(0, 0, 255, 0));
    world.runFrame(world.frameStep());
    EXPECT_TRUE(stream->didUpdateThisFrame());
    EXPECT_EQ(stream->width(), 8);
    EXPECT_EQ(stream->height(), 6);
    EXPECT_EQ(stream->texture()->image().pixel(7, 5), (render::Rgba8{0, 255, 0, 255}));
    // With no new capture the flag must fall again, though the texture keeps its last picture.
    world.runFrame(world.frameStep());
    EXPECT_FALSE(stream->didUpdateThisFrame());
    stream->stop();
    EXPECT_EQ(calls->openDescriptors(), 0);
}

}  // namespace
}  // namespace pel::webcam::testing
