/*
 * Tests the pin classes: how audio source and sink pins link, in which order start, buffer and
 * stop notices reach each linked sink, that a sink has one source, that a started source sends its
 * format to a sink linked later, that disconnecting or destroying either end unlinks it, and that
 * a sink that throws loses only its own buffer. Real-valued pins and TOWPinList are checked at the
 * end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "OWPins.h"

namespace {

// A sink that writes down what it hears: "start:<rate>", "stop", "buffer:<frames>".
struct TRecorder {
  std::vector<std::string> Heard;
  bool FailOnBuffer = false;
  TALOWAudioSinkPin Pin{[this](const TOWNotifyOperation& Op) {
    if (auto* S = dynamic_cast<const TOWStartWaveOperation*>(&Op))
      Heard.push_back("start:" + std::to_string(S->WaveFormat.Format.nSamplesPerSec));
    else if (dynamic_cast<const TOWStopOperation*>(&Op))
      Heard.push_back("stop");
    else if (auto* B = dynamic_cast<const TOWSuppliedBufferOperation*>(&Op)) {
      // Throwing here stands in for a sink that fails while it handles a buffer.
      if (FailOnBuffer) throw std::runtime_error("sink failed");
      Heard.push_back("buffer:" + std::to_string(B->Value->GetSize()));
    }
  }};
};

// A stereo 16-bit buffer of N frames whose contents go unread; only its size is recorded.
IALAudioBufferPtr Frames(uint32_t N) { return TALAudioBuffer::CreateSizeEx(44100, 16, 2, N, 3); }

}  // namespace

TEST(AudioPins, NoticesReachEveryLinkedSinkInOrder) {
  TALOWAudioSourcePin Source;
  TRecorder A, B;
  Source.Connect(A.Pin);
  // Linking from either end gives the same link, so both sinks hear every notice.
  B.Pin.Connect(Source);
  EXPECT_TRUE(Source.IsConnected());
  EXPECT_TRUE(A.Pin.IsConnected());
  Source.SendStartWave(MakePcmWaveFormat(44100, 16, 2));
  Source.SubmitBuffer(Frames(512));
  Source.SendStop();
  const std::vector<std::string> Expected = {"start:44100", "buffer:512", "stop"};
  EXPECT_EQ(A.Heard, Expected);
  EXPECT_EQ(B.Heard, Expected);
}

TEST(AudioPins, ASinkHasOneSourceAndARunningSourceGreetsNewSinks) {
  TALOWAudioSourcePin Old, New;
  TRecorder Sink;
  Old.Connect(Sink.Pin);
  New.SendStartWave(MakePcmWaveFormat(48000, 16, 2));
  // New has already started, so linking it sends the sink start:48000 at once; the link to Old is
  // dropped, so Old's buffer never arrives.
  Sink.Pin.Connect(New);  // replaces the link to Old
  EXPECT_FALSE(Old.IsConnected());
  EXPECT_EQ(Sink.Pin.GetSource(), &New);
  Old.SubmitBuffer(Frames(1));
  New.SubmitBuffer(Frames(2));
  EXPECT_EQ(Sink.Heard, (std::vector<std::string>{"start:48000", "buffer:2"}));

  // A stopped source sends nothing to a newly linked sink.
  New.SendStop();
  TRecorder Late;
  New.Connect(Late.Pin);
  EXPECT_TRUE(Late.Heard.empty());
}

TEST(AudioPins, DisconnectAndDestructionUnlink) {
  TRecorder Sink;
  {
    TALOWAudioSourcePin Source;
    Source.Connect(Sink.Pin);
    // Once unlinked, the three-frame buffer goes nowhere; the source is then relinked only so that
    // its destruction can unlink the sink.
    Sink.Pin.Disconnect();
    EXPECT_FALSE(Source.IsConnected());
    Source.SubmitBuffer(Frames(3));
    Source.Connect(Sink.Pin);
  }
  EXPECT_FALSE(Sink.Pin.IsConnected());  // the source went away
  TALOWAudioSourcePin Source;
  {
    TRecorder Temporary;
    Source.Connect(Temporary.Pin);
  }
  EXPECT_FALSE(Source.IsConnected());
  Source.SubmitBuffer(Frames(1));  // no dangling sink
  EXPECT_TRUE(Sink.Heard.empty());
}

TEST(AudioPins, AFailingSinkLosesOnlyItsBuffer) {
  TALOWAudioSourcePin Source;
  TRecorder Failing, Healthy;
  Source.Connect(Failing.Pin);
  Source.Connect(Healthy.Pin);
  Failing.FailOnBuffer = true;
  // SubmitBuffer catches the sink's exception: Healthy still gets buffer 4, and Failing stays
  // linked and hears buffer 5.
  EXPECT_NO_THROW(Source.SubmitBuffer(Frames(4)));
  Failing.FailOnBuffer = false;
  Source.SubmitBuffer(Frames(5));
  EXPECT_EQ(Failing.Heard, (std::vector<std::string>{"buffer:5"}));
  EXPECT_EQ(Healthy.Heard, (std::vector<std::string>{"buffer:4", "buffer:5"}));
}

TEST(RealPins, SubmitStoresTheValueAndPassesItOn) {
  TOWRealRangedSourcePin Source;
  // A source that has never been submitted to reads 0.
  EXPECT_EQ(Source.GetValue(), 0.0);
  std::vector<double> Got;
  TOWRealRangedSinkPin Sink([&](double V, double Min, double Max) {
    Got.insert(Got.end(), {V, Min, Max});
  });
  Sink.Connect(Source);
  // The value is kept on the source and passed on with its range: value, minimum, maximum.
  Source.SubmitValueRange(12.5, 0, 32767);
  EXPECT_EQ(Source.GetValue(), 12.5);
  EXPECT_EQ(Got, (std::vector<double>{12.5, 0, 32767}));
}

TEST(PinList, OwnsItsPins) {
  TOWPinList<TOWRealRangedSourcePin> List;
  auto& A = List.Add(std::make_unique<TOWRealRangedSourcePin>());
  List.Add(std::make_unique<TOWRealRangedSourcePin>());
  EXPECT_EQ(List.Count(), 2u);
  EXPECT_EQ(&List.GetPin(0), &A);
  // Removing the second pin leaves the first one at index 0 and at the same address.
  List.Remove(List.GetPin(1));
  EXPECT_EQ(List.Count(), 1u);
  EXPECT_EQ(&List.GetPin(0), &A);
}
