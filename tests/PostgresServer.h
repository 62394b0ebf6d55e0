// A throwaway PostgreSQL server for the tests, and a fresh database on it
// for each test that asks. The server is made with initdb and started with
// pg_ctl (found on PATH or in /usr/lib/postgresql/VERSION/bin), as an
// unprivileged user when the tests run as root (postgres if there is one,
// else nobody), in a folder that user owns under /tmp. It listens on
// 127.0.0.1 only, asks for a password (a random one, made with the server),
// and keeps its socket in that folder.
//
// ctest runs each test in a process of its own, several at once: they share
// one server, on the first port from ZOLT_TEST_PG_PORT (default 55432) that
// is free or already theirs. A lock file beside the folder lets one process
// at a time start or stop it; each process that uses it holds a shared lock
// on another, and the last to leave (the one that gets that lock alone at
// its exit) stops the server and removes its folder. A process killed
// leaves its lock with its death; the next one to leave cleans up. Each
// test's database has a name no other process uses, and is dropped at the
// test's end.
//
// A test that kills the database server itself has one of its own instead
// (PrivateRc): made the same way on a free port, in its own folder, killed
// and started again on that folder and port as the test says, stopped and
// removed at the test's end. Its commits wait for their log to reach the
// system, so that a kill of the server loses none of them (fsync stays off:
// only a crash of the machine would show it).
//
// The tests' server keeps nothing across a crash of the machine (fsync and
// the rest off: faster). ZOLT_TEST_PG_DURABLE=1 makes one that does, as a
// real server does, shared only with programs that ask the same (the
// benchmark that weighs it against SQLite).
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace PostgresServer {

namespace Detail {

constexpr int DEFAULT_PORT = 55432;
constexpr int PORTS_TRIED = 10;

inline bool Durable() {
    const char* value = std::getenv("ZOLT_TEST_PG_DURABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

inline bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }
inline bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The folder of initdb and pg_ctl: on PATH, else Debian's newest version's.
inline std::string FindBin() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && IsExecutable(folder + "/initdb") && IsExecutable(folder + "/pg_ctl")) return folder;
    for (int version = 30; version >= 9; version--) {
        const std::string folder = "/usr/lib/postgresql/" + std::to_string(version) + "/bin";
        if (IsExecutable(folder + "/initdb") && IsExecutable(folder + "/pg_ctl")) return folder;
    }
    return std::string();
}

struct UserRc {
    uid_t uid = 0;
    gid_t gid = 0;
    bool drop = false; // root runs the server's programs as uid/gid
};

inline UserRc ServerUser() {
    UserRc user;
    user.uid = geteuid();
    user.gid = getegid();
    if (user.uid != 0) return user;
    const passwd* entry = getpwnam("postgres");
    if (entry == nullptr) entry = getpwnam("nobody");
    if (entry == nullptr) return user;
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    user.drop = true;
    return user;
}

// Runs the program as the server's user, its output into `log`; its exit status.
inline int RunAs(const UserRc& user, const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (user.drop && (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                          setresuid(user.uid, user.uid, user.uid) != 0))
            _exit(126);
        // Opened as the user: the server writes on to its log.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string RandomPassword() {
    unsigned char bytes[16] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    std::string hex;
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    return hex;
}

struct ServerRc {
    std::mutex lock; // the threads of one test program
    bool tried = false;
    std::string why; // why there is none
    std::string base; // postgresql://zolt:PASSWORD@127.0.0.1:PORT/
    std::string gatePath; // the lock file of starting and stopping
    std::string folder;
    std::string bin;
    UserRc user;
    int users = -1; // the shared lock of this process's use
    std::atomic<int> databases{0};
};

inline ServerRc& Server() {
    static ServerRc* server = new ServerRc; // never destroyed: the exit's handler reads it
    return *server;
}

// Whether the server of `base` answers; `base` names its database "postgres".
inline bool Answers(const std::string& base) {
    PGconn* conn = PQconnectdb((base + "postgres?connect_timeout=5").c_str());
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    PQfinish(conn);
    return ok;
}

// Starts the server of this folder and port, or finds it running; under the gate.
inline bool StartHere(ServerRc& server, int port, std::string& why) {
    const std::string folder = server.folder;
    const std::string passwordFile = folder + "/password";
    const std::string password = Slurp(passwordFile);
    const std::string base = "postgresql://zolt:" + password + "@127.0.0.1:" + std::to_string(port) + "/";
    if (!password.empty() && Answers(base)) {
        server.base = base;
        return true;
    }
    // Nothing usable there: made again from nothing.
    const std::string data = folder + "/data";
    if (Exists(data)) RunAs(server.user, {server.bin + "/pg_ctl", "-D", data, "-m", "immediate", "stop"}, "/dev/null");
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0 || mkdir(folder.c_str(), 0700) != 0 ||
        chown(folder.c_str(), server.user.uid, server.user.gid) != 0) {
        why = "the folder " + folder + " cannot be made for the PostgreSQL server";
        return false;
    }
    const std::string made = RandomPassword();
    {
        std::ofstream out(passwordFile);
        out << made;
    }
    chmod(passwordFile.c_str(), 0600);
    if (chown(passwordFile.c_str(), server.user.uid, server.user.gid) != 0) {
        why = "the password file cannot be given to the server's user";
        return false;
    }
    const std::string log = folder + "/log";
    if (RunAs(server.user,
              {server.bin + "/initdb", "-D", data, "-U", "zolt", "--pwfile=" + passwordFile, "-A", "scram-sha-256",
               "-E", "UTF8", "--locale=C", "--no-sync"},
              log) != 0) {
        why = "initdb failed (" + log + ")";
        return false;
    }
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port) +
                                " -c unix_socket_directories=" + folder +
                                (Durable() ? "" : " -c fsync=off -c full_page_writes=off -c synchronous_commit=off");
    if (RunAs(server.user, {server.bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start"},
              folder + "/pg_ctl.log") != 0) {
        why = "the PostgreSQL server did not start on port " + std::to_string(port) + " (" + log + ")";
        return false;
    }
    server.base = "postgresql://zolt:" + made + "@127.0.0.1:" + std::to_string(port) + "/";
    return true;
}

