// A private sound server for one test process: its own runtime folder, a
// null sink whose monitor is the default source, and the process's clients
// pointed at it. The daemon is stopped by its process id when the object
// goes, and the kernel kills it should the test process die first.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

class TPulseTestServer {
 public:
  // The null sink: 44100 Hz, two channels.
  static constexpr const char* SinkName = "nullsink";

  // Makes the runtime folder and points the clients of this process at the
  // server's socket there (no daemon runs yet).
  TPulseTestServer();
  // Kills the daemon and removes the folder.
  ~TPulseTestServer();
  TPulseTestServer(const TPulseTestServer&) = delete;
  TPulseTestServer& operator=(const TPulseTestServer&) = delete;

  // Starts the daemon with the base set-up plus `AExtraConfig` (lines of a
  // server script) and waits until it accepts clients. Throws on failure.
  void Start(const std::string& AExtraConfig = "");
  // Kills the daemon with `ASignal` and waits for it to end.
  void Kill(int ASignal = SIGKILL);
  bool IsRunning() const { return FPid > 0; }

  // "unix:<socket>"
  const std::string& Address() const { return FAddress; }
  const std::string& Folder() const { return FFolder; }
  // Runs pactl against the server; returns its standard output. Throws when
  // it fails.
  std::string Pactl(const std::string& AArguments) const;

 private:
  std::string FFolder;
  std::string FAddress;
  pid_t FPid = -1;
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
// output sent to `ALog`.
pid_t SpawnChild(const std::vector<std::string>& AArgs, const std::string& ALog,
                 const std::vector<std::string>& AEnvironment = {});
