#include "model/url_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace kov {
namespace {

TEST(SplitUrl, SplitsSchemeUserHostPortAndObject) {
    UrlParts p;
    ASSERT_TRUE(SplitUrl("HTTP://me:secret@www.example.com:8080/dir/a.html?x=1", p, false));
    EXPECT_EQ(p.scheme, "http");
    EXPECT_EQ(p.user, "me");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(p.host, "www.example.com");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.object, "/dir/a.html?x=1");

    // Default ports by scheme; no object; a query straight after the host.
    ASSERT_TRUE(SplitUrl("ftp://files.example.org", p, false));
    EXPECT_EQ(p.port, 21);
    EXPECT_EQ(p.object, "");
    ASSERT_TRUE(SplitUrl("https://example.org?q=1", p, false));
    EXPECT_EQ(p.port, 443);
    EXPECT_EQ(p.host, "example.org");
    EXPECT_EQ(p.object, "/?q=1");
    ASSERT_TRUE(SplitUrl("gopher://example.org:70/1", p, false));
    EXPECT_EQ(p.scheme, "gopher");
    EXPECT_EQ(p.port, 70);

    // An IPv6 literal keeps its brackets; "host:" means the default port.
    ASSERT_TRUE(SplitUrl("http://[::1]:81/x", p, false));
    EXPECT_EQ(p.host, "[::1]");
    EXPECT_EQ(p.port, 81);
    ASSERT_TRUE(SplitUrl("http://host:/x", p, false));
    EXPECT_EQ(p.port, 80);

    // The last '@' ends the user part: a password may hold '@'.
    ASSERT_TRUE(SplitUrl("ftp://u:p@ss@host/", p, false));
    EXPECT_EQ(p.user, "u");
    EXPECT_EQ(p.password, "p@ss");
    EXPECT_EQ(p.host, "host");

    // Backslashes typed the Windows way separate the path, not the query.
    ASSERT_TRUE(SplitUrl("http:\\\\host\\dir\\a.txt?x=\\y", p, false));
    EXPECT_EQ(p.host, "host");
    EXPECT_EQ(p.object, "/dir/a.txt?x=\\y");

    EXPECT_EQ(DefaultPort("FTP"), 21);
    EXPECT_EQ(DefaultPort("http"), 80);
    EXPECT_EQ(DefaultPort("https"), 443);
    EXPECT_EQ(DefaultPort("file"), 0);
}

TEST(SplitUrl, DecodesEscapesOnlyWhenAsked) {
    UrlParts p;
    const char* url = "http://a%20b:c%3Ad@host/x%20y/%2e%2e%2Fz%zz%4";
    ASSERT_TRUE(SplitUrl(url, p, false));
    EXPECT_EQ(p.user, "a%20b");
    EXPECT_EQ(p.object, "/x%20y/%2e%2e%2Fz%zz%4");
    ASSERT_TRUE(SplitUrl(url, p, true));
    EXPECT_EQ(p.user, "a b");
    EXPECT_EQ(p.password, "c:d");
    EXPECT_EQ(p.object, "/x y/../z%zz%4");  // malformed escapes stay as text
    EXPECT_EQ(p.host, "host");              // the host is never decoded

    // %00 is not turned into a NUL byte.
    ASSERT_TRUE(SplitUrl("http://h/a%00b", p, true));
    EXPECT_EQ(p.object, "/a%00b");
}

TEST(SplitUrl, FileUrlsKeepTheTextAfterTheScheme) {
    UrlParts p;
    ASSERT_TRUE(SplitUrl("file:///home/me/a.txt", p, true));
    EXPECT_EQ(p.scheme, "file");
    EXPECT_EQ(p.host, "");
    EXPECT_EQ(p.object, "/home/me/a.txt");
    EXPECT_EQ(p.port, 0);
    ASSERT_TRUE(SplitUrl("file://C:\\dir\\a.txt", p, false));
    EXPECT_EQ(p.object, "C:\\dir\\a.txt");
    ASSERT_TRUE(SplitUrl("FILE:/tmp/my%20file", p, true));
    EXPECT_EQ(p.object, "/tmp/my file");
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
        EXPECT_FALSE(SplitUrl(junk, p, true)) << junk;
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
    std::string host;
    int port = 0;
    SplitServerAddress("ftp.example.org:2121", 21, host, port);
    EXPECT_EQ(host, "ftp.example.org");
    EXPECT_EQ(port, 2121);
    SplitServerAddress(" mail.example.org ", 25, host, port);
    EXPECT_EQ(host, "mail.example.org");
    EXPECT_EQ(port, 25);
    SplitServerAddress("[::1]:2121", 21, host, port);
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 2121);
    // A port that is no port leaves the default.
    for (const char* text : {"h:", "h:0", "h:70000", "h:21x", "h:-5"}) {
        SplitServerAddress(text, 110, host, port);
        EXPECT_EQ(host, "h") << text;
        EXPECT_EQ(port, 110) << text;
    }
}

}  // namespace
}  // namespace kov
