#include "model/url_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace kov {
namespace {

// The parts as "scheme|user|password|host|port|object", or "refused".
std::string Parts(std::string_view url, bool decode) {
    UrlParts p;
    if (!SplitUrl(url, p, decode)) return "refused";
    return p.scheme + "|" + p.user + "|" + p.password + "|" + p.host + "|" +
           std::to_string(p.port) + "|" + p.object;
}

TEST(SplitUrl, SplitsAddressesIntoTheirParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://me:secret@www.example.com:8080/dir/a.html?x=1",
         "http|me|secret|www.example.com|8080|/dir/a.html?x=1"},
        {"ftp://files.example.org", "ftp|||files.example.org|21|"},
        {"https://example.org?q=1", "https|||example.org|443|/?q=1"},
        {"gopher://example.org:70/1", "gopher|||example.org|70|/1"},
        {"http://[::1]:81/x", "http|||[::1]|81|/x"},  // an IPv6 literal keeps its brackets
        {"http://host:/x", "http|||host|80|/x"},
        {"ftp://u:p@ss@host/", "ftp|u|p@ss|host|21|/"},  // the last '@' ends the user part
        // Backslashes typed the Windows way separate the path, not the query.
        {"http:\\\\host\\dir\\a.txt?x=\\y", "http|||host|80|/dir/a.txt?x=\\y"},
        {"file:///home/me/a.txt", "file||||0|/home/me/a.txt"},
        {"file://C:\\dir\\a.txt", "file||||0|C:\\dir\\a.txt"},
    };
    for (const auto& [url, parts] : cases)
        EXPECT_EQ(Parts(url, false), parts) << url;
    EXPECT_EQ(DefaultPort("FTP"), 21);
    EXPECT_EQ(DefaultPort("file"), 0);
}

TEST(SplitUrl, DecodesEscapesOnlyWhenAsked) {
    const char* url = "http://a%20b:c%3Ad@host/x%20y/%2e%2e%2Fz%zz%4";
    EXPECT_EQ(Parts(url, false), "http|a%20b|c%3Ad|host|80|/x%20y/%2e%2e%2Fz%zz%4");
    // Malformed escapes stay as text; the host is never decoded; %00 never becomes a NUL.
    EXPECT_EQ(Parts(url, true), "http|a b|c:d|host|80|/x y/../z%zz%4");
    EXPECT_EQ(Parts("http://h/a%00b", true), "http|||h|80|/a%00b");
    EXPECT_EQ(Parts("FILE:/tmp/my%20file", true), "file||||0|/tmp/my file");
}

TEST(SplitUrl, RefusesWhatItCannotSplit) {
    UrlParts p;
    p.host = "stale";
    EXPECT_FALSE(SplitUrl("", p, true));
    EXPECT_EQ(p.host, "");  // cleared on failure
    for (const char* junk :
         {"www.example.com/x", "c:\\dir\\a.txt", "http:/x", "mailto:me@example.com",
          "http://host:99999/", "http://host:8o/", "http://host:-1/", "http://[::1/x",
          "http://[::1]x/", ":", "1http://x", "http", "%%%"}) {
        EXPECT_EQ(Parts(junk, true), "refused") << junk;
    }
    // Every prefix of an address, and bytes of every value, are handled without harm.
    const std::string url = "ftp://u:p@[fe80::1]:2121/a%41b?c#d";
    for (std::size_t n = 0; n <= url.size(); ++n)
        SplitUrl(url.substr(0, n), p, true);
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    SplitUrl("http://" + bytes, p, true);
    SplitUrl("file://" + bytes, p, true);
}

TEST(SplitServerAddress, TakesHostAndOptionalPort) {
    const std::tuple<const char*, int, const char*, int> cases[] = {
        {"ftp.example.org:2121", 21, "ftp.example.org", 2121},
        {" mail.example.org ", 25, "mail.example.org", 25},
        {"[::1]:2121", 21, "::1", 2121},
        // A port that is no port leaves the default.
        {"h:", 110, "h", 110},
        {"h:0", 110, "h", 110},
        {"h:70000", 110, "h", 110},
        {"h:21x", 110, "h", 110},
        {"h:-5", 110, "h", 110},
    };
    for (const auto& [text, defaultPort, host, port] : cases) {
        std::string gotHost;
        int gotPort = 0;
        SplitServerAddress(text, defaultPort, gotHost, gotPort);
        EXPECT_EQ(gotHost, host) << text;
        EXPECT_EQ(gotPort, port) << text;
    }
}

}  // namespace
}  // namespace kov
