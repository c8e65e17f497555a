// The FTP test servers themselves, checked with curl and raw control connections so that a
// fault in the project's FTP client cannot hide a fault in a server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fault_server.h"
#include "support/ftp_fault_server.h"
#include "support/temp_dir.h"
#include "support/vsftpd_server.h"

namespace kov::test {
namespace {

constexpr const char* kCurl = "/usr/bin/curl";
// 1994-11-06 08:49:37 UTC, the date of kFaultLastModified.
constexpr std::time_t kOldDate = 784111777;

struct CurlResult {
    int exitCode = -1;
    std::string output;
};

// Runs curl quietly with arguments (shell words) and returns its exit code and standard output.
CurlResult Curl(const std::string& arguments) {
    CurlResult result;
    const std::string command =
        std::string(kCurl) + " -sS --max-time 20 " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quoted(const std::string& word) {
    return "'" + word + "'";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A control connection to 127.0.0.1:port spoken by hand; replies are awaited for seconds.
class Control {
public:
    explicit Control(int port, int seconds = 5)
        : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval timeout{seconds, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Control() {
        if (m_fd >= 0) close(m_fd);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Sends command and returns the whole reply to it.
    std::string Ask(const std::string& command) {
        const std::string line = command + "\r\n";
        if (send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return {};
        return Reply();
    }

    // One reply, every line of it: up to the line that starts with the first line's code and
    // a space. Empty when nothing complete arrives within the timeout.
    std::string Reply() {
        std::string reply;
        while (true) {
            const std::size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                const std::string line = m_pending.substr(0, end + 2);
                m_pending.erase(0, end + 2);
                reply += line;
                if (line.size() >= 4 && line.compare(0, 3, reply, 0, 3) == 0 && line[3] == ' ')
                    return reply;
                continue;
            }
            char buffer[1024];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_pending;
};

TEST(VsftpdServer, ServesAnonymousDownloadsInPassiveAndActiveMode) {
    if (!VsftpdServer::Available()) GTEST_SKIP() << "vsftpd is not installed or not root";
    if (access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    VsftpdServer server;
    ASSERT_TRUE(server.WriteFile("files/a.txt", "hello vsftpd\n", kOldDate));
    ASSERT_TRUE(server.WriteFile("/files/data.bin", FaultBody(0, 5000)));
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_EQ(server.Url("files/a.txt"),
              "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/files/a.txt");

    const std::string data = Quoted(server.Url("/files/data.bin"));
    for (const std::string mode :
         {"", "--disable-epsv", "--ftp-port 127.0.0.1", "--ftp-port 127.0.0.1 --disable-eprt"}) {
        CurlResult fetched = Curl(mode + " " + data);
        EXPECT_EQ(fetched.exitCode, 0) << mode << "\n" << server.Log();
        EXPECT_EQ(fetched.output, FaultBody(0, 5000)) << mode;
    }
    EXPECT_EQ(Curl("-r 4000- " + data).output, FaultBody(4000, 1000));

    // SIZE and MDTM.
    CurlResult head = Curl("-I " + Quoted(server.Url("/files/a.txt")));
    EXPECT_TRUE(Has(head.output, "Content-Length: 13")) << head.output;
    EXPECT_TRUE(Has(head.output, std::string("Last-Modified: ") + kFaultLastModified))
        << head.output;

    CurlResult globbed = Curl("-X 'LIST *.bin' " + Quoted(server.Url("/files/")));
    EXPECT_EQ(globbed.exitCode, 0);
    EXPECT_TRUE(Has(globbed.output, " 5000 ")) << globbed.output;
    EXPECT_TRUE(Has(globbed.output, "data.bin")) << globbed.output;
    EXPECT_FALSE(Has(globbed.output, "a.txt")) << globbed.output;

    // Anonymous logins cannot write; "ftp" is anonymous too.
    EXPECT_NE(Curl("-T /dev/null " + Quoted(server.Url("/upload/x"))).exitCode, 0);
    EXPECT_EQ(Curl("-u ftp:anything " + Quoted(server.Url("/files/a.txt"))).output,
              "hello vsftpd\n");
}

TEST(VsftpdServer, LetsTheTestUserUploadAndRefusesOtherLogins) {
    if (!VsftpdServer::Available()) GTEST_SKIP() << "vsftpd is not installed or not root";
    if (access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    VsftpdServer server;
    ASSERT_TRUE(server.WriteFile("files/a.txt", "hello vsftpd\n"));
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_EQ(server.UserUrl("/x"),
              "ftp://kovtest:kov-secret@127.0.0.1:" + std::to_string(server.Port()) + "/x");

    TempDir local;
    { std::ofstream(local.File("up.bin"), std::ios::binary) << FaultBody(0, 3000); }
    CurlResult upload = Curl("--ftp-create-dirs -T " + Quoted(local.File("up.bin")) + " " +
                             Quoted(server.UserUrl("/upload/new/up.bin")));
    EXPECT_EQ(upload.exitCode, 0) << server.Log();
    const std::string stored = server.UploadFolder() + "/new/up.bin";
    EXPECT_EQ(ReadFile(stored), FaultBody(0, 3000));
    struct stat info {};
    ASSERT_EQ(stat(stored.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The user is locked into the same root: "/" is Root(), not the machine's.
    EXPECT_EQ(Curl(Quoted(server.UserUrl("/files/a.txt"))).output, "hello vsftpd\n");
    EXPECT_NE(Curl(Quoted(server.UserUrl("/%2Fetc/hostname"))).exitCode, 0);

    const std::string file = Quoted(server.Url("/files/a.txt"));
    EXPECT_EQ(Curl("-u kovtest:wrong " + file).exitCode, 67) << server.Log();
    EXPECT_EQ(Curl("-u someone:kov-secret " + file).exitCode, 67);
}

TEST(VsftpdServer, ListensOnIPv6LoopbackOnly) {
    if (!VsftpdServer::Available()) GTEST_SKIP() << "vsftpd is not installed or not root";
    if (access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    VsftpdServer server;
    server.UseIPv6();
    ASSERT_TRUE(server.WriteFile("files/data.bin", FaultBody(0, 2000)));
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_EQ(server.Host(), "::1");
    EXPECT_EQ(server.Url("/files/data.bin"),
              "ftp://[::1]:" + std::to_string(server.Port()) + "/files/data.bin");
    EXPECT_FALSE(ServerProcess::PortAccepts(server.Port()));

    const std::string data = Quoted(server.Url("/files/data.bin"));
    for (const std::string mode : {"", "--ftp-port ::1"}) {
        CurlResult fetched = Curl("-g " + mode + " " + data);
        EXPECT_EQ(fetched.exitCode, 0) << mode << "\n" << server.Log();
        EXPECT_EQ(fetched.output, FaultBody(0, 2000)) << mode;
    }
}

TEST(FtpFaultServer, GreetsInSeveralLinesAndServesNormalSessions) {
    if (!FtpFaultServer::Available()) GTEST_SKIP() << "python3 is not installed";
    if (access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    FtpFaultServer server;
    ASSERT_TRUE(server.Start());
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(server.Url("/files/a.txt"), base + "/files/a.txt");
    EXPECT_EQ(server.Url("norest", "/x"),
              "ftp://norest:x@127.0.0.1:" + std::to_string(server.Port()) + "/x");

    Control control(server.Port());
    EXPECT_EQ(control.Reply(), "220-Welcome\r\n220-second line\r\n220 ready\r\n");
    EXPECT_EQ(control.Ask("USER normal"), "331 Password required for normal\r\n");
    EXPECT_EQ(control.Ask("PASS x"), "230 Logged in\r\n");
    EXPECT_EQ(control.Ask("CWD /files"), "250 Folder changed to /files\r\n");
    EXPECT_EQ(control.Ask("PWD"), "257 \"/files\" is the current folder\r\n");
    EXPECT_EQ(control.Ask("MDTM data-77.bin"), "213 19941106084937\r\n");
    EXPECT_EQ(control.Ask("SIZE data-77.bin"), "213 77\r\n");
    EXPECT_EQ(control.Ask("CWD /nowhere").substr(0, 4), "550 ");
    EXPECT_EQ(control.Ask("XYZ").substr(0, 4), "502 ");

    const std::string data = Quoted(server.Url("/files/data-70000.bin"));
    for (const std::string mode :
         {"", "--disable-epsv", "--ftp-port 127.0.0.1", "--ftp-port 127.0.0.1 --disable-eprt"}) {
        CurlResult fetched = Curl(mode + " " + data);
        EXPECT_EQ(fetched.exitCode, 0) << mode << "\n" << server.Log();
        EXPECT_EQ(fetched.output, FaultBody(0, 70000)) << mode;
    }
    EXPECT_EQ(Curl("-r 1000- " + data).output, FaultBody(1000, 69000));
    CurlResult head = Curl("-I " + Quoted(server.Url("/files/a.txt")));
    EXPECT_TRUE(Has(head.output, std::string("Last-Modified: ") + kFaultLastModified))
        << head.output;
    EXPECT_EQ(Curl(Quoted(server.Url("/files/a.txt"))).output, "hello ftp\n");

    // curl turns the listing's CRLF into LF.
    CurlResult globbed = Curl("-X 'LIST *.bin' " + Quoted(server.Url("/files/")));
    EXPECT_EQ(globbed.output,
              "-rw-r--r--    1 0        0            1000 Nov 06  1994 data-1000.bin\n"
              "-rw-r--r--    1 0        0            5000 Nov 06  1994 data-5000.bin\n");

    TempDir local;
    { std::ofstream(local.File("up.bin"), std::ios::binary) << FaultBody(0, 3000); }
    EXPECT_EQ(
        Curl("-T " + Quoted(local.File("up.bin")) + " " + Quoted(server.Url("/upload/"))).exitCode,
        0);
    EXPECT_EQ(server.Stored("/upload/up.bin"), FaultBody(0, 3000));
    EXPECT_EQ(server.Stored("/upload/other.bin"), std::nullopt);
    EXPECT_TRUE(Has(server.Log(), "STOR up.bin")) << server.Log();
}

TEST(FtpFaultServer, MisbehavesAsTheLoginNameAsks) {
    if (!FtpFaultServer::Available()) GTEST_SKIP() << "python3 is not installed";
    if (access(kCurl, X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    FtpFaultServer server;
    ASSERT_TRUE(server.Start());
    // Logs in as user, checking the greeting on the way.
    auto login = [&](Control& control, const std::string& user) {
        EXPECT_EQ(control.Reply(), "220-Welcome\r\n220-second line\r\n220 ready\r\n");
        return control.Ask("USER " + user);
    };

    Control nopass(server.Port());
    EXPECT_EQ(login(nopass, "nopass").substr(0, 4), "230 ");
    Control badlogin(server.Port());
    login(badlogin, "badlogin");
    EXPECT_EQ(badlogin.Ask("PASS x").substr(0, 4), "530 ");

    Control odd(server.Port());
    login(odd, "oddpasv");
    odd.Ask("PASS x");
    const std::string pasv = odd.Ask("PASV");
    EXPECT_TRUE(pasv.starts_with("227 Entering Passive Mode 127,0,0,1,")) << pasv;
    EXPECT_EQ(odd.Ask("EPSV").substr(0, 4), "500 ");
    Control bad(server.Port());
    login(bad, "badpasv");
    bad.Ask("PASS x");
    EXPECT_EQ(bad.Ask("PASV"), "227 Entering Passive Mode (300,1,2)\r\n");

    Control multiline(server.Port());
    EXPECT_EQ(login(multiline, "multiline"),
              "331-Password required for multiline\r\n331-200 is not the last line\r\n"
              "331 Password required for multiline\r\n");
    const std::string welcome = multiline.Ask("PASS x");
    EXPECT_TRUE(Has(welcome, "\r\nno code on this line\r\n200 ")) << welcome;
    EXPECT_TRUE(welcome.ends_with("\r\n230 Logged in\r\n")) << welcome;

    Control silent(server.Port(), 1);
    EXPECT_EQ(login(silent, "silent"), "");

    // Data connections: the PASV address of farpasv is not where it listens; nopasv only
    // connects out; stall sends half and then waits.
    EXPECT_EQ(Curl("--disable-epsv --ftp-skip-pasv-ip " +
                   Quoted(server.Url("farpasv", "/files/data-3000.bin")))
                  .output,
              FaultBody(0, 3000));
    EXPECT_NE(Curl(Quoted(server.Url("nopasv", "/files/a.txt"))).exitCode, 0);
    EXPECT_EQ(Curl("--ftp-port 127.0.0.1 " + Quoted(server.Url("nopasv", "/files/a.txt"))).output,
              "hello ftp\n");
    EXPECT_EQ(Curl("-r 5- " + Quoted(server.Url("norest", "/files/a.txt"))).exitCode, 31);
    CurlResult stalled =
        Curl("--max-time 2 " + Quoted(server.Url("stall", "/files/data-1000.bin")));
    EXPECT_EQ(stalled.exitCode, 28);
    EXPECT_EQ(stalled.output, FaultBody(0, 500));

    const std::string names = Curl("-l " + Quoted(server.Url("hostile", "/files/"))).output;
    EXPECT_EQ(names, "../evil.txt\nsub/evil.txt\n.\n..\ngood.txt\n");
    EXPECT_EQ(Curl(Quoted(server.Url("hostile", "/files/good.txt"))).output, "good");
}

}  // namespace
}  // namespace kov::test
