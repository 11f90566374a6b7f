// The program itself, against a private sound server, ended by the signals
// of a logout, a shutdown or Ctrl+C: it saves the preferences as a close
// does, and a save that fails is told on standard error, not in a box that
// no one may be there to answer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "PulseTestServer.h"
#include "uQuitSignals.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& APath) {
  std::ifstream In(APath);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// The program copied into a folder of its own, so that its preferences file
// lives there, started against the private server.
struct TProgramFixture : ::testing::Test {
  QTemporaryDir Folder;
  TPulseTestServer Server;
  pid_t Pid = -1;

  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    fs::copy_file(SONORELLE_EXE, Exe());
    Server.Start();
  }
  void TearDown() override {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  fs::path Path(const char* AName) const { return fs::path(Folder.path().toStdString()) / AName; }
  fs::path Exe() const { return Path("Sonorelle"); }
  fs::path Ini() const { return Path("Sonorelle.ini"); }
  fs::path Log() const { return Path("program.log"); }

  // Starts the program and waits until its capture stream is at the server:
  // by then it is past start-up.
  void StartProgram() {
    // Under ThreadSanitizer the program is told, as the tests are, to leave
    // libpulse's own hand-offs between its threads alone.
    const char* Tsan = std::getenv("TSAN_OPTIONS");
    const std::string TsanOptions =
        std::string("TSAN_OPTIONS=") + (Tsan ? Tsan : "") + ":ignore_noninstrumented_modules=1";
    Pid = SpawnChild({Exe().string()}, Log().string(), {"QT_QPA_PLATFORM=offscreen", TsanOptions});
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Server.Pactl("list short source-outputs").empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << ReadFile(Log());
      ASSERT_EQ(waitpid(Pid, nullptr, WNOHANG), 0) << "ended at start:\n" << ReadFile(Log());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Sends `ASignal` and waits for the program to end; its wait status.
  std::optional<int> Stop(int ASignal) {
    kill(Pid, ASignal);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int Status = 0;
    while (waitpid(Pid, &Status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > Deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Pid = -1;
    return Status;
  }
};

const int Signals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

TEST_F(TProgramFixture, EachQuitSignalSavesThePreferencesAsACloseDoes) {
  for (int Signal : Signals) {
    SCOPED_TRACE(strsignal(Signal));
    // Values that the running program changes: the release box holds 10 ms
    // at the least, the gain slider 120 % at the most.
    std::ofstream(Ini(), std::ios::trunc)
        << "[Vumeter]\nVuDecayTime=5\n[AudioSource]\nInLevelCoefLeft=150\n";
    StartProgram();
    const auto Status = Stop(Signal);
    ASSERT_TRUE(Status) << "still running:\n" << ReadFile(Log());
    EXPECT_TRUE(WIFEXITED(*Status)) << "ended by signal " << WTERMSIG(*Status);
    EXPECT_EQ(WEXITSTATUS(*Status), 0);

    const std::string Saved = ReadFile(Ini());
    EXPECT_NE(Saved.find("VuDecayTime=10\n"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("InLevelCoefLeft=120\n"), std::string::npos) << Saved;
    // The whole record, in one piece.
    for (const char* Key : {"Device=", "DeviceLine=", "GUIShowPnlConfig=", "GUIShowPnlLevel=",
                            "ShowPeak=", "ShowPeakDBFS=", "InLevelCoefRight=", "SyncDelayOut=",
                            "SyncDelayVu=", "OutMonitorEnabled="})
      EXPECT_NE(Saved.find(Key), std::string::npos) << Key << " in\n" << Saved;
    EXPECT_EQ(ReadFile(Log()).find("Sonorelle :"), std::string::npos) << ReadFile(Log());
  }
}

TEST_F(TProgramFixture, ASaveThatFailsAtASignalIsToldOnStandardErrorAndTheProgramEnds) {
  // A folder where the file should be: it can be neither read nor written.
  fs::create_directory(Ini());
  StartProgram();
  const auto Status = Stop(SIGTERM);
  ASSERT_TRUE(Status) << "still running (a box waiting for an answer?):\n" << ReadFile(Log());
  EXPECT_TRUE(WIFEXITED(*Status));
  EXPECT_EQ(WEXITSTATUS(*Status), 0);
  EXPECT_NE(ReadFile(Log()).find("Sonorelle : Impossible d'écrire dans " + Ini().string()),
            std::string::npos)
      << ReadFile(Log());
  EXPECT_TRUE(fs::is_directory(Ini()));
}

TEST(QuitSignals, ASignalIgnoredAtStartStaysIgnored) {
  // As under nohup: SIGHUP is ignored before the program starts.
  struct sigaction Ignore {
  }, Old{};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &Ignore, &Old), 0);
  {
    TQuitSignals Signals;
    struct sigaction Now {};
    sigaction(SIGHUP, nullptr, &Now);
    EXPECT_EQ(Now.sa_handler, SIG_IGN);
    sigaction(SIGTERM, nullptr, &Now);
    EXPECT_NE(Now.sa_handler, SIG_IGN);
    EXPECT_NE(Now.sa_handler, SIG_DFL);
  }
  struct sigaction After {};
  sigaction(SIGHUP, nullptr, &After);
  EXPECT_EQ(After.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &Old, nullptr);
}
