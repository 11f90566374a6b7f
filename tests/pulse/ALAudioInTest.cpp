// The capture component against a private sound server: level, stream
// format, device choice, and what happens when the server or the source
// goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <regex>
#include <thread>

#include "ALAudioIn.h"
#include "ALAudioOut.h"
#include "ALPPMMeter.h"
#include "AudioProbe.h"
#include "CAudioRecord.h"
#include "MainThreadPump.h"
#include "PulseTestServer.h"
#include "ServerRecorder.h"

using namespace std::chrono_literals;

namespace {

// The first monitor data after an idle sink can take up to 2 s.
constexpr auto ArrivalTimeout = 6s;

class ALAudioInTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever a test did, the stream it saw was well formed.
    EXPECT_EQ(StreamFault(Probe.Events()), "");
  }

  TPulseTestServer Server;
  TAudioProbe Probe;
};

// Waits for the main thread's reports while it pumps them.
template <class TCondition>
bool PumpUntil(TMainThreadPump& APump, TCondition&& ACondition,
               std::chrono::milliseconds ATimeout) {
  const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
  while (std::chrono::steady_clock::now() < Deadline) {
    APump.RunAll();
    if (ACondition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST_F(ALAudioInTest, HalfScaleToneReachesTheMeterAtItsLevel) {
  Server.Start();
  TPulseTestPlayer Player(Server, WriteToneFile(Server.Folder(), 30, 16384, 16384));
  TMainThreadPump Pump;
  TALPPMMeter Meter;
  Meter.SetHalfLife(400);
  std::atomic<int> Reports{0};
  double Values[2] = {0, 0};
  bool OffMainThread = false;
  Meter.SetOnValueChange([&](TALCommonMeter*, int AChannel, double AValue, double, double) {
    OffMainThread |= !TMainThread::IsMainThread();
    if (AChannel < 2) Values[AChannel] = AValue;
    ++Reports;
  });

  TALAudioIn In;
  Meter.InputPin().Connect(In.OutputPin());
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();

  // The start notice went out in the thread that ended the loading, before
  // any buffer.
  const auto Events = Probe.Events();
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ(Events.front().Kind, TProbeEvent::ekStart);
  EXPECT_EQ(Events.front().Thread, std::this_thread::get_id());

  // A second of steady tone, then the reports must hold its peak.
  ASSERT_TRUE(PumpUntil(
      Pump,
      [&] {
        return std::abs(Values[0] - 16384) < 164 && std::abs(Values[1] - 16384) < 164 &&
               Reports > 20;
      },
      ArrivalTimeout))
      << Reports << " reports, left " << Values[0] << ", right " << Values[1];
  EXPECT_NEAR(Values[0], 16384, 16384 * 0.01);
  EXPECT_NEAR(Values[1], 16384, 16384 * 0.01);
  EXPECT_FALSE(OffMainThread);
  // The buffers came from another thread than the main thread.
  const auto Later = Probe.Events();
  ASSERT_GT(Later.size(), 2u);
  EXPECT_NE(Later.back().Thread, std::this_thread::get_id());
}

namespace {

// Whether the levels of the last 20 buffers of the stream that starts at
// `AStart` come within 200 of `ALeft` and `ARight`: a new stream on a monitor
// may begin with some silence (longer on PipeWire) before the tone.
testing::AssertionResult LevelsReach(const TAudioProbe& AProbe, int AStart, double ALeft,
                                     double ARight) {
  TProbeLevels Levels;
  const bool Reached = AProbe.WaitFor(
      [&](const std::vector<TProbeEvent>& AEvents) {
        Levels = LastLevels(AEvents, static_cast<size_t>(AStart), 20);
        return std::abs(Levels.Left - ALeft) <= 200 && std::abs(Levels.Right - ARight) <= 200;
      },
      ArrivalTimeout);
  if (Reached) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "levels " << Levels.Left << ", " << Levels.Right << ", not " << ALeft << ", " << ARight;
}

}  // namespace

TEST_F(ALAudioInTest, EachListedDeviceMovesTheCaptureToIt) {
  // The tone plays left at 8000 and right at 16000. The monitor hears it as
  // it is, the remapped source with its channels swapped, the null source
  // not at all.
  Server.Start(
      "load-module module-null-source source_name=nullsrc rate=44100 channels=2 "
      "description=SilentSource\n"
      "load-module module-remap-source source_name=remapped master=nullsink.monitor channels=2 "
      "master_channel_map=front-right,front-left channel_map=front-left,front-right "
      "source_properties=device.description=SwappedMonitor\n");
  TPulseTestPlayer Player(Server, WriteToneFile(Server.Folder(), 60, 8000, 16000));
  TALAudioIn In;
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();

  TServerRecorder Rec;
  ASSERT_TRUE(Rec.WaitForList());
  ASSERT_EQ(Rec->GetDeviceCount(), 3);
  EXPECT_EQ(Rec->GetDeviceName(0), "Monitor of TestSink");
  EXPECT_EQ(Rec->GetDeviceName(1), "SilentSource");
  EXPECT_EQ(Rec->GetDeviceName(2), "SwappedMonitor");

  struct TCase {
    int Index;
    double Left;
    double Right;
  };
  // Each device twice, so that every move starts from another device.
  const TCase Cases[] = {
      {2, 16000, 8000}, {1, 0, 0}, {0, 8000, 16000}, {1, 0, 0}, {2, 16000, 8000}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("device " + std::to_string(Case.Index));
    Rec->SetDeviceIndex(Case.Index);
    const size_t Before = Probe.Count();
    In.Device().SetDeviceName(Rec->GetDeviceName(Case.Index));
    const int Start = Probe.WaitForStart(Before, 40, ArrivalTimeout);
    ASSERT_GE(Start, 0) << "no new stream";
    EXPECT_TRUE(LevelsReach(Probe, Start, Case.Left, Case.Right));
  }
}

TEST_F(ALAudioInTest, SourceThatGoesAwayFallsBackToTheDefaultAndComesBack) {
  const std::string Remap =
      "module-remap-source source_name=remapped master=nullsink.monitor channels=2 "
      "master_channel_map=front-right,front-left channel_map=front-left,front-right "
      "source_properties=device.description=SwappedMonitor";
  Server.Start();
  std::string Module = Server.Pactl("load-module " + Remap);
  TPulseTestPlayer Player(Server, WriteToneFile(Server.Folder(), 60, 8000, 16000));
  TALAudioIn In;
  In.Device().SetDeviceName("SwappedMonitor");
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();
  int Start = Probe.WaitForStart(0, 40, ArrivalTimeout);
  ASSERT_GE(Start, 0);
  EXPECT_TRUE(LevelsReach(Probe, Start, 16000, 8000));

  // The source goes: the capture stops and goes on on the default source.
  size_t Before = Probe.Count();
  Server.Pactl("unload-module " + std::regex_replace(Module, std::regex("\\s+"), ""));
  Start = Probe.WaitForStart(Before, 40, ArrivalTimeout);
  ASSERT_GE(Start, 0) << "the capture did not resume";
  EXPECT_EQ(Probe.Events()[Start - 1].Kind, TProbeEvent::ekStop);
  EXPECT_TRUE(LevelsReach(Probe, Start, 8000, 16000));

  // It comes back: so does the capture.
  Before = Probe.Count();
  Module = Server.Pactl("load-module " + Remap);
  Start = Probe.WaitForStart(Before, 40, ArrivalTimeout);
  ASSERT_GE(Start, 0) << "the capture did not return to its source";
  EXPECT_TRUE(LevelsReach(Probe, Start, 16000, 8000));
}

TEST_F(ALAudioInTest, NoServerAtStartThenOneAppears) {
  TALAudioIn In;
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();  // Returns although there is no server.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Probe.Count(), 0u);

  Server.Start();
  EXPECT_GE(Probe.WaitForStart(0, 20, ArrivalTimeout), 0);
}

TEST_F(ALAudioInTest, CaptureSurvivesTwentyServerRestarts) {
  Server.Start();
  TALAudioIn In;
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();
  ASSERT_GE(Probe.WaitForStart(0, 5, ArrivalTimeout), 0);
  for (int Cycle = 0; Cycle < 20; ++Cycle) {
    SCOPED_TRACE("cycle " + std::to_string(Cycle));
    Server.Kill(SIGKILL);
    // While the server is away, naming a device returns at once; the
    // capture comes back on it, by description or as the default source.
    In.Device().SetDeviceName(Cycle % 2 ? "" : "Monitor of TestSink");
    const size_t Before = Probe.Count();
    Server.Start();
    ASSERT_GE(Probe.WaitForStart(Before, 1, 3s), 0) << "capture not back within 3 s";
  }
}

namespace {

// Waits until this process has exactly one capture stream on the server for
// ten counts in a row; returns the count last seen.
int SettledCaptureStreams(const TPulseTestServer& AServer, int AWanted = 1) {
  const auto Deadline = std::chrono::steady_clock::now() + ArrivalTimeout;
  int Count = -1;
  for (int InARow = 0; InARow < 10 && std::chrono::steady_clock::now() < Deadline;) {
    Count = AServer.CaptureStreamsOfThisProcess();
    InARow = Count == AWanted ? InARow + 1 : 0;
    std::this_thread::sleep_for(20ms);
  }
  return Count;
}

}  // namespace

TEST_F(ALAudioInTest, OneCaptureStreamAtATimeThroughStartsDeviceChangesAndRestarts) {
  const std::string Swapped =
      "load-module module-remap-source source_name=remapped master=nullsink.monitor channels=2 "
      "master_channel_map=front-right,front-left channel_map=front-left,front-right "
      "source_properties=device.description=SwappedMonitor\n";
  Server.Start(Swapped);
  TCaptureStreamWatch Watch(Server);

  // Starts on a device that is not the default one, named as the window
  // names it at start-up: the first listed device, then the stored one.
  for (int Start = 0; Start < 3; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    TALAudioIn In;
    Probe.Pin().Connect(In.OutputPin());
    In.Loaded();
    In.Device().SetDeviceName("Monitor of TestSink");
    In.Device().SetDeviceName("SwappedMonitor");
    EXPECT_EQ(SettledCaptureStreams(Server), 1);
  }
  EXPECT_EQ(SettledCaptureStreams(Server, 0), 0) << "a stream outlived its capture";

  TALAudioIn In;
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();
  // Changes that come while a stream is being made, opened or closed.
  const char* Names[] = {"SwappedMonitor", "", "Monitor of TestSink", "SwappedMonitor", ""};
  for (int Pause : {0, 1, 3, 8, 20, 50}) {
    for (const char* Name : Names) {
      In.Device().SetDeviceName(Name);
      std::this_thread::sleep_for(std::chrono::milliseconds(Pause));
    }
  }
  EXPECT_EQ(SettledCaptureStreams(Server), 1);

  In.Device().SetDeviceName("SwappedMonitor");
  for (int Restart = 0; Restart < 3; ++Restart) {
    SCOPED_TRACE("restart " + std::to_string(Restart));
    Server.Kill(SIGKILL);
    Server.Start(Swapped);
    EXPECT_EQ(SettledCaptureStreams(Server), 1);
  }
  EXPECT_LE(Watch.Most(), 1) << "two capture streams at once";
}

namespace {

// The lines of `AText` that contain `APart`.
int LinesWith(const std::string& AText, const std::string& APart) {
  int Count = 0;
  for (size_t At = AText.find(APart); At != std::string::npos; At = AText.find(APart, At + 1))
    ++Count;
  return Count;
}

}  // namespace

TEST_F(ALAudioInTest, EachFailureThatChangesWhatTheUserGetsIsSaidOnceOnStandardError) {
  const std::string Remap =
      "module-remap-source source_name=remapped master=nullsink.monitor channels=2 "
      "master_channel_map=front-right,front-left channel_map=front-left,front-right "
      "source_properties=device.description=SwappedMonitor";
  testing::internal::CaptureStderr();
  {
    TALAudioIn In;
    In.Device().SetDeviceName("SwappedMonitor");
    Probe.Pin().Connect(In.OutputPin());
    In.Loaded();
    // No server for a few attempts, then one without the stored source.
    std::this_thread::sleep_for(2500ms);
    Server.Start();
    ASSERT_GE(Probe.WaitForStart(0, 5, ArrivalTimeout), 0);
    // The source comes, then goes: its stream fails.
    std::string Module = Server.Pactl("load-module " + Remap);
    size_t Before = Probe.Count();
    ASSERT_GE(Probe.WaitForStart(Before, 5, ArrivalTimeout), 0);
    Before = Probe.Count();
    Server.Pactl("unload-module " + std::regex_replace(Module, std::regex("\\s+"), ""));
    ASSERT_GE(Probe.WaitForStart(Before, 5, ArrivalTimeout), 0);
    // The server goes and comes back.
    Server.Kill(SIGKILL);
    std::this_thread::sleep_for(300ms);
    Before = Probe.Count();
    Server.Start();
    ASSERT_GE(Probe.WaitForStart(Before, 5, ArrivalTimeout), 0);
  }
  const std::string Said = testing::internal::GetCapturedStderr();
  struct TCase {
    const char* Line;
    int Count;
  };
  const TCase Cases[] = {
      {"Sonorelle : aucun serveur de son : ", 1},
      {"Sonorelle : le serveur de son répond de nouveau", 2},
      {"Sonorelle : la source « SwappedMonitor » est absente ; capture de la source par défaut", 2},
      {"Sonorelle : le serveur de son a disparu : ", 1},
      {"Sonorelle : la capture a échoué : ", 1},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(LinesWith(Said, Case.Line), Case.Count) << Case.Line;
  EXPECT_EQ(LinesWith(Said, "\n"), 7) << Said;

  // The normal path says nothing.
  testing::internal::CaptureStderr();
  {
    TALAudioIn In;
    Probe.Pin().Connect(In.OutputPin());
    In.Loaded();
    const size_t Before = Probe.Count();
    In.Device().SetDeviceName("Monitor of TestSink");
    ASSERT_GE(Probe.WaitForStart(Before, 5, ArrivalTimeout), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ALAudioInTest, CaptureAndOutputShareOneConnectionThatMixersCanName) {
  Server.Start();
  TPulseLoop Loop;
  TALAudioIn In(Loop);
  TALAudioOut Out(Loop);
  Probe.Pin().Connect(In.OutputPin());
  Out.InputPin().Connect(In.OutputPin());
  In.Loaded();
  ASSERT_GE(Probe.WaitForStart(0, 5, ArrivalTimeout), 0);
  const std::string Process = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  // The blocks of `pactl list <AWhat>` that belong to this process.
  auto Ours = [&](const std::string& AWhat) {
    std::vector<std::string> Blocks;
    const std::string List = Server.Pactl("list " + AWhat);
    for (size_t At = 0; At < List.size();) {
      size_t End = List.find("\n\n", At);
      if (End == std::string::npos) End = List.size();
      const std::string Block = List.substr(At, End - At);
      if (Block.find(Process) != std::string::npos) Blocks.push_back(Block);
      At = End + 2;
    }
    return Blocks;
  };
  std::vector<std::string> Outputs;
  for (int Try = 0; Try < 250 && Outputs.empty(); ++Try) {
    std::this_thread::sleep_for(20ms);
    Outputs = Ours("sink-inputs");
  }
  const auto Clients = Ours("clients");
  const auto Inputs = Ours("source-outputs");
  ASSERT_EQ(Clients.size(), 1u);
  ASSERT_EQ(Inputs.size(), 1u);
  ASSERT_EQ(Outputs.size(), 1u);
  struct TCase {
    const std::string* Block;
    const char* MediaName;
  };
  const TCase Cases[] = {{&Clients[0], nullptr}, {&Inputs[0], "Capture"}, {&Outputs[0], "Monitor"}};
  for (const TCase& Case : Cases) {
    for (const char* Property :
         {"application.name = \"Sonorelle\"", "application.id = \"sonorelle\"",
          "application.icon_name = \"sonorelle\""}) {
      EXPECT_NE(Case.Block->find(Property), std::string::npos) << Property << " in\n"
                                                               << *Case.Block;
    }
    if (Case.MediaName) {
      EXPECT_NE(Case.Block->find("media.name = \"" + std::string(Case.MediaName) + "\""),
                std::string::npos)
          << *Case.Block;
    }
  }
}
