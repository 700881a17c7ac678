/*
 * Drives an in-memory camera backend through the real WebCamService inside a World, so no hardware
 * or wall clock takes part. A test plugs a camera in, creates a stream by the camera's name, plays
 * it and then advances the world; pictures, and the loss of a device, show up on the stream only
 * as frames run. The later tests need no world: they check the drawn test pattern and the one-line
 * text form from which a camera is parsed.
 */
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/render/render_system.h"
#include "engine/webcam/simulated_camera.h"
#include "engine/webcam/webcam_service.h"
#include "tests/support/temp_dir.h"

namespace pel::webcam::testing {
namespace {

// The backend is kept as a shared pointer beside the service, so a test can plug and unplug
// cameras after the service has been given it. `cameras` refers into `world`, which is declared
// first and so outlives it.
struct SimulatedTest : ::testing::Test {
    World world;
    std::shared_ptr<SimulatedBackend> backend = std::make_shared<SimulatedBackend>();
    WebCamService& cameras = world.service<WebCamService>();

    void SetUp() override { cameras.setBackend(backend); }
    void frame() { world.runFrame(world.frameStep()); }
};

// The stream asks for 1280x720 at 60, but the camera's own 64x48 at 16 a second wins. A picture is
// due every 1/16 s, which is four steps of 1/64 s, so 64 frames give 64 / 4 = 16 updates.
TEST_F(SimulatedTest, PicturesComeAtTheCamerasRateOnTheWorldsClock) {
    backend->plugIn({.name = "Sim", .width = 64, .height = 48, .framesPerSecond = 16});
    auto stream = cameras.createStream("Sim", {1280, 720, 60});
    ASSERT_TRUE(stream->play());
    int updates = 0;
    for (int i = 0; i < 64; ++i) {  // one second at 1/64 s a frame
        frame();
        updates += stream->didUpdateThisFrame() ? 1 : 0;
    }
    // Both counts must agree: didUpdateThisFrame has to be true for exactly one frame per picture,
    // neither staying set between pictures nor missing one.
    EXPECT_EQ(updates, 16);
    EXPECT_EQ(stream->picturesReceived(), 16);
    EXPECT_EQ(stream->width(), 64);
    EXPECT_EQ(stream->height(), 48);
    // The texture is also registered with the render system under the stream's texture name, and
    // it must be the same object, not a copy.
    EXPECT_EQ(world.service<render::RenderSystem>().findTexture(stream->textureName()),
              stream->texture());
}

// Playing and receiving are separate states: a camera that delivers nothing still holds an open
// backend stream until stop() releases it.
TEST_F(SimulatedTest, ASilentCameraStreamsButNeverSendsAPicture) {
    backend->plugIn({.name = "Covered", .delivers = false});
    auto stream = cameras.createStream("Covered", {640, 480, 30});
    ASSERT_TRUE(stream->play());
    world.runSeconds(3);
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(stream->picturesReceived(), 0);
    EXPECT_EQ(backend->openStreams(), 1);
    stream->stop();
    EXPECT_EQ(backend->openStreams(), 0);
}

// Two cameras are plugged in so that the test also shows the loss is confined to the one that was
// removed.
TEST_F(SimulatedTest, UnpluggingWhileStreamingLosesTheStreamAndTheDevice) {
    backend->plugIn({.name = "A"});
    backend->plugIn({.name = "B"});
    auto stream = cameras.createStream("B", {640, 480, 30});
    ASSERT_TRUE(stream->play());
    world.runSeconds(0.5f);
    EXPECT_GT(stream->picturesReceived(), 0);
    ASSERT_TRUE(backend->unplug("B"));
    // The stream learns of the loss while a frame runs, so one frame has to pass before its state
    // is read.
    frame();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_TRUE(stream->isLost());
    EXPECT_EQ(stream->error(), "the device was unplugged");
    ASSERT_EQ(cameras.devices().size(), 1u);
    EXPECT_EQ(cameras.devices()[0].name, "A");
    // The error changes with the cause: first the running stream lost its device, now the lookup
    // by name finds none.
    EXPECT_FALSE(stream->play()) << "a device that is gone cannot start again";
    EXPECT_EQ(stream->error(), "no such camera");
}

// Taking the backend away leaves the service usable: it lists nothing, counts as authorized, and
// play() fails with some error text instead of crashing.
TEST_F(SimulatedTest, AStreamOfAServiceWithoutBackendNeverStarts) {
    cameras.setBackend(nullptr);
    EXPECT_TRUE(cameras.isAuthorized()) << "a system without cameras";
    EXPECT_TRUE(cameras.devices().empty());
    auto stream = cameras.createStream("Any", {640, 480, 30});
    EXPECT_FALSE(stream->play());
    EXPECT_FALSE(stream->error().empty());
}

// The picture stays in the sensor's 64x48 layout; the rotation is only reported, not applied.
// Turning it clockwise moves raw (x, y) to upright (47 - y, x), giving a chart 48 wide and 64
// high. So (5, 42) lands on (5, 5), (30, 47) on (0, 30) and (62, 24) on (23, 62).
TEST_F(SimulatedTest, ATurnedCamerasPatternStandsUprightOnceTurnedByItsRotation) {
    backend->plugIn({.name = "Side", .rotation = 90, .width = 64, .height = 48});
    auto stream = cameras.createStream("Side", {640, 480, 30});
    ASSERT_TRUE(stream->play());
    world.runSeconds(0.1f);
    const render::Image& raw = stream->texture()->image();
    ASSERT_EQ(raw.width, 64);
    ASSERT_EQ(raw.height, 48);
    // The chart's top left corner (its black square) lies at the bottom left, its white left
    // bar along the bottom edge; a quarter turn clockwise brings both back.
    EXPECT_EQ(raw.pixel(5, 42), (render::Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(raw.pixel(30, 47), (render::Rgba8{235, 235, 235, 255}));
    EXPECT_EQ(raw.pixel(62, 24).r, raw.pixel(62, 24).g) << "the grey ramp along the right edge";
}

// At 64 pictures a second each world step of 1/64 s brings exactly one new picture, so five frames
// walk the list of three and wrap: 10, 20, 30, then 10, 20 again.
TEST_F(SimulatedTest, PicturesOfASequencePlayInALoop) {
    SimulatedCamera camera{.name = "Seq", .framesPerSecond = 64};
    // The shade sits in the red channel alone, which is enough to tell the pictures apart when it
    // is read back below.
    for (std::uint8_t shade : {10, 20, 30}) {
        camera.pictures.push_back(render::Image::filled(2, 2, {shade, 0, 0, 255}));
    }
    backend->plugIn(std::move(camera));
    auto stream = cameras.createStream("Seq", {640, 480, 30});
    ASSERT_TRUE(stream->play());
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        frame();
        seen.push_back(stream->texture()->image().pixel(0, 0).r);
    }
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 10, 20}));
}

