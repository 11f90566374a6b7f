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
#include <numbers>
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
  for (const auto& Override : AEnvironment) Environment.push_back(Override);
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

TPulseTestServer::TPulseTestServer() {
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
  FPid = SpawnChild({"pulseaudio", "-n", "-F", Config, "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--log-target=stderr"},
                    FFolder + "/server.log", {"XDG_RUNTIME_DIR=" + FFolder, "HOME=" + FFolder});
  const std::string Socket = FFolder + "/pulse/native";
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!CanConnect(Socket)) {
    int Status;
    if (waitpid(FPid, &Status, WNOHANG) == FPid) {
      FPid = -1;
      throw std::runtime_error("the test server ended at start; see " + FFolder + "/server.log");
    }
    if (std::chrono::steady_clock::now() > Deadline) {
      Kill(SIGKILL);
      throw std::runtime_error("the test server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TPulseTestServer::Kill(int ASignal) {
  KillAndReap(FPid, ASignal);
  // A killed server leaves its socket file behind; clients then find no one.
}

std::string TPulseTestServer::Pactl(const std::string& AArguments) const {
  const std::string Command = "pactl --server=" + FAddress + " " + AArguments + " 2>&1";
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