// At the program's exit: the last user stops the server.
inline void Leave() {
    ServerRc& server = Server();
    if (server.users < 0) return;
    const int gate = open(server.gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (gate >= 0) flock(gate, LOCK_EX);
    if (gate >= 0 && flock(server.users, LOCK_EX | LOCK_NB) == 0) {
        RunAs(server.user, {server.bin + "/pg_ctl", "-D", server.folder + "/data", "-m", "fast", "-w", "stop"},
              "/dev/null");
        const std::string remove = "rm -rf '" + server.folder + "'";
        if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "%s failed\n", remove.c_str());
    }
    close(server.users);
    server.users = -1;
    if (gate >= 0) close(gate); // and the gate with it
}

inline bool Start(ServerRc& server) {
    server.bin = FindBin();
    if (server.bin.empty()) {
        server.why = "PostgreSQL is not installed (no initdb and pg_ctl on PATH or in /usr/lib/postgresql)";
        return false;
    }
    server.user = ServerUser();
    const char* setting = std::getenv("ZOLT_TEST_PG_PORT");
    const int first = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : DEFAULT_PORT;
    for (int port = first; port < first + PORTS_TRIED; port++) {
        const std::string name = "/tmp/zolt-test-pg-" + std::to_string(geteuid()) + "-" + std::to_string(port) +
                                 (Durable() ? "-durable" : "");
        server.gatePath = name + ".lock";
        server.folder = name;
        const int gate = open(server.gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (gate < 0 || flock(gate, LOCK_EX) != 0) {
            server.why = "the lock " + server.gatePath + " cannot be taken";
            if (gate >= 0) close(gate);
            continue;
        }
        std::string why;
        const bool started = StartHere(server, port, why);
        if (started) {
            server.users = open((name + ".users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (server.users >= 0) flock(server.users, LOCK_SH);
        }
        close(gate);
        if (started && server.users >= 0) {
            std::atexit(Leave);
            return true;
        }
        server.why = why;
    }
    return false;
}

inline std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

} // namespace Detail

// SQL on the database of `uri`, beside the store: each row of its last
// statement's result as its columns with | between them and NULL for none,
// a line a row, or "error: " and the server's message.
inline std::string Sql(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    std::string out;
    if (PQstatus(conn) != CONNECTION_OK) {
        out = std::string("error: ") + PQerrorMessage(conn);
        PQfinish(conn);
        return out;
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); row++) {
            for (int c = 0; c < PQnfields(result); c++)
                out += std::string(c ? "|" : "") + (PQgetisnull(result, row, c) ? "NULL" : PQgetvalue(result, row, c));
            out += "\n";
        }
    } else if (status != PGRES_COMMAND_OK) {
        out = std::string("error: ") + PQresultErrorMessage(result);
    }
    PQclear(result);
    PQfinish(conn);
    return out;
}

