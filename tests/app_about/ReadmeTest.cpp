// "Lisez-moi..." asks the desktop to open the read-me beside the executable,
// whether or not the file is there, and the program goes on either way.
//
// No program is ever launched: the tests either put a URL handler of their
// own in the desktop's place for "file" URLs, which records what it is asked,
// or run on the offscreen platform, which opens nothing and says so.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>
#include <fstream>

#include "WindowFixture.h"
#include "qzVumeter.h"

namespace {

class TUrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& AUrl) { Urls.append(AUrl); }
};

struct TReadmeFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    MakeWindow();
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("file");
    TWindowFixture::TearDown();
  }
  QString ReadmePath() const { return Folder.filePath("a_lire.txt"); }
  // The program still runs as before: its window is up and keeps taking
  // values.
  void ExpectRunning() {
    EXPECT_EQ(fmMain, Form.get());
    EXPECT_TRUE(Form->isVisible());
    Form->Vumeter->SetLeftValue(42);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Vumeter->GetLeftValue(), 42);
  }
};

}  // namespace

TEST_F(TReadmeFixture, AsksForTheReadmeBesideTheExecutableWithOrWithoutIt) {
  TUrlRecorder Recorder;
  QDesktopServices::setUrlHandler("file", &Recorder, "Open");
  ASSERT_TRUE(Form->ActAppReadme->isEnabled());
  EXPECT_FALSE(Form->ActAppHelpIndex->isEnabled());
  for (const bool Present : {true, false}) {
    SCOPED_TRACE(Present ? "with a_lire.txt" : "without a_lire.txt");
    QFile::remove(ReadmePath());
    if (Present) std::ofstream(ReadmePath().toStdString()) << "Sonorelle\n";
    Recorder.Urls.clear();
    Form->ActAppReadme->trigger();
    ASSERT_EQ(Recorder.Urls.size(), 1);
    EXPECT_EQ(Recorder.Urls.front(), QUrl::fromLocalFile(ReadmePath()));
    ExpectRunning();
  }
}

TEST_F(TReadmeFixture, ADesktopThatCannotOpenItChangesNothing) {
  // The offscreen platform has no program to open files with.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  const std::string Before = ReadmeFileName;
  Form->ActAppReadme->trigger();
  EXPECT_EQ(ReadmeFileName, Before);
  EXPECT_FALSE(QFile::exists(ReadmePath())) << "the read-me is opened, never written";
  ExpectRunning();
}

#include "ReadmeTest.moc"