// Both pictures share size and rate and differ only in the third argument, 0 against 15, so a
// difference in their pixels can come from nothing else.
TEST(TestPattern, ShowsWhichWayIsUpAndMoves) {
    const render::Image first = testPattern(120, 90, 0, 30);
    const render::Image later = testPattern(120, 90, 15, 30);
    // The top-left square is black, the bar beside it white; the ramp darkens to the left.
    EXPECT_EQ(first.pixel(8, 8), (render::Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(first.pixel(8, 30), (render::Rgba8{235, 235, 235, 255}));
    // The right edge is blue where the left is white, so a mirrored picture would be noticed as
    // well as an upside-down one.
    EXPECT_EQ(first.pixel(119, 30), (render::Rgba8{16, 16, 235, 255}));
    EXPECT_LT(first.pixel(20, 88).r, first.pixel(100, 88).r);
    // The arrow's tip is at the top: narrow there, wide further down.
    EXPECT_EQ(first.pixel(60, 5), (render::Rgba8{0, 0, 0, 255}));
    // Column 55 is five pixels left of the middle: outside the arrow at row 5, inside it at row
    // 15.
    EXPECT_NE(first.pixel(55, 5), (render::Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(first.pixel(55, 15), (render::Rgba8{0, 0, 0, 255}));
    EXPECT_NE(first.pixels, later.pixels);
}

// `errorPart` is a fragment the message must contain, so the wording around it may change freely.
// It is read only when `ok` is false.
struct ParseCase {
    const char* text;
    bool ok;
    const char* errorPart;
};

class ParseSimulatedCamera : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSimulatedCamera, AcceptsWhatItDescribesAndNamesWhatItRefuses) {
    const ParseCase& c = GetParam();
    Result<SimulatedCamera> parsed = parseSimulatedCamera(c.text);
    // This has to be an ASSERT: if a text that should be refused is accepted, the test must end
    // here, before the error of a successful result is read.
    ASSERT_EQ(static_cast<bool>(parsed), c.ok) << (parsed ? "" : parsed.error().message);
    if (!c.ok) {
        EXPECT_NE(parsed.error().message.find(c.errorPart), std::string::npos)
            << parsed.error().message;
    }
}

// The name alone is enough, and the size and options follow it after colons. A zero and an
// oversized width share one message because both break the same range rule.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseSimulatedCamera,
    ::testing::Values(ParseCase{"Desk", true, ""},
                      ParseCase{"Desk:1280x720:fps=30:rotation=90:front:silent", true, ""},
                      ParseCase{":640x480", false, "no name"},
                      ParseCase{"Desk:640x", false, "height"},
                      ParseCase{"Desk:0x480", false, "pixels a side"},
                      ParseCase{"Desk:99999x480", false, "pixels a side"},
                      ParseCase{"Desk:rotation=45", false, "0, 90, 180 or 270"},
                      ParseCase{"Desk:fps=0", false, "fps"},
                      ParseCase{"Desk:fps=abc", false, "not a whole number"},
                      ParseCase{"Desk:zoom", false, "\"zoom\" is not understood"},
                      ParseCase{"Desk:pictures=/nonexistent/folder", false, "cannot be read"}));

// Uses the same text as the long accepted row above, which shows only that it parses, not that
// each part reaches its own field.
TEST(ParseSimulatedCameraFields, ReadsEveryField) {
    auto parsed = parseSimulatedCamera("Desk:1280x720:fps=30:rotation=90:front:silent");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "Desk");
    EXPECT_EQ(parsed->width, 1280);
    EXPECT_EQ(parsed->height, 720);
    EXPECT_EQ(parsed->framesPerSecond, 30);
    EXPECT_EQ(parsed->rotation, 90);
    EXPECT_TRUE(parsed->frontFacing);
    EXPECT_FALSE(parsed->delivers);
}

// b.png is written before a.png, so playing in order of creation would put the green picture first
// and fail. Red 9 in the first picture proves that a.png leads.
TEST(ParseSimulatedCameraFields, PlaysAFoldersPicturesInNameOrder) {
    pel::testing::TempDir folder;
    ASSERT_TRUE(render::writePng(folder / "b.png", render::Image::filled(3, 2, {0, 9, 0, 255})));
    ASSERT_TRUE(render::writePng(folder / "a.png", render::Image::filled(3, 2, {9, 0, 0, 255})));
    auto parsed = parseSimulatedCamera("Seq:pictures=" + (folder.path()).string());
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->pictures.size(), 2u);
    EXPECT_EQ(parsed->pictures[0].pixel(0, 0).r, 9);
    // No size is given in the text, so it comes from the pictures themselves, 3x2.
    EXPECT_EQ(parsed->width, 3);
    EXPECT_EQ(parsed->height, 2);
    // One picture a single pixel wider makes the whole folder unacceptable, since a camera has one
    // size for all its pictures.
    ASSERT_TRUE(render::writePng(folder / "c.png", render::Image::filled(4, 2, {0, 0, 9, 255})));
    auto mixed = parseSimulatedCamera("Seq:pictures=" + (folder.path()).string());
    ASSERT_FALSE(mixed);
    EXPECT_NE(mixed.error().message.find("not the size of"), std::string::npos);
}

}  // namespace
}  // namespace pel::webcam::testing
