/*
 * These tests cover the message form's send handler, Image17Click. It refuses to send unless all
 * three fields are filled, and otherwise sends one request to /iphonebilgi.aspx with its query in
 * a fixed order and its text in the Turkish code page. On success it clears the fields; on failure
 * it keeps them and shows an error box. A click made while a send is under way is ignored. Memo2
 * holds at most 300 counted characters, with a line break counting two.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include "service/device_identity.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

class MessageTest : public ::testing::Test {
protected:
    // FormCreate runs once per test, before any field is filled.
    MessageTest() : form(world.env) { form.FormCreate(); }
    void fill(const QString& name, const QString& email, const QString& message) {
        form.Edit1->setText(name);
        form.Edit2->setText(email);
        form.Memo2->setPlainText(message);
    }
    std::vector<sim::HttpRequest> messageRequests() const {
        std::vector<sim::HttpRequest> out;
        for (const auto& r : world.server.requests()) {
            if (r.path == "/iphonebilgi.aspx") {
                out.push_back(r);
            }
        }
        return out;
    }
    test::TestWorld world;
    ui::TForm1 form;
};

TEST_F(MessageTest, AMissingFieldShowsOneBoxAndSendsNothing) {
    struct Case {
        const char* name;
        const char* email;
        const char* message;
    };
    // The first case leaves every field empty; each of the others leaves out exactly one field.
    const Case cases[] = {{"", "", ""}, {"", "a@b", "m"}, {"n", "", "m"}, {"n", "a@b", ""}};
    for (const Case& c : cases) {
        world.dialogs.boxes.clear();
        fill(c.name, c.email, c.message);
        form.Image17Click();
        ASSERT_EQ(world.dialogs.boxes.size(), 1);
        EXPECT_EQ(world.dialogs.boxes[0].text, "Eksik Bilgileri Doldurunuz.");
        EXPECT_EQ(form.Edit1->text(), c.name);  // nothing is cleared
    }
    // None of the four refused clicks may reach the server.
    EXPECT_TRUE(messageRequests().empty());
}

TEST_F(MessageTest, SendsTheQueryInOrderInTheTurkishCodePage) {
    fill(QStringLiteral("Güzel şarkı"), "ali+veli@example.com", "Merhaba\nSelam");
    form.Image17Click();
    const auto sent = messageRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The parameters appear in a fixed order. Spaces become '+', '+' becomes %2B, '@' is left as
    // it is, a newline goes out as %0D%0A, and each Turkish letter becomes one escaped byte.
    EXPECT_EQ(sent[0].target,
              "/iphonebilgi.aspx?i=rovivadudad_uvudo_vadudi&x_adsoyad=G%FCzel+%FEark%FD"
              "&x_mail=ali%2Bveli@example.com&x_mesaj=Merhaba%0D%0ASelam"
              "&x_name=Zarudev+Oziver-Diraz+Velora&x_sysver=1003&x_uuid=" +
                  service::GetMacAddress().toStdString());
    // A single blank is a value, not a missing field.
    EXPECT_EQ(form.Edit1->text(), "");
    // A successful send clears all three fields and shows exactly one confirmation box.
    EXPECT_EQ(form.Edit2->text(), "");
    EXPECT_EQ(form.Memo2->toPlainText(), "");
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    EXPECT_EQ(world.dialogs.boxes[0].text, "Mesaj Gönderildi");
    // The service decodes the code-page bytes back into the original letters.
    EXPECT_EQ(world.service.messages().at(0).name, "Güzel şarkı");
}

TEST_F(MessageTest, AFailedSendKeepsTheFormAndCanBeRepeated) {
    // The trailing 1 limits the failure to the next request only, so the retry below succeeds.
    world.server.overrideNext("/iphonebilgi.aspx",
                              sim::Response::error(500, "Internal Server Error"), 1);
    fill(" ", " ", " ");
    form.Image17Click();
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    EXPECT_EQ(world.dialogs.boxes[0].kind, "error");
    EXPECT_EQ(world.dialogs.boxes[0].title, "diraz-velora");
    // The box text is the response's status line followed by a period.
    EXPECT_EQ(world.dialogs.boxes[0].text, "HTTP/1.1 500 Internal Server Error.");
    EXPECT_EQ(form.Edit1->text(), " ");

    form.Image17Click();
    const auto sent = messageRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, sent[1].target);
    // Both sends carry the same query, and the single-blank name goes out as '+'.
    EXPECT_NE(sent[1].target.find("x_adsoyad=+&"), std::string::npos);
    EXPECT_EQ(world.dialogs.boxes.last().text, "Mesaj Gönderildi");
}

TEST_F(MessageTest, AClickWhileTheMessageIsOnItsWayIsIgnored) {
    sim::Response slow = sim::Response::text("OK");
    slow.delay = std::chrono::milliseconds(500);
    world.server.overrideNext("/iphonebilgi.aspx", slow, 1);
    fill("n", "e", "m");
    service::WaitPolicy wait;
    bool clicked = false;
    // The HTTP wait calls pumpEvents while the slow response is pending. The first call clicks
    // again, and that click must add neither a request nor a box.
    wait.pumpEvents = [&] {
        if (!clicked) {
            clicked = true;
            form.Image17Click();
        }
    };
    form.IdHTTP1.setWaitPolicy(wait);
    form.Image17Click();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(messageRequests().size(), 1u);
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    EXPECT_EQ(world.dialogs.boxes[0].text, "Mesaj Gönderildi");
}

TEST_F(MessageTest, TheMessageHoldsAtMost300CharactersALineBreakCountingTwo) {
    form.show();
    form.Memo2->setFocus();
    QTest::keyClicks(form.Memo2, QString(299, 'a'));
    // 299 characters plus a line break counting two would make 301, so the break is refused. Then
    // 'b' fits as the 300th character and 'c' is refused.
    QTest::keyClick(form.Memo2, Qt::Key_Return);  // would make 301
    QTest::keyClicks(form.Memo2, "bc");
    EXPECT_EQ(form.Memo2->toPlainText(), QString(299, 'a') + "b");

    form.Memo2->clear();
    QTest::keyClicks(form.Memo2, QString(290, 'x'));
    QGuiApplication::clipboard()->setText("12345\r\n6789");
    // 290 x's plus 5 digits makes 295. CRLF counts two, making 297, and "678" brings it to 300, so
    // the '9' is dropped. The field stores the break as a single '\n'.
    form.Memo2->paste();  // 5 + 2 + 3 of the remaining 10 fit
    EXPECT_EQ(form.Memo2->toPlainText(), QString(290, 'x') + "12345\n678");
    EXPECT_EQ(ui::LimitedTextEdit::countedLength(form.Memo2->toPlainText()), 300);
}

TEST_F(MessageTest, TabMovesOnAndAnInputMethodIsBoundedToo) {
    form.show();
    form.Memo2->setFocus();
    QTest::keyClicks(form.Memo2, QString(298, 'a'));
    // Tab moves the focus on and adds nothing to the text.
    QTest::keyClick(form.Memo2, Qt::Key_Tab);
    EXPECT_EQ(form.Memo2->toPlainText(), QString(298, 'a'));
    EXPECT_NE(form.focusWidget(), form.Memo2);

    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("şğü"));  // only two fit
    // 298 characters plus two composed letters reaches 300, so the third composed letter is
    // dropped.
    QApplication::sendEvent(form.Memo2, &composed);
    EXPECT_EQ(form.Memo2->toPlainText(), QString(298, 'a') + QStringLiteral("şğ"));
}

}  // namespace
}  // namespace velora
