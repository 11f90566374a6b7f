// The check marks that the menus show: every item of the main menu and of
// the context menu shows its action's mark, also the main menu's two read-out
// unit items, which have captions of their own.
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <vector>

#include "ActionMarks.h"
#include "WindowFixture.h"
#include "uUserPrefs.h"

namespace {

struct TMenuItem {
  QString Where;  // the menu and the item's caption, for messages
  QAction* Item;
  QAction* Action;  // the action whose mark the item shows
};

struct TMenuMarksFixture : TWindowFixture {
  // Every checkable item of both menus, with the action it stands for.
  std::vector<TMenuItem> CheckableItems() const {
    std::vector<TMenuItem> Items;
    const std::map<QString, QAction*> OwnCaptions = {
        {"Afficher valeurs en dBFS", Form->ActShowPeakDBFS},
        {"Afficher valeurs en pourcentage", Form->ActShowPeakPercent}};
    auto Add = [&](const QString& AMenu, QMenu* AFrom) {
      for (QAction* Item : AFrom->actions()) {
        if (!Item->isCheckable()) continue;
        const auto Own = OwnCaptions.find(Item->text());
        QAction* Action = Own != OwnCaptions.end() ? Own->second : Item;
        Items.push_back({AMenu + " / " + Item->text(), Item, Action});
      }
    };
    for (QAction* Top : Form->menuBar()->actions())
      if (Top->menu()) Add(Top->text(), Top->menu());
    Add("contexte", Form->AdvPopupMenu1);
    return Items;
  }
  QAction* FindItem(const QString& AWhere) const {
    for (const auto& I : CheckableItems())
      if (I.Where == AWhere) return I.Item;
    return nullptr;
  }
  void ExpectMarksFollowTheirActions() {
    for (const auto& I : CheckableItems())
      EXPECT_EQ(I.Item->isChecked(), Checked(I.Action)) << I.Where.toStdString();
  }
  void ExpectUnit(bool ADbfs) {
    EXPECT_EQ(Checked(Form->ActShowPeakDBFS), ADbfs);
    EXPECT_EQ(Checked(Form->ActShowPeakPercent), !ADbfs);
    ExpectMarksFollowTheirActions();
  }
};

}  // namespace

TEST_F(TMenuMarksFixture, BothMenusCarryBothUnitItems) {
  MakeWindow();
  int Dbfs = 0, Percent = 0;
  for (const auto& I : CheckableItems()) {
    Dbfs += I.Action == Form->ActShowPeakDBFS;
    Percent += I.Action == Form->ActShowPeakPercent;
  }
  EXPECT_EQ(Dbfs, 2);
  EXPECT_EQ(Percent, 2);
}

TEST_F(TMenuMarksFixture, UnitMarksAtStartAndAfterEachChangeFromEachMenu) {
  // A first start reads out in percent; a stored choice of dBFS is shown too.
  for (bool Stored : {false, true}) {
    Form.reset();
    UserPrefs = TUserPrefs{};
    MakeWindow(Stored ? "[AudioDevice]\nShowPeakDBFS=1\n" : "");
    SCOPED_TRACE(Stored ? "stored dBFS" : "first start");
    ExpectUnit(Stored);

    struct Change {
      const char* Item;
      bool Dbfs;
    };
    const Change Changes[] = {
        {"Affichage / Afficher valeurs en pourcentage", false},
        {"Affichage / Afficher valeurs en pourcentage", false},  // chosen again
        {"Affichage / Afficher valeurs en dBFS", true},
        {"contexte / Afficher valeurs en pourcentage (crêtes mémorisées)", false},
        {"contexte / Afficher valeurs en dBFS (valeurs en cours)", true},
        {"contexte / Afficher valeurs en dBFS (valeurs en cours)", true},  // chosen again
        {"Affichage / Afficher valeurs en pourcentage", false},
        {"contexte / Afficher valeurs en dBFS (valeurs en cours)", true},
        {"contexte / Afficher valeurs en pourcentage (crêtes mémorisées)", false},
    };
    for (const auto& C : Changes) {
      SCOPED_TRACE(C.Item);
      QAction* Item = FindItem(QString::fromUtf8(C.Item));
      ASSERT_NE(Item, nullptr);
      Item->trigger();  // what a click in the menu does
      ExpectUnit(C.Dbfs);
      EXPECT_EQ(UserPrefs.ShowPeakDBFS, C.Dbfs);
    }
  }
}

TEST_F(TMenuMarksFixture, EveryMarkFollowsAChangeFromEitherMenu) {
  MakeWindow();
  ExpectMarksFollowTheirActions();
  // Each checkable item of each menu in turn, twice round.
  for (int Round = 0; Round < 2; ++Round)
    for (const auto& I : CheckableItems()) {
      SCOPED_TRACE(I.Where.toStdString());
      I.Item->trigger();
      ExpectMarksFollowTheirActions();
    }
}
