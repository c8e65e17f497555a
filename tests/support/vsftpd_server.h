#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace kov::test {

// vsftpd on 127.0.0.1 (or ::1) with its configuration, logs and served folder in a temp folder.
// Anonymous logins ("anonymous" or "ftp", any password) read Root(); a login as kUser with
// kPassword sees the same folder and may also write (STOR, MKD) in UploadFolder(). Any other
// login gets 530. Passive (PASV, EPSV) and active (PORT, EPRT) data connections, SIZE, MDTM,
// REST and LIST with globs ("LIST *.bin") work. vsftpd needs root (Available() is false
// without it). The user login goes through PAM: Start() writes /etc/pam.d/kov-test-ftp and
// /etc/kov-test-ftp-users.db when they are missing (the same for every clone).
class VsftpdServer {
public:
    static constexpr const char* kUser = "kovtest";
    static constexpr const char* kPassword = "kov-secret";

    VsftpdServer();

    // vsftpd and db_load are installed and this process runs as root.
    static bool Available();

    // Before Start: listen on ::1 instead of 127.0.0.1.
    void UseIPv6() { m_ipv6 = true; }
    // Writes content into Root()/relativePath, creating folders; everything readable by the
    // ftp user. A non-zero mtime becomes the file's modification time. False on failure.
    bool WriteFile(std::string_view relativePath, std::string_view content,
                   std::time_t mtime = 0) const;

    // False when vsftpd does not come up (see Log()).
    bool Start();

    int Port() const { return m_port; }
    // "127.0.0.1" or "::1".
    std::string Host() const { return m_ipv6 ? "::1" : "127.0.0.1"; }
    // "ftp://127.0.0.1:<port>" or "ftp://[::1]:<port>" followed by path ("/files/a.txt").
    std::string Url(std::string_view path) const;
    // The same with kUser's credentials: "ftp://kovtest:kov-secret@127.0.0.1:<port>/path".
    std::string UserUrl(std::string_view path) const;
    // The folder served as "/", owned by root.
    const std::string& Root() const { return m_root; }
    // Root()/upload, given to the ftp user by Start: where kUser can write. Uploads are 0644.
    std::string UploadFolder() const { return m_root + "/upload"; }
    // vsftpd's start-up output and its log (every command and reply), for failure messages.
    std::string Log() const;

private:
    std::string Config(int port) const;

    TempDir m_dir;
    std::string m_root;
    bool m_ipv6 = false;
    int m_port = -1;
    ServerProcess m_process;
};

}  // namespace kov::test