// The URI of a new, empty database on the tests' server; empty, with the
// reason in `why`, where there is no server.
inline std::string NewDatabase(std::string& why) {
    Detail::ServerRc& server = Detail::Server();
    {
        std::lock_guard<std::mutex> hold(server.lock);
        if (!server.tried) {
            server.tried = true;
            Detail::Start(server);
        }
    }
    if (server.base.empty()) {
        why = server.why;
        return std::string();
    }
    const std::string name =
        "zolt_" + std::to_string(getpid()) + "_" + std::to_string(server.databases.fetch_add(1) + 1);
    const std::string said = Sql(server.base + "postgres", "CREATE DATABASE " + Detail::Quoted(name));
    if (!said.empty()) {
        why = "the test's database could not be made: " + said;
        return std::string();
    }
    return server.base + name;
}

// The database of NewDatabase dropped, whoever is still connected to it.
inline void DropDatabase(const std::string& uri) {
    const size_t slash = uri.rfind('/');
    const std::string base = uri.substr(0, slash + 1);
    Sql(base + "postgres", "DROP DATABASE IF EXISTS " + Detail::Quoted(uri.substr(slash + 1)) + " WITH (FORCE)");
}

// A server of the test's own, that the test may kill and start again.
struct PrivateRc {
    std::string why; // why there is none
    std::string base; // postgresql://zolt:PASSWORD@127.0.0.1:PORT/
    std::string password;
    int port = 0;
    std::string folder;
    std::string bin;
    Detail::UserRc user;
    std::string options; // of pg_ctl start, the same at every start
    int databases = 0;

    PrivateRc() = default;
    PrivateRc(const PrivateRc&) = delete;
    PrivateRc& operator=(const PrivateRc&) = delete;
    ~PrivateRc() {
        if (folder.empty()) return;
        Detail::RunAs(user, {bin + "/pg_ctl", "-D", folder + "/data", "-m", "immediate", "-w", "stop"}, "/dev/null");
        const std::string remove = "rm -rf '" + folder + "'";
        if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "%s failed\n", remove.c_str());
    }
};

