#include "PulseTestServer.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

pid_t SpawnChild(const std::vector<std::string>& AArgs, const std::string& ALog,
                 const std::vector<std::string>& AEnvironment) {
  std::vector<char*> Argv;
  for (const auto& A : AArgs) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  // The child's environment, made before the fork: this process's, with
  // the given variables in place of their old values.
  std::vector<std::string> Environment;
  for (char** E = environ; *E; ++E) {
    const std::string Entry = *E;
    const std::string Name = Entry.substr(0, Entry.find('='));
    bool Replaced = false;
    for (const auto& Override : AEnvironment)
      if (Override.substr(0, Override.find('=')) == Name) Replaced = true;
    if (!Replaced) Environment.push_back(Entry);
  }
  for (const auto& Override : AEnvironment)
    if (Override.find('=') != std::string::npos) Environment.push_back(Override);
  std::vector<char*> Envp;
  for (auto& E : Environment) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid < 0) throw std::runtime_error("fork failed");
  if (Pid == 0) {
    // Dies with the test process, whatever becomes of it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent) _exit(127);
    const int Log = open(ALog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (Log >= 0) {
      dup2(Log, STDOUT_FILENO);
      dup2(Log, STDERR_FILENO);
      close(Log);
    }
    execvpe(Argv[0], Argv.data(), Envp.data());
    _exit(127);
  }
  return Pid;
}

namespace {

bool CanConnect(const std::string& ASocket) {
  const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::strncpy(Address.sun_path, ASocket.c_str(), sizeof Address.sun_path - 1);
  const bool Ok = connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  close(Fd);
  return Ok;
}

void KillAndReap(pid_t& APid, int ASignal) {
  if (APid <= 0) return;
  kill(APid, ASignal);
  int Status;
  waitpid(APid, &Status, 0);
  APid = -1;
}

}  // namespace

TTestServerKind TestServerKind() {
  const char* Kind = std::getenv("SONORELLE_TEST_SERVER");
  return Kind && std::string(Kind) == "pipewire" ? skPipeWire : skPulseAudio;
}

