// Peers nobody here wrote: ffmpeg plays the simulator, and the command runs as a user would.
#include "SimClients.h"
#include "support/Peers.h"
#include "support/Process.h"

namespace simtest {
namespace {

TEST(Peers, FfmpegReceivesTheClipFrameForFrame)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    sim::SimulatorOptions o = FreePortOptions();
    o.pace = 2;  // 3 s of stream in 1.5 s
    RunningSim s(o);
    const std::string out = "/tmp/sim-ffmpeg-" + std::to_string(getpid()) + ".h264";
    const std::string url = "rtsp://admin:admin@127.0.0.1:" + std::to_string(s.sim.Ports().rtsp) + "/media/Profile_1_2";
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -rtsp_transport udp -i " + url + " -t 3 -c copy -f h264 " + out + " </dev/null")
                      .c_str()),
              0);
    const std::string probe =
        RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width,height "
                   "-of csv=p=0 " +
                   out + " 2>&1");
    EXPECT_EQ(probe.rfind("640,480,", 0), 0u) << probe;

    const auto got = FrameMd5s(out);
    const auto clip = FrameMd5s(std::string(SIM_CLIPS_DIR) + "/640x480.h264");
    ASSERT_EQ(clip.size(), 100u);
    ASSERT_GE(got.size(), 70u);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], clip[i % clip.size()]) << "frame " << i;
    std::remove(out.c_str());
    EXPECT_TRUE(s.sim.WaitForRequest([](const std::string& l) { return l.rfind("rtsp TEARDOWN", 0) == 0; },
                                     std::chrono::seconds(5)));
}

TEST(Peers, CommandPrintsReadyLogsRequestsAndStopsOnSigterm)
{
    const std::string log = "/tmp/sim-cli-" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    ChildProcess child({HARNOQUISTEL_EXE, "sim", "--http-port", "0", "--rtsp-port", "0", "--ptz-port", "0", "--log",
                        log, "--fault", "slow=onvif:1"});
    const std::string line = child.ReadLine();
    unsigned http = 0, rtsp = 0, ptz = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "ready http=%u rtsp=%u ptz=%u", &http, &rtsp, &ptz), 3) << line;

    TcpConnection cgi(static_cast<std::uint16_t>(ptz));
    cgi.Send(
        "GET /cgi-bin/run?ptz.cgi%20zoom%200 HTTP/1.1\r\nHost: cam\r\nAuthorization: Basic YWRtaW46YWRtaW4=\r\n\r\n");
    EXPECT_EQ(StatusOf(cgi.Receive()), 200);
    EXPECT_EQ(
        StatusOf(
            TcpConnection(static_cast<std::uint16_t>(rtsp)).Request("OPTIONS", "rtsp://127.0.0.1/media/Profile_1_1")),
        200);

    EXPECT_EQ(child.Stop(SIGTERM), 0);
    EXPECT_EQ(RunCommand("cat " + log),
              "cgi /cgi-bin/run?ptz.cgi%20zoom%200\nrtsp OPTIONS rtsp://127.0.0.1/media/Profile_1_1\n");
    std::remove(log.c_str());

    EXPECT_EQ(WEXITSTATUS(std::system((std::string(HARNOQUISTEL_EXE) + " sim --fault teleport 2>/dev/null").c_str())),
              2);
}

}  // namespace
}  // namespace simtest
