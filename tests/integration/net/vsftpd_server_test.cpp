// The vsftpd of the tests, checked with curl: its user login can write where the tests upload
// and reaches nothing outside the served folder (it runs as root on the test machine). The FTP
// client tests exercise the rest of both FTP servers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fault_server.h"
#include "support/temp_dir.h"
#include "support/vsftpd_server.h"

namespace kov::test {
namespace {

constexpr const char* kCurl = "/usr/bin/curl";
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

}  // namespace
}  // namespace kov::test
