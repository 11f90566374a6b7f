/*
 * Tests how the main window sizes its LED display from the client area, the configuration and
 * level panels, and the orientation, and how the mode and panel handlers act with and without a
 * sender. TViewFixture fixes the client area at 707 by 194 and calls handlers directly.
 * TFirstSizeFixture keeps the window's first size, goes through QAction::trigger and the event
 * loop, and checks the real geometry below the menu bar and the colours of a screen grab.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>

#include "ActionMarks.h"
#include "WindowFixture.h"
#include "qzVumeter.h"
#include "uUserPrefs.h"

namespace {

struct TViewFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    MakeWindow();
    Form->SetClientWidth(707);
    Form->SetClientHeight(194);
  }
  // Executing with the action as sender flips its panel, so each handler runs only when its check
  // mark differs from the wanted state.
  void ShowPanels(bool AConfig, bool ALevel) {
    if (Checked(Form->ActShowPnlConfig) != AConfig)
      Form->ActShowPnlConfigExecute(Form->ActShowPnlConfig);
    if (Checked(Form->ActShowPnlLevel) != ALevel)
      Form->ActShowPnlLevelExecute(Form->ActShowPnlLevel);
  }
};

}  // namespace

TEST_F(TViewFixture, TheDisplayTakesTheClientAreaLessThePanels) {
  struct Case {
    bool Config, Level;
    int Height;
  };
  for (auto C : {Case{true, true, 80}, Case{true, false, 121}, Case{false, true, 137},
                 Case{false, false, 178}}) {
    ShowPanels(C.Config, C.Level);
    // 691 is 707 less 8 pixels on each side.
    EXPECT_EQ(Form->Vumeter->width(), 691) << C.Config << C.Level;
    // The heights show what each panel takes: 194 less 16 is 178 with no panel, the configuration
    // panel takes 57 (121), the level panel 41 (137), both 98 (80).
    EXPECT_EQ(Form->Vumeter->height(), C.Height) << C.Config << C.Level;
    EXPECT_EQ(UserPrefs.GUIShowPnlConfig, C.Config);
    EXPECT_EQ(UserPrefs.GUIShowPnlLevel, C.Level);
    EXPECT_EQ(Form->pnlConf->isVisibleTo(Form.get()), C.Config);
  }
}

TEST_F(TViewFixture, OrientationSwapsTheClientArea) {
  ShowPanels(true, true);
  Form->ActVuVertExecute(Form->ActVuVert);
  // The client area's width and height are exchanged.
  EXPECT_EQ(Form->ClientWidth(), 194);
  EXPECT_EQ(Form->ClientHeight(), 707);
  EXPECT_EQ(Form->Vumeter->GetOrientation(), voVertical);
  // 178 is 194 less 16; the height, 707 less 114, is the 98 both panels take plus 16 of margins.
  EXPECT_EQ(Form->Vumeter->width(), 178);
  EXPECT_EQ(Form->Vumeter->height(), 707 - 114);
  EXPECT_TRUE(Checked(Form->ActVuVert));
  EXPECT_FALSE(Checked(Form->ActVuHorz));
  EXPECT_TRUE(VuState.Vertical);

  // Vertical again: the area swaps all the same, the display stays vertical.
  Form->ActVuVertExecute(Form->ActVuVert);
  // A second vertical swaps the area back to 707 wide.
  EXPECT_EQ(Form->ClientWidth(), 707);
  EXPECT_EQ(Form->Vumeter->GetOrientation(), voVertical);

  // Without a sender only the check marks change.
  Form->ActVuHorzExecute(nullptr);
  EXPECT_TRUE(Checked(Form->ActVuHorz));
  EXPECT_EQ(Form->Vumeter->GetOrientation(), voVertical);
  // The client area is not swapped either.
  EXPECT_EQ(Form->ClientWidth(), 707);
}

TEST_F(TViewFixture, ModeHandlersApplyWithOrWithoutASender) {
  // Without a sender the dot mode is still applied and its check mark set.
  Form->ActVuDotExecute(nullptr);
  EXPECT_EQ(Form->Vumeter->GetGraphType(), gtSpot);
  EXPECT_TRUE(Checked(Form->ActVuDot));
  EXPECT_FALSE(Checked(Form->ActVuBar));
  Form->ActVuBarExecute(Form->ActVuBar);
  EXPECT_EQ(Form->Vumeter->GetGraphType(), gtBar);
  // VuState records the mode for the next start.
  EXPECT_FALSE(VuState.DotMode);
}

TEST_F(TViewFixture, PanelHandlersWithoutASenderApplyTheCheckMark) {
  SetChecked(Form->ActShowPnlLevel, false);
  // Run twice without a sender the mark stays unchecked, so the handler applies the mark rather
  // than flipping it.
  Form->ActShowPnlLevelExecute(nullptr);
  Form->ActShowPnlLevelExecute(nullptr);
  EXPECT_FALSE(Checked(Form->ActShowPnlLevel));
  EXPECT_FALSE(UserPrefs.GUIShowPnlLevel);
  // The display follows the check mark even if a panel says otherwise.
  SetChecked(Form->ActShowPnlConfig, false);
  Form->pnlConf->setVisible(true);
  Form->FormResize(nullptr);
  // 178 is the height with no panel counted, though the configuration panel is visible.
  EXPECT_EQ(Form->Vumeter->height(), 178);
}

TEST_F(TViewFixture, ATinyWindowGivesAnEmptyDisplayWithoutFailing) {
  ShowPanels(true, true);
  // 10 by 50 is smaller than the panels and margins together; the display height is held at zero,
  // within one pixel.
  Form->SetClientWidth(10);
  Form->SetClientHeight(50);
  EXPECT_LE(Form->Vumeter->height(), 0 + 1);
}

namespace {

// The window as it comes up, with its menu bar in place and laid out.
struct TFirstSizeFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    // No client size is set, so the window keeps the size it comes up with.
    MakeWindow();
  }
  // Lays out what a handler changed, as the event loop would.
  void Settle() { QCoreApplication::processEvents(); }
  // The menu bar's height depends on the platform style, so it is read each time rather than
  // fixed.
  int MenuHeight() const { return Form->menuBar()->height(); }
  // The client area as the window really lays it out below the menu bar.
  QRect ClientRect() const { return Form->centralWidget()->geometry(); }
  void ExpectClientArea(int AWidth, int AHeight) {
    EXPECT_TRUE(Form->menuBar()->isVisible());
    EXPECT_GT(MenuHeight(), 0);
    // The client area starts just below the menu bar and spans the window's full width.
    EXPECT_EQ(ClientRect(), QRect(0, MenuHeight(), AWidth, AHeight));
    EXPECT_EQ(Form->size(), QSize(AWidth, AHeight + MenuHeight()));
    EXPECT_EQ(Form->ClientWidth(), AWidth);
    EXPECT_EQ(Form->ClientHeight(), AHeight);
  }
  // The LED control fills its panel less 8 pixels on each side.
  void ExpectDisplay(int AWidth, int AHeight) {
    EXPECT_EQ(Form->Vumeter->geometry(), QRect(8, 8, AWidth, AHeight));
    EXPECT_EQ(Form->pnlVu->size(), QSize(AWidth + 16, AHeight + 16));
  }
};

}  // namespace

TEST_F(TFirstSizeFixture, AFirstStartGivesTheDesignClientAreaBelowTheMenuBar) {
  ExpectClientArea(707, 194);
  // A first start shows the configuration panel only.
  ExpectDisplay(691, 121);
}

TEST_F(TFirstSizeFixture, EachPanelChoiceSizesTheDisplayInTheRunningWindow) {
  struct Case {
    bool Config, Level;
    int Height;
  };
  for (auto C : {Case{true, true, 80}, Case{true, false, 121}, Case{false, true, 137},
                 Case{false, false, 178}}) {
    SCOPED_TRACE(testing::Message() << "config " << C.Config << ", level " << C.Level);
    // trigger runs the action as the menu would; Settle then lets the layout catch up before any
    // geometry is read.
    if (Checked(Form->ActShowPnlConfig) != C.Config) Form->ActShowPnlConfig->trigger();
    if (Checked(Form->ActShowPnlLevel) != C.Level) Form->ActShowPnlLevel->trigger();
    Settle();
    ExpectClientArea(707, 194);
    ExpectDisplay(691, C.Height);
  }
}

TEST_F(TFirstSizeFixture, VerticalSwapsTheClientAreaWithTheMenuBarKept) {
  if (!Checked(Form->ActShowPnlLevel)) Form->ActShowPnlLevel->trigger();
  // Measured before the swap, to compare once the window is only 194 wide.
  const int OneRow = MenuHeight();
  Form->ActVuVert->trigger();
  Settle();
  EXPECT_EQ(MenuHeight(), OneRow);  // the menu bar keeps one row
  ExpectClientArea(194, 707);
  EXPECT_EQ(Form->Vumeter->GetOrientation(), voVertical);
  // The display is 178 by 593 in the 194 by 707 area.
  ExpectDisplay(178, 707 - 114);
}

TEST_F(TFirstSizeFixture, TheConfigurationPanelHasThePlatformsPanelColour) {
  if (!Checked(Form->ActShowPnlLevel)) Form->ActShowPnlLevel->trigger();
  Settle();
  // The window is rendered into an image; each panel-relative point is mapped to window
  // coordinates before its pixel is read.
  const QImage Shot = Form->grab().toImage();
  // A spot of each panel where no control is.
  auto At = [&](QWidget* APanel, int AX, int AY) {
    return Shot.pixelColor(APanel->mapTo(Form.get(), QPoint(AX, AY)));
  };
  const QColor Panel = QApplication::palette().color(QPalette::Window);
  // The configuration panel takes the palette's window colour at two empty spots, while the
  // display and level panels stay black.
  EXPECT_EQ(At(Form->pnlConf, 700, 50), Panel);
  EXPECT_EQ(At(Form->pnlConf, 222, 4), Panel);
  EXPECT_EQ(At(Form->pnlVu, 2, 2), QColor(Qt::black));
  EXPECT_EQ(At(Form->pnlLevel, 400, 30), QColor(Qt::black));
}
