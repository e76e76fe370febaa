// Playlist recognition and reading: what each kind of body names, in what order, and
// what is refused.

#include "audio/net/playlist_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/net/hls_playlist.h"

namespace velora::audio::playlist {
namespace {

// Views the string's characters as unsigned bytes without copying, so the span is only usable
// while the viewed string lives; every literal and case string below outlives its call.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// kindOf is given the content type, the first bytes and whether the body is complete; a recognised
// marker in the bytes decides over the type, and the type decides only when the bytes leave it
// open (an empty complete body sent as audio/x-scpls is a PLS).
TEST(PlaylistKind, FirstBytesWinOverTheContentTypeWhichDecidesOtherwise) {
    struct Case {
        const char* type;
        std::string_view first;
        // True when no more bytes will come: a marker prefix such as "#EX" is then None instead of
        // Undecided.
        bool complete;
        Kind kind;
    };
    // Types match regardless of case and of parameters after ";": "AUDIO/X-MPEGURL" and
    // "audio/x-scpls; charset=utf-8" still count as playlist types.
    const Case cases[] = {
        {"audio/mpeg", "[playlist]\nFile1=http://a/", true, Kind::Pls},
        {"text/plain", "\xEF\xBB\xBF  [Playlist]\r\n", true, Kind::Pls},
        {"audio/mpeg", "#EXTM3U\n#EXTINF:-1,x\nhttp://a/\n", true, Kind::M3u},
        {"text/html", "http://a/stream\n", true, Kind::M3u},
        {"", "<?xml version=\"1.0\"?><playlist xmlns=\"http://xspf.org/ns/0/\">", true, Kind::Xspf},
        {"application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n", true, Kind::Hls},
        {"audio/x-scpls; charset=utf-8", "", true, Kind::Pls},
        {"AUDIO/X-MPEGURL", "/relative/stream\n", true, Kind::M3u},
        {"application/xspf+xml", "<?xml version=\"1.0\"?>\n<!-- x -->", true, Kind::Xspf},
        // Streams and other documents are no playlists, whatever their first bytes.
        {"audio/mpeg", "\xFF\xFB\x90\x64", true, Kind::None},
        {"audio/mpeg", "ID3\x03", false, Kind::None},
        {"text/html", "<!DOCTYPE html><html>", true, Kind::None},
        {"text/xml", "<?xml version=\"1.0\"?><rss>", true, Kind::None},
        // Audio sent with a playlist's type is played: a burst that starts mid-frame shows
        // as binary bytes, frames and tags by their own marks.
        {"audio/x-mpegurl", std::string_view("\x93\x1b\x00\xc4\xaa\x55\x91\x02", 8), false,
         Kind::None},
        {"audio/x-scpls", "\xFF\xFB\x90\x64", false, Kind::None},
        {"audio/x-mpegurl", "OggS", false, Kind::None},
        {"audio/x-scpls", "ID3\x04", false, Kind::None},
        {"audio/x-scpls", "File1=http://a/\n", false, Kind::Undecided},
        {"audio/x-mpegurl", "\xEF\xBB\xBFhttp://a/\n", true, Kind::M3u},
        // A prefix of a marker waits for more, unless nothing more will come.
        {"audio/mpeg", "[pla", false, Kind::Undecided},
        {"audio/mpeg", "#EX", false, Kind::Undecided},
        {"audio/mpeg", "#EX", true, Kind::None},
        {"audio/x-mpegurl", "#EXTM3U\n", false, Kind::M3u},
        {"audio/x-mpegurl", "/a\n", false, Kind::Undecided},
    };
    for (const Case& c : cases) {
        // Names the type and the bytes so a failing row can be told apart in the output.
        SCOPED_TRACE(std::string(c.type) + " | " + std::string(c.first));
        EXPECT_EQ(kindOf(c.type, bytes(c.first), c.complete), c.kind);
    }
}

// PLS entries come in file-number order, not line order: File2 precedes file1 in the text, yet the
// result is 1, 2, 10; keys ignore case and spaces around "=", and FileX or an ftp address is
// dropped.
TEST(PlaylistEntries, EachKindNamesItsStreamsInPlayingOrder) {
    const std::string base = "http://radio.example:8000/lists/station.pls?x=1";
    struct Case {
        Kind kind;
        std::string_view text;
        std::vector<std::string> entries;
    };
    // M3U lines are trimmed, blank and "#" lines skipped, and "//other/x" takes the base's scheme;
    // XSPF decodes "&amp;" and drops a location never closed; an HLS variant list names no
    // streams.
    const Case cases[] = {
        {Kind::Pls,
         "[playlist]\r\nnumberofentries=3\r\nFile2=http://b/\r\nTitle1=A\r\nfile1 = http://a/\r\n"
         "File10=https://c/\r\nFileX=http://no/\r\nFile3=ftp://no/\r\n",
         {"http://a/", "http://b/", "https://c/"}},
        {Kind::M3u,
         "#EXTM3U\n#EXTINF:-1,Name\nhttp://a/live\r\n\n  stream.mp3  \n/root\n//other/x\n",
         {"http://a/live", "http://radio.example:8000/lists/stream.mp3",
          "http://radio.example:8000/root", "http://other/x"}},
        {Kind::Xspf,
         "<playlist><trackList><track><location> http://a/?x=1&amp;y=2 </location></track>"
         "<track><location>rel</location></track><track><location>unclosed",
         {"http://a/?x=1&y=2", "http://radio.example:8000/lists/rel"}},
        {Kind::M3u, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", {}},
        {Kind::Pls, "[playlist]\nNumberOfEntries=0\n", {}},
        // A byte order mark before the first line, with or without a header.
        {Kind::M3u, "\xEF\xBB\xBFhttp://a/live\n", {"http://a/live"}},
        {Kind::M3u, "\xEF\xBB\xBF#EXTM3U\r\nhttp://a/live\r\n", {"http://a/live"}},
        {Kind::Pls, "\xEF\xBB\xBF[playlist]\nFile1=http://a/\n", {"http://a/"}},
        {Kind::Xspf, "\xEF\xBB\xBF<playlist><location>http://a/</location>", {"http://a/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(entries(c.kind, c.text, base), c.entries);
    }
    // The optional out flag reports HLS tags in an M3U body; the entries returned are not checked
    // here.
    bool hls = false;
    entries(Kind::M3u, "#EXTM3U\n#EXT-X-TARGETDURATION:6\n1.ts\n", base, &hls);
    EXPECT_TRUE(hls);
}

TEST(PlaylistEntries, AnHlsPlaylistsFirstTagIsReadAfterAByteOrderMark) {
    const std::string text = "\xEF\xBB\xBF#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n";
    // Whole, and read as it arrives a byte at a time (the mark split between reads).
    hls::PlaylistParser pieces("http://h/live/x.m3u8");
    // A byte at a time, the three-byte mark is split across three feeds; finish ends the input
    // before media() is read.
    for (const char c : text) {
        pieces.feed(std::string_view(&c, 1));
    }
    pieces.finish();
    // The whole-text parse and the fed one must agree: target 4 s and the one segment resolved
    // against the playlist's directory.
    for (const auto& media : {hls::mediaPlaylist(text, "http://h/live/x.m3u8"), pieces.media()}) {
        ASSERT_TRUE(media);
        EXPECT_EQ(media->targetSeconds, 4.0);
        ASSERT_EQ(media->segments.size(), 1u);
        EXPECT_EQ(media->segments[0].url, "http://h/live/a.ts");
    }
    // The master check also looks past the mark to the first tag.
    EXPECT_TRUE(hls::isMaster("\xEF\xBB\xBF#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"));
}

TEST(PlaylistEntries, AreBoundedInCountAndInBytesRead) {
    std::string many;
    // 500 addresses, more than the entry bound, so the list is cut at kMaxEntries keeping the
    // first ones in order.
    for (int i = 0; i < 500; ++i) {
        many += "http://host/" + std::to_string(i) + "\n";
    }
    const auto list = entries(Kind::M3u, many, "http://a/");
    ASSERT_EQ(list.size(), kMaxEntries);
    EXPECT_EQ(list.front(), "http://host/0");

    // Whatever lies beyond the bound is never looked at.
    const std::string padded = std::string(kMaxBytes, '#') + "\nhttp://late/\n";
    EXPECT_TRUE(entries(Kind::M3u, padded, "http://a/").empty());
}

// A relative path replaces the last segment, and a "/" inside the query is not part of the path; a
// host-only base gains "/", "/c" keeps scheme and host, and "//g/c" keeps only the scheme.
TEST(PlaylistResolve, RelativeAddressesFollowThePlaylistsOwn) {
    EXPECT_EQ(resolve("http://h:1/a/b.m3u", "c.mp3"), "http://h:1/a/c.mp3");
    EXPECT_EQ(resolve("http://h:1/a/b.m3u?q=/x", "c"), "http://h:1/a/c");
    EXPECT_EQ(resolve("http://h:1", "c"), "http://h:1/c");
    EXPECT_EQ(resolve("https://h/a/b", "/c"), "https://h/c");
    EXPECT_EQ(resolve("https://h/a/b", "//g/c"), "https://g/c");
    // An absolute http or https address is kept as written, case included; other schemes, a
    // non-http base or an empty entry give "".
    EXPECT_EQ(resolve("http://h/a", "HTTPS://x/"), "HTTPS://x/");
    EXPECT_EQ(resolve("http://h/a", "file:///etc/passwd"), "");
    EXPECT_EQ(resolve("http://h/a", "rtsp://x/"), "");
    EXPECT_EQ(resolve("ftp://h/a", "b"), "");
    EXPECT_EQ(resolve("http://h/a", ""), "");
}

}  // namespace
}  // namespace velora::audio::playlist
