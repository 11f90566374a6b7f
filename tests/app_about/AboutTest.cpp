// The about window: what it shows, its scrolling thanks, and how the main
// window's "A propos..." makes, shows and frees it.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "WindowFixture.h"
#include "frmAbout.h"
#include "uAppIcon.h"
#include "uExeInfo.h"
#include "uScrollText.h"

namespace {

struct TAboutFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    // As the program's entry does.
    QApplication::setWindowIcon(AppIcon());
  }
  void TearDown() override {
    TWindowFixture::TearDown();
    QApplication::setWindowIcon(QIcon());
  }

  // Runs `AOpen`, which shows an about window modally, and `AWhileOpen` on that
  // window once it is up; `AWhileOpen` must close it. A window left open is
  // closed here, so that a failing test cannot hang.
  static void WhileModal(const std::function<void()>& AOpen,
                         const std::function<void(TfmAbout*)>& AWhileOpen) {
    bool Seen = false;
    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto* About = dynamic_cast<TfmAbout*>(QApplication::activeModalWidget());
      if (!About || Seen) return;
      Seen = true;
      AWhileOpen(About);
      if (About->isVisible()) {
        ADD_FAILURE() << "the about window is still open";
        About->reject();
      }
    });
    Poll.start();
    AOpen();
    EXPECT_TRUE(Seen) << "no modal about window was shown";
  }
};

}  // namespace

TEST_F(TAboutFixture, ShowsTheProgramAndItsVersionStrings) {
  TfmAbout About;
  EXPECT_EQ(About.windowTitle(), "A propos...");
  EXPECT_EQ(About.size(), QSize(305, 193));
  EXPECT_EQ(About.minimumSize(), About.maximumSize()) << "the window must not be resizable";
  EXPECT_FALSE(About.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(About.lblVersion->text().toStdString(), SONORELLE_PROJECT_VERSION);
  EXPECT_EQ(About.lblCopyright->text().toStdString(), ExeInfo.LegalCopyright);
  EXPECT_EQ(About.lblComments->text().toStdString(), ExeInfo.Comments);
  EXPECT_FALSE(ExeInfo.LegalCopyright.empty());
  EXPECT_FALSE(ExeInfo.Comments.empty());

  // The application's icon, compiled in.
  ASSERT_FALSE(AppIcon().isNull());
  EXPECT_FALSE(About.ProgramIcon->pixmap().isNull());
  EXPECT_TRUE(About.RTFLabel1->text().contains("relle"));
  EXPECT_TRUE(About.btnOK->isDefault());
}

TEST_F(TAboutFixture, ThanksRiseFromTheBottomOnePixelPerTickAndStartAgain) {
  TfmAbout About;
  TScrollText& Scroll = *About.JvScrollText1;
  EXPECT_TRUE(Scroll.GetActive());
  EXPECT_EQ(Scroll.GetInterval(), 100);
  EXPECT_EQ(Scroll.GetLines().size(), 3);
  ASSERT_EQ(Scroll.height(), 25);
  EXPECT_EQ(Scroll.GetPosition(), 25);

  // Ticks driven by hand: one pixel each, until the last line has left the
  // top edge; then the lines start again from the bottom.
  const int TextHeight = 3 * Scroll.fontMetrics().lineSpacing();
  int Ticks = 0;
  while (Scroll.GetPosition() + TextHeight > 1) {
    const int Before = Scroll.GetPosition();
    Scroll.Step();
    ASSERT_EQ(Scroll.GetPosition(), Before - 1);
    ++Ticks;
  }
  EXPECT_EQ(Ticks, 25 + TextHeight - 1);
  Scroll.Step();
  EXPECT_EQ(Scroll.GetPosition(), 25);

  // The control's own timer moves it one pixel at a time.
  const int Start = Scroll.GetPosition();
  ASSERT_TRUE(WaitUntil([&] { return Scroll.GetPosition() != Start; }, 2000));
  EXPECT_EQ(Scroll.GetPosition(), Start - 1);
}

TEST_F(TAboutFixture, ClosingStopsTheThanksWhereTheyAre) {
  TfmAbout About;
  About.show();
  const int Start = About.JvScrollText1->GetPosition();
  ASSERT_TRUE(WaitUntil([&] { return About.JvScrollText1->GetPosition() < Start; }, 2000));
  About.close();  // as the close box does
  EXPECT_FALSE(About.isVisible());
  EXPECT_FALSE(About.JvScrollText1->GetActive());
  const int Stopped = About.JvScrollText1->GetPosition();
  // Three ticks' worth of time: none of them may move the text.
  QTimer Later;
  Later.setSingleShot(true);
  Later.start(3 * TScrollText::ScrollInterval);
  ASSERT_TRUE(WaitUntil([&] { return !Later.isActive(); }, 2000));
  EXPECT_EQ(About.JvScrollText1->GetPosition(), Stopped);
}

TEST_F(TAboutFixture, OpenedTwiceClosedByOKThenByTheCloseBox) {
  MakeWindow();
  ASSERT_TRUE(Form->ActAppAbout->isEnabled());

  QPointer<TfmAbout> First;
  int FirstStopped = 0;
  WhileModal([&] { Form->ActAppAbout->trigger(); },
             [&](TfmAbout* About) {
               First = About;
               EXPECT_EQ(About->parent(), Form.get());
               EXPECT_TRUE(About->isModal());
               EXPECT_TRUE(About->JvScrollText1->GetActive());
               const int Start = About->JvScrollText1->GetPosition();
               EXPECT_TRUE(WaitUntil(
                   [&] { return About->JvScrollText1->GetPosition() <= Start - 3; }, 3000));
               About->btnOK->click();
               EXPECT_FALSE(About->JvScrollText1->GetActive());
               FirstStopped = About->JvScrollText1->GetPosition();
             });
  EXPECT_TRUE(First.isNull()) << "the dialog closed by OK was not freed";

  QPointer<TfmAbout> Second;
  WhileModal([&] { Form->ActAppAbout->trigger(); },
             [&](TfmAbout* About) {
               Second = About;
               // A new window, scrolling from the bottom again.
               EXPECT_TRUE(About->JvScrollText1->GetActive());
               EXPECT_GT(About->JvScrollText1->GetPosition(), FirstStopped);
               About->close();  // as the close box does
               EXPECT_FALSE(About->JvScrollText1->GetActive());
             });
  EXPECT_TRUE(Second.isNull()) << "the dialog closed by its close box was not freed";

  // The main window goes on.
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(fmMain, Form.get());
}