TPulseTestServer::TPulseTestServer(TTestServerKind AKind) : FKind(AKind) {
  char Template[] = "/tmp/sonorelle-pulse-XXXXXX";
  if (!mkdtemp(Template)) throw std::runtime_error("mkdtemp failed");
  FFolder = Template;
  std::filesystem::permissions(FFolder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  FAddress = "unix:" + FFolder + "/pulse/native";
  setenv("PULSE_SERVER", FAddress.c_str(), 1);
}

TPulseTestServer::~TPulseTestServer() {
  Kill(SIGKILL);
  std::error_code Ignored;
  std::filesystem::remove_all(FFolder, Ignored);
}

void TPulseTestServer::Start(const std::string& AExtraConfig) {
  if (IsRunning()) throw std::logic_error("the test server runs already");
  if (FKind == skPipeWire)
    StartPipeWire(AExtraConfig);
  else
    StartPulseAudio(AExtraConfig);
}

void TPulseTestServer::StartPulseAudio(const std::string& AExtraConfig) {
  const std::string Config = FFolder + "/server.pa";
  {
    std::ofstream Out(Config, std::ios::trunc);
    // A line that fails ends the server, so that a faulty set-up shows.
    Out << ".fail\n"
        << "load-module module-null-sink sink_name=" << SinkName
        << " rate=44100 channels=2 sink_properties=device.description=TestSink\n"
        << "set-default-sink " << SinkName << "\n"
        << "set-default-source " << SinkName << ".monitor\n"
        << AExtraConfig
        << "\n"
        // Last, so that a client that gets in finds every module loaded.
        << "load-module module-native-protocol-unix auth-anonymous=1\n";
  }
  FPids.push_back(SpawnChild({"pulseaudio", "-n", "-F", Config, "--daemonize=no",
                              "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                             FFolder + "/server.log",
                             {"XDG_RUNTIME_DIR=" + FFolder, "HOME=" + FFolder}));
  WaitForSocket();
}

namespace {

void WriteFile(const std::string& APath, const std::string& AText) {
  std::filesystem::create_directories(std::filesystem::path(APath).parent_path());
  std::ofstream(APath, std::ios::trunc) << AText;
}

// A line of a PulseAudio server script as pactl arguments for PipeWire's
// front, which has no null source: a null sink made a virtual source stands
// in for it.
std::string PactlLine(const std::string& ALine) {
  if (ALine.find("module-null-source") == std::string::npos) return ALine;
  std::istringstream Words(ALine);
  std::string Word;
  std::string Result = "load-module module-null-sink media.class=Audio/Source/Virtual";
  while (Words >> Word) {
    if (Word.rfind("source_name=", 0) == 0)
      Result += " sink_name=" + Word.substr(12);
    else if (Word.rfind("description=", 0) == 0)
      Result += " sink_properties=device.description=" + Word.substr(12);
    else if (Word.find('=') != std::string::npos)
      Result += " " + Word;
  }
  return Result;
}

}  // namespace

void TPulseTestServer::StartPipeWire(const std::string& AExtraConfig) {
  // Everything the daemons read or write lies in the folder: sockets, the
  // session bus, configuration and the session manager's remembered state.
  const std::string Config = FFolder + "/config";
  // The graph runs at the test streams' rate, so that nothing is resampled,
  // and in cycles of at least 23 ms: the null sinks' timers, on a loaded
  // shared machine, drop a few percent of cycles of 6 ms.
  WriteFile(Config + "/pipewire/pipewire.conf.d/test.conf",
            "context.properties = {\n"
            "  default.clock.rate = 44100\n"
            "  default.clock.allowed-rates = [ 44100 ]\n"
            "  default.clock.min-quantum = 1024\n"
            "}\n");
  // No sound card, camera or Bluetooth device is ever looked at.
  WriteFile(Config + "/wireplumber/main.lua.d/90-test.lua",
            "alsa_monitor.enabled = false\n"
            "v4l2_monitor.enabled = false\n"
            "libcamera_monitor.enabled = false\n");
  WriteFile(Config + "/wireplumber/bluetooth.lua.d/90-test.lua", "bluez_monitor.enabled = false\n");
  const std::string Bus = "unix:path=" + FFolder + "/bus";
  const std::vector<std::string> Environment = {
      "XDG_RUNTIME_DIR=" + FFolder, "PIPEWIRE_RUNTIME_DIR=" + FFolder, "HOME=" + FFolder,
      "XDG_CONFIG_HOME=" + Config, "XDG_STATE_HOME=" + FFolder + "/state",
      "XDG_DATA_HOME=" + FFolder + "/data", "DBUS_SESSION_BUS_ADDRESS=" + Bus,
      // Nothing may lead the daemons to another server.
      "PIPEWIRE_REMOTE", "PULSE_SERVER", "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_CONFIG_NAME"};
  const std::string Log = FFolder + "/server.log";
  // A killed stack leaves its sockets behind; new daemons would not take
  // their places, or clients would find the dead ones.
  for (const char* Socket : {"bus", "pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                             "pipewire-0-manager.lock", "pulse"})
    std::filesystem::remove_all(FFolder + "/" + Socket);
  FPids.push_back(
      SpawnChild({"dbus-daemon", "--session", "--address=" + Bus, "--nofork", "--nopidfile"}, Log,
                 Environment));
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CanConnect(FFolder + "/bus")) {
    if (std::chrono::steady_clock::now() > Deadline) {
      Kill(SIGKILL);
      throw std::runtime_error("the session bus did not start" + LogTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FPids.push_back(SpawnChild({"pipewire"}, Log, Environment));
  // The session manager and the front give up when the daemon is not there.
  WaitForSocket(FFolder + "/pipewire-0");
  FPids.push_back(SpawnChild({"wireplumber"}, Log, Environment));
  FPids.push_back(SpawnChild({"pipewire-pulse"}, Log, Environment));
  WaitForSocket();

  // The null sink, then the test's own lines; each waits for its answer.
  // Every null sink drives the graph's cycles by a timer of its own, as a
  // sound card does; at cycles of 1024 frames those timers keep this
  // machine's time. (In one node group, all sinks but one would follow
  // another's clock: a stream that plays into a follower is then heard in
  // its monitor one cycle earlier than pipewire-pulse's timing reports
  // tell, and a record stream of the leading sink's monitor comes in
  // bursts of up to two seconds.)
  std::vector<std::string> Lines = {
      "load-module module-null-sink sink_name=" + std::string(SinkName) +
      " rate=44100 channels=2 sink_properties=device.description=TestSink"};
  // The defaults that the server is left with: the null sink's, unless the
  // test's lines name others.
  std::string Defaults[2] = {SinkName, std::string(SinkName) + ".monitor"};
  std::istringstream Extra(AExtraConfig);
  for (std::string Line; std::getline(Extra, Line);) {
    if (Line.find_first_not_of(" \t") == std::string::npos) continue;
    Lines.push_back(PactlLine(Line));
    std::istringstream Words(Line);
    std::string Command, Name;
    Words >> Command >> Name;
    if (Command == "set-default-sink") Defaults[0] = Name;
    if (Command == "set-default-source") Defaults[1] = Name;
  }
  // The session manager answers a moment after the socket opens, and takes
  // a new sink or source a moment after it is made: calls that need either
  // are tried until they go through.
  auto Retry = [&](const std::function<bool()>& ADone, const char* AWhat) {
    std::string Last;
    while (true) {
      try {
        if (ADone()) return;
      } catch (const std::runtime_error& E) {
        Last = E.what();
      }
      if (std::chrono::steady_clock::now() > Deadline)
        throw std::runtime_error(std::string(AWhat) + " (" + Last + ")" + LogTail());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  try {
    Retry([&] { return !Pactl("info").empty(); }, "the server does not answer");
    for (const auto& Line : Lines) Pactl(Line);
    for (const std::string Kind : {"sink", "source"}) {
      const std::string& Name = Defaults[Kind == "sink" ? 0 : 1];
      const std::string Default =
          "Default " + std::string(Kind == "sink" ? "Sink" : "Source") + ": " + Name + "\n";
      Retry(
          [&] {
            const std::string Info = Pactl("info");
            if (Info.find(Default) != std::string::npos) return true;
            Pactl("set-default-" + Kind + " " + Name);
            throw std::runtime_error(Info);
          },
          "the default device stays another");
    }
  } catch (...) {
    Kill(SIGKILL);
    throw;
  }
}

std::string TPulseTestServer::LogTail() const {
  std::ifstream In(FFolder + "/server.log");
  std::stringstream Text;
  Text << In.rdbuf();
  const std::string All = Text.str();
  return "; the server's log ends:\n" + All.substr(All.size() > 3000 ? All.size() - 3000 : 0);
}

void TPulseTestServer::WaitForSocket(const std::string& ASocket) {
  const std::string Socket = ASocket.empty() ? FFolder + "/pulse/native" : ASocket;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CanConnect(Socket)) {
    for (pid_t Pid : FPids) {
      int Status;
      if (waitpid(Pid, &Status, WNOHANG) == Pid) {
        std::erase(FPids, Pid);
        Kill(SIGKILL);
        throw std::runtime_error("the test server ended at start" + LogTail());
      }
    }
    if (std::chrono::steady_clock::now() > Deadline) {
      Kill(SIGKILL);
      throw std::runtime_error("the test server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TPulseTestServer::Kill(int ASignal) {
  // The front first, so that clients see the server go at once.
  while (!FPids.empty()) {
    pid_t Pid = FPids.back();
    FPids.pop_back();
    // A stopped process must be let go on to die of anything but SIGKILL.
    kill(Pid, SIGCONT);
    KillAndReap(Pid, ASignal);
  }
  // A killed server leaves its socket file behind; clients then find no one.
}

void TPulseTestServer::Stall() {
  if (IsRunning()) kill(FPids.back(), SIGSTOP);
}

void TPulseTestServer::Resume() {
  if (IsRunning()) kill(FPids.back(), SIGCONT);
}

std::string TPulseTestServer::Pactl(const std::string& AArguments) const {
  // A pactl whose server is killed during its request can spin for good:
  // it is given ten seconds.
  const std::string Command =
      "timeout -k 1 10 pactl --server=" + FAddress + " " + AArguments + " 2>&1";
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) throw std::runtime_error("popen failed");
  std::string Output;
  char Chunk[512];
  size_t N;
  while ((N = fread(Chunk, 1, sizeof Chunk, Pipe)) > 0) Output.append(Chunk, N);
  const int Status = pclose(Pipe);
  if (Status != 0) throw std::runtime_error("pactl " + AArguments + " failed: " + Output);
  return Output;
}

int TPulseTestServer::CaptureStreamsOfThisProcess() const {
  const std::string List = Pactl("list source-outputs");
  const std::string Mark = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  int Count = 0;
  for (size_t At = List.find(Mark); At != std::string::npos; At = List.find(Mark, At + 1)) ++Count;
  return Count;
}

TCaptureStreamWatch::TCaptureStreamWatch(const TPulseTestServer& AServer)
    : FThread([this, &AServer] {
        while (!FDone) {
          try {
            const int Count = AServer.CaptureStreamsOfThisProcess();
            if (Count > FMost) FMost = Count;
          } catch (const std::runtime_error&) {
            // No server at the moment.
          }
        }
      }) {}

TCaptureStreamWatch::~TCaptureStreamWatch() {
  FDone = true;
  FThread.join();
}

TPulseTestPlayer::TPulseTestPlayer(const TPulseTestServer& AServer, const std::string& AFile) {
  FPid = SpawnChild({"pacat", "--server=" + AServer.Address(), "--playback", "--raw",
                     "--format=s16le", "--rate=44100", "--channels=2",
                     std::string("--device=") + TPulseTestServer::SinkName, AFile},
                    AServer.Folder() + "/pacat.log");
}

TPulseTestPlayer::~TPulseTestPlayer() { KillAndReap(FPid, SIGKILL); }

std::string WriteToneFile(const std::string& AFolder, double ASeconds, int AAmplitudeLeft,
                          int AAmplitudeRight) {
  const std::string Path = AFolder + "/tone-" + std::to_string(AAmplitudeLeft) + "-" +
                           std::to_string(AAmplitudeRight) + ".raw";
  const size_t Frames = static_cast<size_t>(ASeconds * 44100);
  std::vector<int16_t> Samples(Frames * 2);
  for (size_t I = 0; I < Frames; ++I) {
    const double S = std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(I) / 44100.0);
    Samples[2 * I] = static_cast<int16_t>(std::lround(AAmplitudeLeft * S));
    Samples[2 * I + 1] = static_cast<int16_t>(std::lround(AAmplitudeRight * S));
  }
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Samples.data()),
            static_cast<std::streamsize>(Samples.size() * sizeof(int16_t)));
  return Path;
}

std::string WriteClickFile(const std::string& AFolder, const std::string& AName, int AAmplitude) {
  const std::string Path = AFolder + "/" + AName;
  std::vector<int16_t> Samples(size_t{44100} * 4 * 2);
  for (size_t F = 44100; F < 44100 + 4410; ++F)
    Samples[2 * F] = Samples[2 * F + 1] = static_cast<int16_t>(std::lround(
        AAmplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(F) / 44100.0)));
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Samples.data()),
            static_cast<std::streamsize>(Samples.size() * sizeof(int16_t)));
  return Path;
}
