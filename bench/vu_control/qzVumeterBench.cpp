// Cost of the LED meter's drawing. BM_VuMeterPaint: one value change and
// one drawing of the whole meter into its back buffer (the widget is not
// shown, so no screen copy is counted). BM_VuMeterReport: what one value
// report costs the shown meter, both channels changed and then the paint
// event that puts them on the screen. Run offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "qzVumeter.h"

namespace {

void EnsureApplication() {
  // Never destroyed: it must outlive every meter, to the end of the process.
  static QApplication* App = nullptr;
  if (App) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int Argc = 1;
  static char Name[] = "bench_vu_control";
  static char* Argv[] = {Name, nullptr};
  App = new QApplication(Argc, Argv);
}

// A horizontal stereo meter with the main window's LED geometry, of the
// benchmark's width and height.
void SetUp(TqzVuMeter& AMeter, const benchmark::State& AState) {
  AMeter.SetOrientation(voHorizontal);
  AMeter.SetLedSpacing(1);
  AMeter.SetBounds(0, 0, int(AState.range(0)), int(AState.range(1)));
}

// Args: width, height. Horizontal stereo meter with the main window's LED
// geometry; each iteration changes LeftValue, which repaints.
void BM_VuMeterPaint(benchmark::State& State) {
  EnsureApplication();
  TqzVuMeter Meter;
  SetUp(Meter, State);
  Meter.SetRightValue(80);
  int Value = 0;
  for (auto _ : State) {
    Value = (Value + 37) % 101;
    Meter.SetLeftValue(Value);
    benchmark::DoNotOptimize(Meter.GetBmpBuffer().constBits());
  }
  State.SetItemsProcessed(State.iterations());
}

BENCHMARK(BM_VuMeterPaint)->Args({441, 81})->Args({1920, 120})->ArgNames({"width", "height"});

// Args: width, height, as above; each iteration changes both values and
// runs the paint event at once.
void BM_VuMeterReport(benchmark::State& State) {
  EnsureApplication();
  TqzVuMeter Meter;
  SetUp(Meter, State);
  Meter.show();
  QCoreApplication::processEvents();
  int Value = 0;
  for (auto _ : State) {
    Value = (Value + 37) % 101;
    Meter.SetLeftValue(Value);
    Meter.SetRightValue(100 - Value);
    Meter.repaint();
  }
  State.SetItemsProcessed(State.iterations());
}

BENCHMARK(BM_VuMeterReport)->Args({441, 81})->Args({1920, 120})->ArgNames({"width", "height"});

}  // namespace
