/*
 * Checks that a value curl refuses for an option throws a CurlError whose message names that
 * option, while an accepted value for the same option sets without throwing.
 */
#include "net/curl_handles.h"

#include <gtest/gtest.h>

namespace velora::net {
namespace {

TEST(CurlHandles, ARefusedOptionIsReportedByName) {
    const Easy easy = makeEasy();
    ASSERT_TRUE(easy);
    VELORA_CURL_SET(easy.get(), CURLOPT_MAXREDIRS, 5L);
    try {
        VELORA_CURL_SET(easy.get(), CURLOPT_MAXREDIRS, -2L);  // below curl's range
        FAIL() << "no error";
    } catch (const CurlError& e) {
        EXPECT_NE(std::string(e.what()).find("CURLOPT_MAXREDIRS"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace velora::net
