// A private sound server for one test process: its own runtime folder, a
// null sink whose monitor is the default source, and the process's clients
// pointed at it. The daemons are stopped by their process ids when the
// object goes, and the kernel kills them should the test process die first.
//
// Two kinds of server speak the protocol that the program uses: PulseAudio
// itself, and PipeWire with its PulseAudio front (pipewire, wireplumber and
// pipewire-pulse on a private session bus, with a configuration of their
// own that reaches no sound card). The environment variable
// SONORELLE_TEST_SERVER=pipewire selects the second for a whole test run.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

enum TTestServerKind { skPulseAudio, skPipeWire };

// The kind named by SONORELLE_TEST_SERVER ("pipewire"), PulseAudio otherwise.
TTestServerKind TestServerKind();

class TPulseTestServer {
 public:
  // The null sink: 44100 Hz, two channels.
  static constexpr const char* SinkName = "nullsink";

  // Makes the runtime folder and points the clients of this process at the
  // server's socket there (no daemon runs yet).
  explicit TPulseTestServer(TTestServerKind AKind = TestServerKind());
  // Kills the daemon and removes the folder.
  ~TPulseTestServer();
  TPulseTestServer(const TPulseTestServer&) = delete;
  TPulseTestServer& operator=(const TPulseTestServer&) = delete;

  // Starts the server with the base set-up plus `AExtraConfig` (lines of a
  // PulseAudio server script: "load-module ..." and "set-default-..."; on
  // PipeWire they are run through pactl, module-null-source standing for a
  // silent virtual source) and waits until it answers clients. Throws on
  // failure.
  void Start(const std::string& AExtraConfig = "");
  // Kills the server (on PipeWire the whole stack) with `ASignal` and waits
  // for it to end.
  void Kill(int ASignal = SIGKILL);
  bool IsRunning() const { return !FPids.empty(); }
  // Stops the process that answers the clients (SIGSTOP) and lets it go on
  // (SIGCONT): a server that hangs.
  void Stall();
  void Resume();
  TTestServerKind Kind() const { return FKind; }
  // "PulseAudio" or "PipeWire", for messages.
  const char* KindName() const { return FKind == skPipeWire ? "PipeWire" : "PulseAudio"; }

  // "unix:<socket>"
  const std::string& Address() const { return FAddress; }
  const std::string& Folder() const { return FFolder; }
  // Runs pactl against the server; returns its standard output. Throws when
  // it fails.
  std::string Pactl(const std::string& AArguments) const;
  // The capture streams (source outputs) that this test process has on the
  // server now.
  int CaptureStreamsOfThisProcess() const;

 private:
  void StartPulseAudio(const std::string& AExtraConfig);
  void StartPipeWire(const std::string& AExtraConfig);
  // Waits until the socket (by default the clients') takes connections;
  // throws when a daemon ended.
  void WaitForSocket(const std::string& ASocket = "");
  // The end of the daemons' log, for the message of a failed start.
  std::string LogTail() const;

  TTestServerKind FKind;
  std::string FFolder;
  std::string FAddress;
  // The daemons in the order of their start; the last answers the clients.
  std::vector<pid_t> FPids;
};

// Counts this process's capture streams on the server again and again, from
// a thread of its own, and keeps the largest count seen, until it goes.
// While the server is away nothing is counted.
class TCaptureStreamWatch {
 public:
  explicit TCaptureStreamWatch(const TPulseTestServer& AServer);
  ~TCaptureStreamWatch();
  TCaptureStreamWatch(const TCaptureStreamWatch&) = delete;
  TCaptureStreamWatch& operator=(const TCaptureStreamWatch&) = delete;
  int Most() const { return FMost.load(); }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<int> FMost{0};
  std::thread FThread;
};

// Plays a file of raw stereo 16-bit 44100 Hz audio into the null sink with
// pacat, in the background, until the object goes.
class TPulseTestPlayer {
 public:
  TPulseTestPlayer(const TPulseTestServer& AServer, const std::string& AFile);
  ~TPulseTestPlayer();
  TPulseTestPlayer(const TPulseTestPlayer&) = delete;
  TPulseTestPlayer& operator=(const TPulseTestPlayer&) = delete;

 private:
  pid_t FPid = -1;
};

// Writes `ASeconds` of a 1 kHz sine, stereo 16-bit at 44100 Hz, with the
// given peak amplitude per channel, to a file in `AFolder`; returns its path.
std::string WriteToneFile(const std::string& AFolder, double ASeconds, int AAmplitudeLeft,
                          int AAmplitudeRight);

// Writes one second of silence, 100 ms of a 1 kHz sine with peak
// `AAmplitude` on both channels, then silence to four seconds, stereo 16-bit
// at 44100 Hz, to the file `AName` in `AFolder`; returns its path.
std::string WriteClickFile(const std::string& AFolder, const std::string& AName, int AAmplitude);

// Starts `AArgs` as a child that dies with the test process, with its
// output sent to `ALog`. `AEnvironment` holds "NAME=value" entries that
// replace the process's, and bare "NAME" entries that remove them.
pid_t SpawnChild(const std::vector<std::string>& AArgs, const std::string& ALog,
                 const std::vector<std::string>& AEnvironment = {});
