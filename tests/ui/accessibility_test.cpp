// The window as a screen reader reads it, through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "sim/guide_feeds.h"
#include "support/recorders.h"
#include "ui/accessibility/field_focus_order.h"
#include "ui/accessibility/window_accessibility.h"
#include "ui/main_window.h"

namespace velora {
namespace {

QAccessibleInterface* of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class AccessibilityTest : public ::testing::Test {
protected:
    AccessibilityTest() {
        world.env.now = [] { return QDateTime(QDate(2024, 6, 3), QTime(12, 0)); };  // a Monday
        world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"}});
        world.engine->script("http://s/plain",
                             test::StreamScript{.live = true, .meta = "StreamTitle='A - B';"});
        EXPECT_TRUE(form.FormCreate());
        form.showMainWindow();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    test::TestWorld world;
    sim::GuideFeeds feeds{world.server};
    ui::TForm1 form{world.env};
};

// A line edit given the focus by Tab selects its text only once the focus is reported,
// and not over what the listener typed meanwhile.
TEST(FieldFocusOrder, TabSelectsTheTextAfterTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* field = new QLineEdit(QStringLiteral("Ali"));
    layout->addWidget(other);
    layout->addWidget(field);
    ui::accessibility::reportFocusBeforeCaret(*field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_FALSE(field->hasSelectedText());  // while Qt reports the focus
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->selectedText() == "Ali"; }, 5000));

    other->setFocus(Qt::TabFocusReason);
    field->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(field, Qt::Key_X);
    QTest::qWait(50);
    EXPECT_EQ(field->text(), "Alix");
    EXPECT_FALSE(field->hasSelectedText());

    // A click places the caret as Qt has it: nothing is selected.
    other->setFocus(Qt::TabFocusReason);
    field->setFocus(Qt::MouseFocusReason);
    QTest::qWait(50);
    EXPECT_FALSE(field->hasSelectedText());
}

TEST_F(AccessibilityTest, ThePaintedControlsHaveRolesNamesAndStates) {
    using namespace ui::accessibility;
    struct Case {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    };
    const Case cases[] = {
        {&form, QAccessible::Window, "Diraz Velora"},
        {form.lbl_play, QAccessible::CheckBox, "Çal"},
        {form.Slider_volume, QAccessible::Slider, "Ses"},
        {form.tab, QAccessible::PageTabList, ""},
        {form.Image17, QAccessible::Button, "Gönder"},
        {form.Edit1, QAccessible::EditableText, "Adınız Soyadınız"},
        {form.Edit2, QAccessible::EditableText, "E-posta Adresiniz"},
        {form.Memo2, QAccessible::EditableText, "Mesajınız"},
        {form.Image4, QAccessible::StaticText, kEmailStrip},
        {form.Image6, QAccessible::Link, kWebStrip},
        {form.Image7, QAccessible::StaticText, kPhoneStrip},
        {form.Image8, QAccessible::Link, kAddressStrip},
        {form.Label9, QAccessible::Link, kShareLinkName},
        {form.Label10, QAccessible::Link, kCommunityLinkName},
        {form.schedule->DBCtrlGrid1, QAccessible::List, "Yayın Akışı"},
        {form.announcements->DBCtrlGrid2, QAccessible::List, "Duyurular"},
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

    // The play button is a toggle, on while the station plays; pressing it stops.
    QAccessibleInterface* toggle = of(form.lbl_play);
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_TRUE(toggle->state().checked);
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form.lbl_playTag, 0);
    EXPECT_FALSE(toggle->state().checked);

    // A social link without an address does nothing, and says so; with one, it is
    // described by it.
    EXPECT_TRUE(of(form.Label9)->state().disabled);
    form.LinkA = "http://example.com/a";
    EXPECT_FALSE(of(form.Label9)->state().disabled);
    EXPECT_EQ(of(form.Label9)->text(QAccessible::Description), form.LinkA);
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
    // The strip's focus is its shown tab's.
    form.tab->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(strip->child(4)->state().focused);
    EXPECT_TRUE(strip->child(4)->state().focusable);
    EXPECT_FALSE(strip->child(3)->state().focused);
}

// Every object a reader finds showing lies inside the window, on every tab.
void expectShowingInside(QAccessibleInterface* node, const QRect& window, int depth = 0) {
    const QAccessible::State s = node->state();
    if (s.invisible || s.offscreen || depth > 12) {
        return;
    }
    // The lists are laid out one pixel wider than the window.
    EXPECT_TRUE(window.adjusted(0, 0, 1, 0).contains(node->rect()))
        << node->text(QAccessible::Name).toStdString() << " "
        << (node->object() ? node->object()->objectName().toStdString() : "") << " at "
        << node->rect().x() << "," << node->rect().y();
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            expectShowingInside(child, window, depth + 1);
        }
    }
}

