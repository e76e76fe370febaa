#include "sim/playlist_mounts.h"

#include <string>

namespace velora::sim {

namespace {

// A route answering with `body(origin)`, where origin is "http://<Host header>".
void addList(Server& server, const std::string& path, std::string contentType,
             std::string (*body)(const std::string& origin)) {
    server.route(path, [contentType = std::move(contentType), body](const HttpRequest& request,
                                                                    Connection& conn) {
        conn.respond(Response::text(body("http://" + request.header("Host")), contentType));
    });
}

}  // namespace

void addPlaylistMounts(Server& server) {
    addList(server, "/list/pop.pls", "audio/x-scpls", [](const std::string& origin) {
        return "[playlist]\r\nNumberOfEntries=3\r\nFile1=http://127.0.0.1:1/closed\r\n"
               "Title1=Closed\r\nFile2=" +
               origin + "/no/such/mount\r\nFile3=" + origin +
               "/stream/pop\r\nTitle3=Diraz Velora Pop\r\nLength3=-1\r\nVersion=2\r\n";
    });
    addList(server, "/list/turku.m3u", "audio/x-mpegurl", [](const std::string& origin) {
        return "#EXTM3U\n#EXTINF:-1,Diraz Velora Turku\n" + origin + "/stream/turku\n";
    });
    addList(server, "/list/caz.xspf", "application/xspf+xml", [](const std::string& origin) {
        // The location's "&amp;" is the XML escape, so a parser reads "?from=xspf&x=1".
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n"
               "    <track><title>Diraz Velora Caz</title><location>" +
               origin +
               "/stream/caz?from=xspf&amp;x=1</location></track>\n  </trackList>\n"
               "</playlist>\n";
    });
    addList(server, "/list/pop-plain", "text/plain",
            [](const std::string& origin) { return origin + "/stream/pop\n"; });
    // Playlist text under an audio/mpeg type, with bare \n line endings.
    addList(server, "/list/lying.mp3", "audio/mpeg", [](const std::string& origin) {
        return "[playlist]\nFile1=" + origin + "/stream/pop\n";
    });
    addList(server, "/list/relative.m3u", "audio/mpegurl",
            [](const std::string&) { return std::string("# a comment\n\n../stream/turku\n"); });
    addList(server, "/list/nested.m3u", "audio/x-mpegurl",
            [](const std::string& origin) { return "#EXTM3U\n" + origin + "/list/pop.pls\n"; });
    // Its only entry is its own path, root-relative.
    addList(server, "/list/loop.m3u", "audio/x-mpegurl",
            [](const std::string&) { return std::string("/list/loop.m3u\n"); });
    addList(server, "/list/empty.pls", "audio/x-scpls",
            [](const std::string&) { return std::string("[playlist]\nNumberOfEntries=0\n"); });
    addList(server, "/list/advert.pls", "audio/x-scpls", [](const std::string& origin) {
        return "[playlist]\nFile1=" + origin + "/advert/spot.mp3\n";
    });
}

}  // namespace velora::sim
