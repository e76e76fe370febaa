/*
 * Checks how connectionProblem chooses a problem from the engine's error and the answer's header
 * texts, and the message connectionProblemText gives for each problem. The texts are NUL-separated
 * header lines ending with an empty line.
 */
#include "playback/connection_problem.h"

#include <gtest/gtest.h>

#include <string>

namespace velora::playback {
namespace {

TEST(ConnectionProblem, TheEnginesErrorAndTheAnswersTypeSayWhy) {
    using audio::Error;
    const std::string html(
        "HTTP/1.1 200 OK\0Server: x\0CONTENT-TYPE:  text/html; charset=utf-8\0\0", 68);
    const std::string mp3("ICY 200 OK\0content-type:audio/mpeg\0\0", 36);
    // The empty line right after the status line ends the block there, so the content type that
    // follows is never read.
    const std::string later("HTTP/1.1 200 OK\0\0content-type: text/html\0\0", 42);
    struct Case {
        Error error;
        const char* texts;
        ConnectionProblem problem;
    };
    // Connect and Timeout both map to Unreachable whatever the texts say. Format becomes WebPage
    // only when the block carries a text/html content type; the header name's case and the extra
    // blanks do not matter. An audio type or no texts leave it as Format.
    const Case cases[] = {
        {Error::Connect, nullptr, ConnectionProblem::Unreachable},
        {Error::Timeout, mp3.c_str(), ConnectionProblem::Unreachable},
        {Error::Refused, html.c_str(), ConnectionProblem::Refused},
        {Error::Format, html.c_str(), ConnectionProblem::WebPage},
        {Error::Format, mp3.c_str(), ConnectionProblem::Format},
        {Error::Format, nullptr, ConnectionProblem::Format},
        {Error::Format, later.c_str(), ConnectionProblem::Format},  // after the block's end
        {Error::Internal, nullptr, ConnectionProblem::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        EXPECT_EQ(connectionProblem(c.error, c.texts), c.problem);
    }
    EXPECT_EQ(connectionProblemText(ConnectionProblem::Unknown), "Bağlantı Yok");
    EXPECT_EQ(connectionProblemText(ConnectionProblem::WebPage),
              "Bağlantı Yok: adres bir web sayfası, yayın değil");
    // An unknown value from a report says no more than "no connection".
    EXPECT_EQ(connectionProblemText(static_cast<ConnectionProblem>(99)), "Bağlantı Yok");
}

}  // namespace
}  // namespace velora::playback
