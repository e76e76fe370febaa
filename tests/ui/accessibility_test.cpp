// The window as a screen reader reads it, through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

QAccessibleInterface* of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class AccessibilityTest : public ::testing::Test {
protected:
    AccessibilityTest() {
        world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"}});
        world.engine->script("http://s/plain",
                             test::StreamScript{.live = true, .meta = "StreamTitle='A - B';"});
        EXPECT_TRUE(form.FormCreate());
        form.showMainWindow();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    test::TestWorld world;
    ui::TForm1 form{world.env};
};

TEST_F(AccessibilityTest, ThePaintedControlsHaveRolesNamesAndStates) {
    struct Case {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    };
    const Case cases[] = {
        {&form, QAccessible::Window, "Diraz Velora"},
        {form.lbl_play, QAccessible::Button, "Durdur"},  // the station plays
        {form.Slider_volume, QAccessible::Slider, "Ses"},
        {form.tab, QAccessible::PageTabList, "Yayın"},
        {form.Image17, QAccessible::Button, "Gönder"},
        {form.Edit1, QAccessible::EditableText, "Adınız Soyadınız"},
        {form.Edit2, QAccessible::EditableText, "E-posta Adresiniz"},
        {form.Memo2, QAccessible::EditableText, "Mesajınız"},
        {form.Image6, QAccessible::Link, "Web"},
        {form.Image8, QAccessible::Link, "Adres"},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* a = of(c.control);
        ASSERT_NE(a, nullptr) << c.control->objectName().toStdString();
        EXPECT_EQ(a->role(), c.role) << c.control->objectName().toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
    }
    // The window's accessible children include the panels, and reach the controls.
    EXPECT_EQ(of(form.lbl_play)->parent()->object(), form.panel_yayin);
    EXPECT_TRUE(of(form.lbl_play)->state().focusable);
    EXPECT_TRUE(of(form.lbl_play)->state().focused);
    EXPECT_FALSE(of(form.cb_radyosec)->state().focusable);

    // The play button is pressed as a press on it does, and then is named for playing.
    QAccessibleActionInterface* press = of(form.lbl_play)->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form.lbl_playTag, 0);
    EXPECT_EQ(of(form.lbl_play)->text(QAccessible::Name), "Çal");
}

TEST_F(AccessibilityTest, TheVolumeIsAValueFrom0To100InSteps) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Timer3->isActive(); }, 30000));
    QAccessibleValueInterface* value = of(form.Slider_volume)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->minimumStepSize().toInt(), 1);
    EXPECT_EQ(value->currentValue().toInt(), 70);
    value->setCurrentValue(35);
    EXPECT_EQ(form.Slider_volume->Value(), 35);
    EXPECT_EQ(form.lbl_ses->text(), "35");  // through the slider's change handler
    value->setCurrentValue(250);
    EXPECT_EQ(value->currentValue().toInt(), 100);
}

TEST_F(AccessibilityTest, TheStripIsFivePageTabsTheShownOneSelected) {
    QAccessibleInterface* strip = of(form.tab);
    ASSERT_EQ(strip->childCount(), 5);
    const char* names[] = {"Yayın", "Yayın Akışı", "Duyurular", "Mesaj", "İletişim"};
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* tab = strip->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString::fromUtf8(names[i]));
        EXPECT_EQ(tab->parent(), strip);
        EXPECT_EQ(strip->indexOfChild(tab), i);
        EXPECT_EQ(tab->state().selected, i == 0);
        // Each tab lies over its own zone of the strip.
        EXPECT_EQ(strip->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
    }
    strip->child(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form.currentTab(), 5);
    EXPECT_TRUE(strip->child(4)->state().selected);
    EXPECT_FALSE(strip->child(0)->state().selected);
    EXPECT_EQ(strip->text(QAccessible::Name), "İletişim");
}

TEST_F(AccessibilityTest, TheStatusTextsAreLabelsThatReadAsTheyChange) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.edt_2->text() == "A - B"; }, 30000));
    for (QWidget* label : {form.calan1, form.calan2}) {
        EXPECT_EQ(of(label)->role(), QAccessible::StaticText);
    }
    EXPECT_EQ(of(form.calan2)->text(QAccessible::Name), "A - B");
    EXPECT_EQ(of(form.calan2)->text(QAccessible::Description), "Şimdi çalan");
    // Once the station has faded in, its title sync is in place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form.Timer3->isActive() && form.Slider_volume->Value() == 70; }, 30000));
    world.engine->fireMeta(world.engine->streamFor("http://s/plain"), "StreamTitle='C & D';");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.edt_2->text() == "C & D"; }, 30000));
    EXPECT_EQ(of(form.calan2)->text(QAccessible::Name), "C & D");
    form.btn_durClick();
    EXPECT_EQ(of(form.calan1)->text(QAccessible::Name), "Durduruldu...");
}

}  // namespace
}  // namespace velora