TEST_F(AccessibilityTest, OnlyWhatTheListenerSeesIsShowing) {
    const QRect window(form.mapToGlobal(QPoint()), form.size());
    for (int tab = 1; tab <= 5; ++tab) {
        form.selectTab(tab);
        expectShowingInside(of(&form), window);
    }
    // The state holders outside the window and the decorations are there, unseen.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form.calan2, form.lbl_kbit, form.Image3, form.cb_radyosec,
                                         form.Image1, form.img_play, form.Image10, form.tab_3}) {
        EXPECT_TRUE(of(w)->state().invisible) << w->objectName().toStdString();
    }
}

TEST_F(AccessibilityTest, TheScheduleIsAListOfRowsNamedByTimeAndTitle) {
    form.selectTab(2);
    ui::FeedListView* list = form.schedule->DBCtrlGrid1;
    QAccessibleInterface* a = of(list);
    // The day's programmes as the list shows them (an hour cut to its column).
    const char* names[] = {"07:00 Güne Başlarken", "10:00 Yol Arkadaşım", "13:00 Öğle Arası",
                           "18:00 Akşamüstü", "22:00 - 02 Gece Kuşu"};
    ASSERT_EQ(a->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* row = a->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(names[i]));
        EXPECT_EQ(row->parent(), a);
        EXPECT_EQ(a->indexOfChild(row), i);
        EXPECT_EQ(row->state().selected, i == 0);
        EXPECT_EQ(a->childAt(row->rect().center().x(), row->rect().center().y()), row);
    }
    // The focus is the current row's; pressing a row opens it as a click does.
    list->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(a->child(0)->state().focused);
    EXPECT_EQ(a->focusChild(), a->child(0));
    a->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(a->child(2)->state().selected);
    EXPECT_FALSE(a->child(0)->state().selected);
    EXPECT_TRUE(form.schedule->Panel1->isVisible());
    EXPECT_EQ(form.schedule->Memo3->toPlainText(), "Dinleyici istekleri; telefon ve mesajla.");
}

TEST_F(AccessibilityTest, AnAnnouncementsPageIsReadAsReadOnlyText) {
    form.selectTab(3);
    QAccessibleInterface* list = of(form.announcements->DBCtrlGrid2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->childCount() == 7; }, 10000));
    list->child(6)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(form.announcements->Panel2->isVisible());
    ui::HtmlView* view = form.announcements->WebBrowser1;
    QAccessibleInterface* page = of(view);
    EXPECT_EQ(page->role(), QAccessible::EditableText);
    EXPECT_TRUE(page->state().readOnly);
    EXPECT_TRUE(page->state().multiLine);
    QAccessibleTextInterface* text = page->textInterface();
    ASSERT_NE(text, nullptr);

    // The page's text, a character for each of the cursor's positions: paragraph ends
    // read as line breaks, pictures as spaces.
    const QString all = text->text(0, text->characterCount());
    EXPECT_EQ(all.size(), view->document()->characterCount() - 1);
    EXPECT_TRUE(all.contains("Bayram boyunca özel yayınlar sizlerle.")) << all.toStdString();
    EXPECT_TRUE(all.contains("İyi bayramlar!")) << all.toStdString();
    for (QChar c : {QChar(QChar::ParagraphSeparator), QChar(QChar::ObjectReplacementCharacter)}) {
        EXPECT_FALSE(all.contains(c));
    }
    // A reader moves through it line by line.
    int start = -1;
    int end = -1;
    const QString first = text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_FALSE(first.trimmed().isEmpty());
    const QString second = text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(all.mid(start, end - start), second);
    EXPECT_GT(start, 0);
    // Its cursor is the view's, and a character lies where the view shows it.
    text->setCursorPosition(start);
    EXPECT_EQ(view->textCursor().position(), start);
    EXPECT_EQ(text->cursorPosition(), start);
    const QRect character = text->characterRect(start);
    EXPECT_TRUE(QRect(view->viewport()->mapToGlobal(QPoint()), view->viewport()->size())
                    .contains(character.center()));
    EXPECT_EQ(text->offsetAtPoint(character.center()), start);
    // Out-of-range offsets are held to the page.
    EXPECT_EQ(text->text(-5, 1 << 20), all);
}

}  // namespace
}  // namespace velora
