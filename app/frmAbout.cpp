#include "frmAbout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <algorithm>

#include "uExeInfo.h"
#include "uGradient.h"
#include "uScrollText.h"

namespace {

// Fonts are sized in pixels, so that the window keeps its pixel layout
// whatever the screen's text scaling: 8 points at 96 dots per inch are 11
// pixels, 18 points 24. Where the family is missing, a face with Arial's
// widths comes next, so that the texts fit their places.
QFont PixelFont(const QString& AFamily, int APixelSize, bool ABold = false) {
  QFont Font;
  Font.setFamilies({AFamily, "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"});
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(APixelSize);
  Font.setBold(ABold);
  return Font;
}

// A label with no background of its own, so that the gradient shows through.
QLabel* MakeLabel(QWidget* AParent, const QString& AText, int ALeft, int ATop, const char* AColor) {
  auto* Label = new QLabel(AText, AParent);
  Label->setStyleSheet(QString("color: %1; background: transparent;").arg(AColor));
  Label->move(ALeft, ATop);
  Label->adjustSize();
  return Label;
}

// A sunken rule: the top line of a bevel.
QFrame* MakeRule(QWidget* AParent, int ALeft, int ATop, int AWidth) {
  auto* Rule = new QFrame(AParent);
  Rule->setFrameShape(QFrame::HLine);
  Rule->setFrameShadow(QFrame::Sunken);
  Rule->setGeometry(ALeft, ATop, AWidth, 2);
  return Rule;
}

// The bullet in front of each version caption: a small lit LED.
QPixmap BulletPicture() {
  QPixmap Picture(12, 12);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  Painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient Light(QPointF(4.5, 4.5), 6);
  Light.setColorAt(0, QColor(192, 255, 192));
  Light.setColorAt(1, QColor(0, 160, 0));
  Painter.setBrush(Light);
  Painter.setPen(QColor(0, 64, 0));
  Painter.drawEllipse(QRectF(1, 1, 10, 10));
  return Picture;
}

QString FromView(std::string_view AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

}  // namespace

TfmAbout::TfmAbout(QWidget* AOwner) : QDialog(AOwner) {
  setWindowTitle("A propos...");
  // A dialog frame: a title and a close box, no minimise, maximise or help
  // box, and a size the user cannot change.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(305, 193);
  setFont(PixelFont("Arial", 11));
  CreateControls();
  // Centred on the screen (of the owner when there is one), not on the owner.
  const QScreen* Screen = AOwner ? AOwner->screen() : QGuiApplication::primaryScreen();
  if (Screen) move(Screen->availableGeometry().center() - rect().center());
  FormCreate(this);
}

void TfmAbout::CreateControls() {
  // The gradient comes first, so that every other control lies over it.
  VrGradient1 = new TGradient(this);
  VrGradient1->SetStartColor(Qt::cyan);  // aqua
  VrGradient1->SetEndColor(Qt::blue);
  VrGradient1->setGeometry(rect());

  ProgramIcon = new QLabel(this);
  ProgramIcon->setGeometry(16, 16, 32, 32);
  ProgramIcon->setScaledContents(true);

  RTFLabel1 = new QLabel(this);
  RTFLabel1->setTextFormat(Qt::RichText);
  RTFLabel1->setWordWrap(false);
  RTFLabel1->setStyleSheet("background: transparent;");
  RTFLabel1->setFont(PixelFont("Arial", 24, true));
  RTFLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  RTFLabel1->setText(
      R"(<span style="color: black;">Sono</span><span style="color: red;">relle</span>)");
  RTFLabel1->setGeometry(72, 8, 225, 33);

  // Right-justified: its right edge stays at 289, and a text longer than its
  // 149 pixels widens it to the left rather than being cut.
  lblDescription =
      MakeLabel(this, QString::fromUtf8("Petit vumètre redimensionnable"), 140, 40, "black");
  lblDescription->setAlignment(Qt::AlignRight | Qt::AlignTop);
  const int DescriptionWidth = std::max(149, lblDescription->width());
  lblDescription->setGeometry(289 - DescriptionWidth, 40, DescriptionWidth,
                              lblDescription->height());

  MakeRule(this, 16, 56, 273);
  const QPixmap Bullet = BulletPicture();
  const char* Captions[] = {"Version :", "Copyright :", "Commentaires :"};
  QLabel** Values[] = {&lblVersion, &lblCopyright, &lblComments};
  for (int I = 0; I < 3; ++I) {
    const int Top = 72 + 16 * I;
    auto* Picture = new QLabel(this);
    Picture->setGeometry(16, Top, 12, 12);
    Picture->setPixmap(Bullet);
    MakeLabel(this, Captions[I], 32, Top, "maroon");
    *Values[I] = MakeLabel(this, {}, 112, Top, "yellow");
  }
  MakeRule(this, 8, 136, 289);

  MakeLabel(this, "Remerciements", 8, 144, "maroon");
  JvScrollText1 = new TScrollText(this);
  JvScrollText1->setFont(PixelFont("MS Sans Serif", 11));
  QPalette Colours = JvScrollText1->palette();
  Colours.setColor(QPalette::Window, Qt::blue);
  Colours.setColor(QPalette::WindowText, Qt::cyan);  // aqua
  JvScrollText1->setPalette(Colours);
  JvScrollText1->setGeometry(8, 160, 200, 25);
  JvScrollText1->SetLines({
      QString::fromUtf8("- à la communauté des composants libres"),
      QString::fromUtf8("- aux auteurs des composants audio que le programme utilise"),
      QString::fromUtf8("(la bibliothèque de broches, les composants audio, de traitement du "
                        "signal et de tracé)"),
  });

  btnOK = new QPushButton("OK", this);
  btnOK->setGeometry(216, 160, 81, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfmAbout::FormCreate(QObject*) {
  JvScrollText1->SetActive(true);
  ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  QLabel* const Labels[] = {lblVersion, lblCopyright, lblComments};
  const std::string_view Strings[] = {ExeInfo.FileVersion, ExeInfo.LegalCopyright,
                                      ExeInfo.Comments};
  for (int I = 0; I < 3; ++I) {
    Labels[I]->setText(FromView(Strings[I]));
    Labels[I]->adjustSize();
  }
}

void TfmAbout::FormClose(QObject*) { JvScrollText1->SetActive(false); }

void TfmAbout::done(int AResult) {
  FormClose(this);
  QDialog::done(AResult);
}