namespace Detail {

// A port nobody listens on now, from the system.
inline int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

inline bool StartPrivateServer(PrivateRc& server) {
    const std::string data = server.folder + "/data";
    if (RunAs(server.user,
              {server.bin + "/pg_ctl", "-D", data, "-l", server.folder + "/log", "-w", "-t", "60", "-o", server.options,
               "start"},
              server.folder + "/pg_ctl.log") != 0) {
        server.why = "the PostgreSQL server did not start on port " + std::to_string(server.port) + " (" +
                     server.folder + "/log)";
        return false;
    }
    return true;
}

// The processes whose parent is `parent`, from /proc.
inline std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')'); // the name may hold spaces
        if (paren == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// Gone, or a zombie nobody has reaped yet.
inline bool IsGone(pid_t pid) {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return stat.empty() || paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

} // namespace Detail

// Makes and starts a server of the test's own, listening on 127.0.0.1 and
// on the `addresses` given, which may also connect from `clients` (CIDR
// blocks). FALSE with `why` where PostgreSQL is not installed or does not start.
inline bool StartPrivate(PrivateRc& server, const std::vector<std::string>& addresses = {},
                         const std::vector<std::string>& clients = {}) {
    server.bin = Detail::FindBin();
    if (server.bin.empty()) {
        server.why = "PostgreSQL is not installed (no initdb and pg_ctl on PATH or in /usr/lib/postgresql)";
        return false;
    }
    server.user = Detail::ServerUser();
    server.port = Detail::FreePort();
    if (server.port == 0) {
        server.why = "no free port for a PostgreSQL server";
        return false;
    }
    const std::string folder = "/tmp/zolt-test-pg-own-" + std::to_string(getpid()) + "-" + std::to_string(server.port);
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0 || mkdir(folder.c_str(), 0700) != 0 ||
        chown(folder.c_str(), server.user.uid, server.user.gid) != 0) {
        server.why = "the folder " + folder + " cannot be made for the PostgreSQL server";
        return false;
    }
    server.folder = folder;
    server.password = Detail::RandomPassword();
    const std::string passwordFile = folder + "/password";
    {
        std::ofstream out(passwordFile);
        out << server.password;
    }
    if (chown(passwordFile.c_str(), server.user.uid, server.user.gid) != 0) {
        server.why = "the password file cannot be given to the server's user";
        return false;
    }
    const std::string data = folder + "/data";
    if (Detail::RunAs(server.user,
                      {server.bin + "/initdb", "-D", data, "-U", "zolt", "--pwfile=" + passwordFile, "-A",
                       "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
                      folder + "/log") != 0) {
        server.why = "initdb failed (" + folder + "/log)";
        return false;
    }
    {
        std::ofstream hba(data + "/pg_hba.conf", std::ios::app);
        for (const std::string& client : clients) hba << "host all all " << client << " scram-sha-256\n";
    }
    std::string listen = "127.0.0.1";
    for (const std::string& address : addresses) listen += "," + address;
    server.options = "-c listen_addresses=" + listen + " -p " + std::to_string(server.port) +
                     " -c unix_socket_directories=" + folder + " -c fsync=off -c full_page_writes=off";
    if (!Detail::StartPrivateServer(server)) return false;
    server.base = "postgresql://zolt:" + server.password + "@127.0.0.1:" + std::to_string(server.port) + "/";
    return true;
}

// kill -9 of the server: its postmaster and every process of it at once,
// as a crash of the program would leave it. TRUE once they are all gone.
inline bool Kill(PrivateRc& server) {
    const std::string pidFile = Detail::Slurp(server.folder + "/data/postmaster.pid");
    const pid_t postmaster = pid_t(std::atoi(pidFile.c_str()));
    if (postmaster <= 0) return false;
    std::vector<pid_t> all = Detail::Children(postmaster);
    all.push_back(postmaster);
    for (pid_t pid : all) kill(pid, SIGKILL);
    for (int waits = 0; waits < 500; waits++) {
        bool gone = true;
        for (pid_t pid : all) gone = gone && Detail::IsGone(pid);
        if (gone) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Started again on its folder and port, after Kill: it recovers what it had.
inline bool Restart(PrivateRc& server) { return Detail::StartPrivateServer(server); }

// A new, empty database on the server of the test's own; empty with `why`.
inline std::string NewDatabase(PrivateRc& server, std::string& why) {
    const std::string name = "zolt_own_" + std::to_string(++server.databases);
    const std::string said = Sql(server.base + "postgres", "CREATE DATABASE " + Detail::Quoted(name));
    if (!said.empty()) {
        why = "the test's database could not be made: " + said;
        return std::string();
    }
    return server.base + name;
}

} // namespace PostgresServer
